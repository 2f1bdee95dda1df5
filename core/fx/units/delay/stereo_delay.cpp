#include "core/fx/units/delay/stereo_delay.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/kernels/unit_kernels.hpp"
#include "core/fx/units/common/history_stretch.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/delay/stereo_delay_rest.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {
namespace {

enum Slot : std::size_t {
  kLeftMs,
  kRightMs,
  kFeedback,
  kCrossfeed,
  kLowCut,
  kHighCut,
  kLfoRate,
  kModDepth,
  kStereoPhase,
  kDuckDb,
  kDuckRelease,
  kWidth,
  kMix,
  kLeftBeats,
  kRightBeats,
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;

float flush32(float x) noexcept { return flush_subnormal(x); }

float low_cut_factor(double hz, double rate) noexcept {
  return static_cast<float>(1.0 - math::exp(-kTwoPi * hz / rate));
}

float high_cut_factor(double hz, double rate) noexcept {
  const double s = math::sin(std::numbers::pi * hz / rate);
  const double y = 2.0 * s * s;
  return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

float release_factor(double ms, double rate) noexcept {
  return static_cast<float>(1.0 - math::exp(-1000.0 / (rate * ms)));
}

float duck_depth(double db) noexcept {
  return static_cast<float>(math::pow(10.0, db / 20.0) - 1.0);
}

void set_phase(StereoDelay& unit, double degrees) noexcept {
  const double phi = degrees * std::numbers::pi / 180.0;
  unit.sin_phi = math::sin(phi);
  unit.cos_phi = math::cos(phi);
}

// The modulated read at a side's time, blended through its crossfade.
ModulatedRead read_side(const HistoryLine& line, DelayCrossfade& crossfade, double time,
                        double offset) {
  const CrossfadeStep step = delay_crossfade_step(crossfade, time);
  const ModulatedRead next = history_read_modulated(line, step.new_value, offset);
  if (step.weight == 1.0f) return next;
  const ModulatedRead old = history_read_modulated(line, step.old_value, offset);
  return {old.cubic + (next.cubic - old.cubic) * step.weight,
          old.linear + (next.linear - old.linear) * step.weight};
}

float feedback_filter(float v, float low_factor, float high_factor, float& low_state,
                      float& high_state) noexcept {
  if (low_factor != 0.0f) {
    low_state = flush32(low_state + low_factor * (v - low_state));
    v -= low_state;
  } else {
    low_state = 0.0f;
  }
  high_state = flush32(high_state + high_factor * (v - high_state));
  return high_state;
}

}  // namespace

std::array<double, 2> stereo_delay_side_times(double left_ms, double left_beats, double right_ms,
                                              double right_beats, double tempo,
                                              double rate) noexcept {
  return {tempo_delay_frames(left_ms, left_beats, tempo, rate),
          tempo_delay_frames(right_ms, right_beats, tempo, rate)};
}

StereoDelay stereo_delay_new(const DelayLayout& layout, std::span<const double> values) {
  if (values.size() != kStereoDelayValueCount || layout.lines.size() != 2) {
    base::internal_error("stereo delay descriptor shape");
  }
  StereoDelay unit;
  unit.rate = layout.sample_rate;
  unit.left = history_line_new(layout.lines[0].frames);
  unit.right = history_line_new(layout.lines[1].frames);
  unit.crossfade_frames = delay_crossfade_frames(unit.rate);
  unit.left_crossfade = delay_crossfade_new(0, unit.crossfade_frames);
  unit.right_crossfade = delay_crossfade_new(0, unit.crossfade_frames);
  std::copy(values.begin(), values.end(), unit.values.begin());
  set_phase(unit, values[kStereoPhase]);
  unit.attack_factor = static_cast<float>(1.0 - math::exp(-1000.0 / (3.0 * unit.rate)));
  unit.release_factor = release_factor(values[kDuckRelease], unit.rate);
  unit.duck_depth = duck_depth(values[kDuckDb]);
  unit.low_cut_factor = low_cut_factor(values[kLowCut], unit.rate);
  unit.high_cut_factor = high_cut_factor(values[kHighCut], unit.rate);
  return unit;
}

void stereo_delay_set_parameters(StereoDelay& unit, std::span<const double> values) noexcept {
  if (values.size() != kStereoDelayValueCount) return;
  const auto changed = [&](Slot slot) { return values[slot] != unit.values[slot]; };
  if (changed(kLowCut)) unit.low_cut_factor = low_cut_factor(values[kLowCut], unit.rate);
  if (changed(kHighCut)) unit.high_cut_factor = high_cut_factor(values[kHighCut], unit.rate);
  if (changed(kStereoPhase)) set_phase(unit, values[kStereoPhase]);
  if (changed(kDuckDb)) unit.duck_depth = duck_depth(values[kDuckDb]);
  if (changed(kDuckRelease)) unit.release_factor = release_factor(values[kDuckRelease], unit.rate);
  std::copy(values.begin(), values.end(), unit.values.begin());
}

namespace {

// The LFO's angle for this frame; the phase moves on to the next.
double stereo_delay_advance(StereoDelay& unit) noexcept {
  const double theta = kTwoPi * unit.phase;
  unit.phase += unit.values[kLfoRate] / unit.rate;
  if (unit.phase >= 1.0) unit.phase -= 1.0;
  return theta;
}

std::array<double, 2> stereo_delay_times(const StereoDelay& unit, double tempo) noexcept {
  const auto& v = unit.values;
  return stereo_delay_side_times(v[kLeftMs], v[kLeftBeats], v[kRightMs], v[kRightBeats], tempo,
                                 unit.rate);
}

// One frame given the sine and cosine of its angle and the sides' times.
std::array<float, 2> stereo_delay_frame(StereoDelay& unit, float in_left, float in_right,
                                        double sine, double cosine,
                                        const std::array<double, 2>& times) noexcept {
  const auto& v = unit.values;
  const double depth = unit.rate * v[kModDepth] * 0.001;
  const double offset_left = depth * sine;
  const double offset_right = depth * (cosine * unit.sin_phi + sine * unit.cos_phi);
  if (!unit.initialised) {
    unit.left_crossfade = delay_crossfade_new(times[0], unit.crossfade_frames);
    unit.right_crossfade = delay_crossfade_new(times[1], unit.crossfade_frames);
    unit.initialised = true;
  }
  const ModulatedRead left = read_side(unit.left, unit.left_crossfade, times[0], offset_left);
  const float w = feedback_filter(left.linear, unit.low_cut_factor, unit.high_cut_factor,
                                  unit.low_cut_left, unit.high_cut_left);
  const ModulatedRead right = read_side(unit.right, unit.right_crossfade, times[1], offset_right);
  const float z = feedback_filter(right.linear, unit.low_cut_factor, unit.high_cut_factor,
                                  unit.low_cut_right, unit.high_cut_right);
  const auto crossfeed = static_cast<float>(v[kCrossfeed]);
  const auto feedback = static_cast<float>(v[kFeedback]);
  history_line_push(unit.left,
                    flush32((z * crossfeed + (1.0f - crossfeed) * w) * feedback + in_left));
  history_line_push(unit.right,
                    flush32((w * crossfeed + (1.0f - crossfeed) * z) * feedback + in_right));

  float level = 0.0f;
  if (!std::isnan(in_left)) level = std::abs(in_left);
  if (!std::isnan(in_right)) level = std::max(level, std::abs(in_right));
  level = std::min(level, 1.0f);
  const float factor = level > unit.envelope ? unit.attack_factor : unit.release_factor;
  unit.envelope = flush32(unit.envelope + factor * (level - unit.envelope));

  if (v[kMix] == 0.0) return {in_left, in_right};
  const float gain = 1.0f / (unit.envelope * unit.duck_depth + 1.0f);
  float wet_left = left.cubic * gain;
  float wet_right = right.cubic * gain;
  if (v[kWidth] != 1.0) {
    const float mid = (wet_left + wet_right) * 0.5f;
    const float side = (wet_left - wet_right) * 0.5f * static_cast<float>(v[kWidth]);
    wet_left = mid + side;
    wet_right = mid - side;
  }
  const auto mix = static_cast<float>(v[kMix]);
  return {in_left * (1.0f - mix) + wet_left * mix, in_right * (1.0f - mix) + wet_right * mix};
}

}  // namespace

std::array<float, 2> stereo_delay_process(StereoDelay& unit, float in_left, float in_right,
                                          double tempo) noexcept {
  const double theta = stereo_delay_advance(unit);
  return stereo_delay_frame(unit, in_left, in_right, math::sin(theta), math::cos(theta),
                            stereo_delay_times(unit, tempo));
}

namespace {

// Whether both sides' crossfades rest at their times: then each frame reads
// one position per side, the time plus its modulation.
bool stereo_delay_at_rest(const StereoDelay& unit, const std::array<double, 2>& times) noexcept {
  const auto idle = [](const DelayCrossfade& fade, double time) {
    return fade.counter >= fade.length && time == fade.new_value;
  };
  return unit.initialised && idle(unit.left_crossfade, times[0]) &&
         idle(unit.right_crossfade, times[1]) && times[0] >= 2.0 && times[1] >= 2.0 &&
         unit.left.length == unit.right.length && unit.left.write_index == unit.right.write_index;
}

// A subnormal lane becomes +0; every other value, -0 among them, stays.
inline __m128 stereo_delay_flush4(__m128 y) noexcept {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
  return _mm_andnot_ps(
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                 _mm_cmpgt_ps(magnitude, _mm_setzero_ps())),
      y);
}

// The feedback filters and the envelope of a stretch at rest, one frame
// after the next: per frame the filters' outputs (left, right), the
// envelope and a 0. Both sides' filters sit in the low lanes of one
// register and the envelope in the third, each lane doing the frame's
// binary32 operations in order: the envelope is the high cut's step with
// the attack or release factor for its own, and passes the low cut
// unchanged (a factor and a state of 0 keep that lane at +0, and a level
// less +0 is the level).
template <bool kLowCut>
void stereo_delay_rest_filters(StereoDelay& unit, std::size_t count, const float* linear,
                               const float* level, float* rows) noexcept {
  const __m128 low_factor = _mm_setr_ps(unit.low_cut_factor, unit.low_cut_factor, 0, 0);
  const __m128 rising =
      _mm_setr_ps(unit.high_cut_factor, unit.high_cut_factor, unit.attack_factor, 0);
  const __m128 falling =
      _mm_setr_ps(unit.high_cut_factor, unit.high_cut_factor, unit.release_factor, 0);
  __m128 low =
      kLowCut ? _mm_setr_ps(unit.low_cut_left, unit.low_cut_right, 0, 0) : _mm_setzero_ps();
  __m128 high = _mm_setr_ps(unit.high_cut_left, unit.high_cut_right, unit.envelope, 0);
  for (std::size_t i = 0; i < count; ++i) {
    // Left, right, the frame's level, 0.
    __m128 read =
        _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(linear + 2 * i))),
                      _mm_load_ss(level + i));
    if constexpr (kLowCut) {
      low = stereo_delay_flush4(_mm_add_ps(low, _mm_mul_ps(low_factor, _mm_sub_ps(read, low))));
      read = _mm_sub_ps(read, low);
    }
    const __m128 up = _mm_cmpgt_ps(read, high);
    const __m128 factor = _mm_or_ps(_mm_and_ps(up, rising), _mm_andnot_ps(up, falling));
    high = stereo_delay_flush4(_mm_add_ps(high, _mm_mul_ps(factor, _mm_sub_ps(read, high))));
    _mm_store_ps(rows + 4 * i, high);
  }
  alignas(16) std::array<float, 4> lanes;
  _mm_store_ps(lanes.data(), low);
  unit.low_cut_left = lanes[0];
  unit.low_cut_right = lanes[1];
  _mm_store_ps(lanes.data(), high);
  unit.high_cut_left = lanes[0];
  unit.high_cut_right = lanes[1];
  unit.envelope = lanes[2];
}

// The samples to push after the filters, four frames a step, each lane
// doing its frame's operations in order, and each frame's envelope.
void stereo_delay_rest_pushes(const StereoDelay& unit, const float* x, std::size_t count,
                              const float* rows, float* pushed_left, float* pushed_right,
                              float* envelope) noexcept {
  const auto crossfeed = static_cast<float>(unit.values[kCrossfeed]);
  const auto feedback = static_cast<float>(unit.values[kFeedback]);
  const __m128 cross = _mm_set1_ps(crossfeed);
  const __m128 straight = _mm_set1_ps(1.0f - crossfeed);
  const __m128 fed = _mm_set1_ps(feedback);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 w = _mm_load_ps(rows + 4 * i);
    __m128 z = _mm_load_ps(rows + 4 * i + 4);
    __m128 e = _mm_load_ps(rows + 4 * i + 8);
    __m128 zero = _mm_load_ps(rows + 4 * i + 12);
    _MM_TRANSPOSE4_PS(w, z, e, zero);
    const __m128 a = _mm_loadu_ps(x + 2 * i);
    const __m128 b = _mm_loadu_ps(x + 2 * i + 4);
    const __m128 in_left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 in_right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(
        pushed_left + i,
        stereo_delay_flush4(_mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(z, cross), _mm_mul_ps(straight, w)), fed), in_left)));
    _mm_storeu_ps(
        pushed_right + i,
        stereo_delay_flush4(_mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(w, cross), _mm_mul_ps(straight, z)), fed), in_right)));
    _mm_storeu_ps(envelope + i, e);
  }
  for (; i < count; ++i) {
    const float w = rows[4 * i];
    const float z = rows[4 * i + 1];
    pushed_left[i] = flush32((z * crossfeed + (1.0f - crossfeed) * w) * feedback + x[2 * i]);
    pushed_right[i] = flush32((w * crossfeed + (1.0f - crossfeed) * z) * feedback + x[2 * i + 1]);
    envelope[i] = rows[4 * i + 2];
  }
}

// Each frame's level for the ducking: the larger magnitude of the sides
// that are numbers, at most 1.
void stereo_delay_levels(const float* x, std::size_t count, float* level) noexcept {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  const auto select = [](__m128 mask, __m128 when, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, when), _mm_andnot_ps(mask, otherwise));
  };
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 a = _mm_loadu_ps(x + 2 * i);
    const __m128 b = _mm_loadu_ps(x + 2 * i + 4);
    const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    // A NaN side leaves the level as it was: 0 for the left, and no
    // comparison with a NaN right holds.
    __m128 l = _mm_andnot_ps(_mm_cmpunord_ps(left, left), _mm_andnot_ps(sign, left));
    const __m128 r = _mm_andnot_ps(sign, right);
    l = select(_mm_cmplt_ps(l, r), r, l);
    l = select(_mm_cmplt_ps(one, l), one, l);
    _mm_storeu_ps(level + i, l);
  }
  for (; i < count; ++i) {
    float l = 0.0f;
    if (!std::isnan(x[2 * i])) l = std::abs(x[2 * i]);
    if (!std::isnan(x[2 * i + 1])) l = std::max(l, std::abs(x[2 * i + 1]));
    level[i] = std::min(l, 1.0f);
  }
}

// Frames `from` .. `to` of a stretch at rest, whose reads all come from
// before the stretch: the reads first, then the frames in order.
// `filtered`, where given, holds the filters' outputs and envelopes of the
// frames, the AVX reads having stepped the filters.
void stereo_delay_rest_stretch(StereoDelay& unit, float* x, std::size_t count, const float* linear,
                               const float* cubic, bool wide,
                               const float* filtered = nullptr) noexcept {
  const auto& v = unit.values;
  std::array<float, kHistoryStretch> pushed_left;
  std::array<float, kHistoryStretch> pushed_right;
  std::array<float, kHistoryStretch> envelope;
  alignas(16) std::array<float, 4 * kHistoryStretch> rows;
  if (filtered == nullptr) {
    std::array<float, kHistoryStretch> level;
    stereo_delay_levels(x, count, level.data());
    if (unit.low_cut_factor != 0.0f) {
      stereo_delay_rest_filters<true>(unit, count, linear, level.data(), rows.data());
    } else {
      stereo_delay_rest_filters<false>(unit, count, linear, level.data(), rows.data());
    }
    filtered = rows.data();
  }
  stereo_delay_rest_pushes(unit, x, count, filtered, pushed_left.data(), pushed_right.data(),
                           envelope.data());
  history_line_push_stretch(unit.left, pushed_left.data(), count);
  history_line_push_stretch(unit.right, pushed_right.data(), count);
  if (v[kMix] == 0.0) return;
  const auto mix = static_cast<float>(v[kMix]);
  const auto width = static_cast<float>(v[kWidth]);
  const bool narrowed = v[kWidth] != 1.0;
  if (wide) {
    stereo_delay_rest_mix_avx(x, count, cubic, envelope.data(), unit.duck_depth, width, narrowed,
                              mix);
    return;
  }
  std::size_t i = 0;
  if (!narrowed) {
    // Two frames a step, each lane doing its frame's operations in order.
    const __m128 depth = _mm_set1_ps(unit.duck_depth);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 dry = _mm_set1_ps(1.0f - mix);
    const __m128 wet = _mm_set1_ps(mix);
    for (; i + 2 <= count; i += 2) {
      const __m128 level = _mm_setr_ps(envelope[i], envelope[i], envelope[i + 1], envelope[i + 1]);
      const __m128 gain = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(level, depth), one));
      const __m128 y = _mm_mul_ps(_mm_loadu_ps(cubic + 2 * i), gain);
      _mm_storeu_ps(x + 2 * i,
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + 2 * i), dry), _mm_mul_ps(y, wet)));
    }
  }
  for (; i < count; ++i) {
    const float gain = 1.0f / (envelope[i] * unit.duck_depth + 1.0f);
    float wet_left = cubic[2 * i] * gain;
    float wet_right = cubic[2 * i + 1] * gain;
    if (narrowed) {
      const float mid = (wet_left + wet_right) * 0.5f;
      const float side = (wet_left - wet_right) * 0.5f * width;
      wet_left = mid + side;
      wet_right = mid - side;
    }
    x[2 * i] = x[2 * i] * (1.0f - mix) + wet_left * mix;
    x[2 * i + 1] = x[2 * i + 1] * (1.0f - mix) + wet_right * mix;
  }
}

// The reads of frames `sine` .. of a stretch at rest, for as many frames
// as read only samples pushed before the first of them (at most `count`):
// both sides' linear and cubic reads, interleaved left and right, as
// `history_read_modulated` gives them for delays whose samples all lie in
// the line. Returns the number of frames read.
std::size_t stereo_delay_rest_reads(const StereoDelay& unit, const std::array<double, 2>& times,
                                    const double* sine, const double* cosine, std::size_t count,
                                    float* linear, float* cubic) noexcept {
  const double depth = unit.rate * unit.values[kModDepth] * 0.001;
  const std::uint64_t write = unit.left.write_index;
  const std::uint64_t length = unit.left.length;
  const __m128d spread = _mm_set1_pd(depth);
  const __m128d lowest = _mm_setr_pd(2.0 - times[0], 2.0 - times[1]);
  const __m128d highest = _mm_setr_pd(times[0] - 2.0, times[1] - 2.0);
  const __m128d base = _mm_setr_pd(times[0], times[1]);
  const float* const lines[2] = {unit.left.items.data(), unit.right.items.data()};
  // Per frame and side, the four samples oldest first, and the fraction.
  alignas(16) std::array<float, 4 * 2 * (kHistoryStretch + 1)> samples;
  alignas(16) std::array<float, 2 * (kHistoryStretch + 1)> fraction;
  std::size_t n = 0;
  for (; n < count; ++n) {
    const __m128d offset =
        _mm_mul_pd(spread, _mm_setr_pd(sine[n], cosine[n] * unit.sin_phi + sine[n] * unit.cos_phi));
    // std::min(hi, std::max(lo, offset)), a NaN offset giving lo.
    const __m128d delay = _mm_add_pd(base, _mm_min_pd(_mm_max_pd(offset, lowest), highest));
    // The delays are at least 2; past the 32-bit range the whole part is
    // negative and the frame fails the check below, as it fails the line.
    const __m128i whole = _mm_cvttpd_epi32(delay);
    const auto a_left = static_cast<std::int64_t>(_mm_cvtsi128_si32(whole));
    const auto a_right = static_cast<std::int64_t>(_mm_cvtsi128_si32(_mm_srli_si128(whole, 4)));
    // Frame n's reads, n pushes on, reach back to the whole part less one,
    // and forward to it plus two, inside the line.
    const auto ahead = static_cast<std::int64_t>(n);
    const auto span = static_cast<std::int64_t>(length);
    if (!(a_left - 1 > ahead && a_right - 1 > ahead && a_left + 2 < span && a_right + 2 < span)) {
      break;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(fraction.data() + 2 * n),
                  _mm_cvtpd_ps(_mm_sub_pd(delay, _mm_cvtepi32_pd(whole))));
    std::int64_t now = static_cast<std::int64_t>(write) + ahead;
    if (now >= span) now -= span;
    const std::int64_t wholes[2] = {a_left, a_right};
    for (std::size_t side = 0; side < 2; ++side) {
      std::int64_t oldest = now - wholes[side] - 2;
      if (oldest < 0) oldest += span;
      float* out = samples.data() + 4 * (2 * n + side);
      const float* items = lines[side];
      if (oldest + 3 < span) {
        _mm_store_ps(out, _mm_loadu_ps(items + oldest));
      } else {
        for (std::int64_t d = 0; d < 4; ++d) {
          const std::int64_t at = oldest + d;
          out[d] = items[at < span ? at : at - span];
        }
      }
    }
  }
  if (n % 2 != 0) {
    std::fill_n(samples.data() + 8 * n, 8, 0.0f);
    std::fill_n(fraction.data() + 2 * n, 2, 0.0f);
  }
  // Two frames a step, each lane one side of one frame.
  for (std::size_t k = 0; k < n; k += 2) {
    __m128 p2 = _mm_load_ps(samples.data() + 8 * k);
    __m128 p1 = _mm_load_ps(samples.data() + 8 * k + 4);
    __m128 p0 = _mm_load_ps(samples.data() + 8 * k + 8);
    __m128 before = _mm_load_ps(samples.data() + 8 * k + 12);
    _MM_TRANSPOSE4_PS(p2, p1, p0, before);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 three = _mm_set1_ps(3.0f);
    const __m128 t = _mm_load_ps(fraction.data() + 2 * k);
    const __m128 m0 = _mm_mul_ps(_mm_sub_ps(p1, before), half);
    const __m128 m1 = _mm_mul_ps(_mm_sub_ps(p2, p0), half);
    const __m128 step = _mm_sub_ps(p1, p0);
    const __m128 c3 = _mm_sub_ps(_mm_add_ps(m1, m0), _mm_mul_ps(two, step));
    const __m128 c2 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(three, step), _mm_mul_ps(two, m0)), m1);
    const __m128 curve = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), m0), t), p0);
    const __m128 line = _mm_add_ps(p0, _mm_mul_ps(step, t));
    if (k + 2 <= n) {
      _mm_storeu_ps(cubic + 2 * k, curve);
      _mm_storeu_ps(linear + 2 * k, line);
    } else {
      _mm_storel_pi(reinterpret_cast<__m64*>(cubic + 2 * k), curve);
      _mm_storel_pi(reinterpret_cast<__m64*>(linear + 2 * k), line);
    }
  }
  return n;
}

// The reads' fixed terms for the AVX form.
StereoDelayRestLines stereo_delay_rest_lines(const StereoDelay& unit,
                                             const std::array<double, 2>& times) noexcept {
  return {unit.left.items.data(),
          unit.right.items.data(),
          unit.left.length,
          unit.left.write_index,
          times[0],
          times[1],
          unit.rate * unit.values[kModDepth] * 0.001,
          unit.sin_phi,
          unit.cos_phi};
}

}  // namespace

void stereo_delay_process_block(StereoDelay& unit, float* interleaved, std::size_t frames,
                                double tempo) noexcept {
  // The sides' times hold over the block; the LFO's angles of a stretch of
  // frames come first, then their sines and cosines in the processor's
  // vector form.
  const std::array<double, 2> times = stereo_delay_times(unit, tempo);
  constexpr std::size_t kStretch = kHistoryStretch;
  static_assert(kStereoDelayRestStretch == kStretch);
  std::array<double, kStretch> theta;
  std::array<double, kStretch> sine;
  std::array<double, kStretch> cosine;
  std::array<float, 2 * kStretch> linear;
  std::array<float, 2 * kStretch> cubic;
  std::array<float, kStretch> level;
  alignas(16) std::array<float, 4 * kStretch> rows;
  const math::MathIsa isa = unit_math_isa();
  const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  // The AVX reads index the lines in 32 bits.
  const bool wide_reads = wide && unit.left.length < (std::uint64_t{1} << 30);
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    // The phase's step, the frame's division, taken once: the values hold
    // over the block.
    const double step = unit.values[kLfoRate] / unit.rate;
    double phase = unit.phase;
    // A phase and a step in [0, 1) keep every phase there (the wrap is
    // exact), so every angle within a turn.
    const bool within_turn = phase >= 0 && phase < 1 && step >= 0 && step < 1;
    for (std::size_t i = 0; i < count; ++i) {
      theta[i] = kTwoPi * phase;
      phase += step;
      if (phase >= 1.0) phase -= 1.0;
    }
    unit.phase = phase;
    const std::span<const double> angles(theta.data(), count);
    const std::span<double> sines(sine.data(), count);
    const std::span<double> cosines(cosine.data(), count);
    // Angles within a turn take the shorter form, with the same bits.
    if (within_turn) {
      math::sincos_in_turn_block(isa, angles, sines, cosines);
    } else {
      math::sincos_block(isa, angles, sines, cosines);
    }
    std::size_t i = 0;
    while (i < count) {
      // At rest, the frames whose reads all lie before the first of them.
      float* x = interleaved + 2 * (at + i);
      std::size_t rest = 0;
      const float* filtered = nullptr;
      if (stereo_delay_at_rest(unit, times)) {
        if (wide_reads) {
          stereo_delay_levels(x, count - i, level.data());
          StereoDelayRestFilters filters{
              unit.low_cut_factor, unit.high_cut_factor, unit.attack_factor,
              unit.release_factor, unit.low_cut_left,    unit.low_cut_right,
              unit.high_cut_left,  unit.high_cut_right,  unit.envelope};
          rest = stereo_delay_rest_reads_avx(
              stereo_delay_rest_lines(unit, times), filters, sine.data() + i, cosine.data() + i,
              count - i, level.data(), linear.data(), cubic.data(), rows.data());
          unit.low_cut_left = filters.low_left;
          unit.low_cut_right = filters.low_right;
          unit.high_cut_left = filters.high_left;
          unit.high_cut_right = filters.high_right;
          unit.envelope = filters.envelope;
          filtered = rows.data();
        } else {
          rest = stereo_delay_rest_reads(unit, times, sine.data() + i, cosine.data() + i, count - i,
                                         linear.data(), cubic.data());
        }
      }
      if (rest == 0) {
        const std::array<float, 2> y =
            stereo_delay_frame(unit, x[0], x[1], sine[i], cosine[i], times);
        x[0] = y[0];
        x[1] = y[1];
        ++i;
        continue;
      }
      stereo_delay_rest_stretch(unit, x, rest, linear.data(), cubic.data(), wide, filtered);
      i += rest;
    }
  }
}

void stereo_delay_reset(StereoDelay& unit) noexcept {
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  unit.envelope = 0;
  unit.low_cut_left = 0;
  unit.low_cut_right = 0;
  unit.high_cut_left = 0;
  unit.high_cut_right = 0;
  unit.phase = 0;
  unit.initialised = false;
}

bool stereo_delay_is_silent(const StereoDelay& unit) noexcept {
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 && unit.low_cut_left == 0 &&
         unit.low_cut_right == 0 && unit.high_cut_left == 0 && unit.high_cut_right == 0;
}

}  // namespace veltrane::fx
