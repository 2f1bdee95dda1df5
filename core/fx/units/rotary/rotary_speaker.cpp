#include "core/fx/units/rotary/rotary_speaker.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_runs.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {
namespace {

enum RotaryValue : std::size_t {
  kMode,
  kBalance,
  kDoppler,
  kMix,
  kHornSlow,
  kHornFast,
  kHornAcceleration,
  kHornDeceleration,
  kDrumSlow,
  kDrumFast,
  kDrumAcceleration,
  kDrumDeceleration,
  kCrossover,
  kMicDistance,
  kMicAngle,
  kDirectivity,
  kHighCut,
  kTrim,
};

// ln 10 x 1000: the speed covers 90 % of a change in the set time.
constexpr double kNinetyPercent = 2302.5850929940457;

bool rotary_changed(const RotarySpeaker& unit, std::span<const double> values,
                    std::size_t i) noexcept {
  return !(unit.values[i] == values[i]);
}

double rotor_factor(double ms, double rate) noexcept {
  return 1 - math::exp(-kNinetyPercent / (ms * rate));
}

RotorState rotor_new(std::uint64_t frames, double radius, double floor, double spin,
                     double offset) {
  RotorState rotor;
  rotor.cosine = history_line_new(frames);
  rotor.sine = history_line_new(frames);
  rotor.radius = radius;
  rotor.pattern_floor = floor;
  rotor.spin = spin;
  rotor.phase_offset = offset;
  return rotor;
}

// The rotor's speed and phase move on a frame; its angle this frame.
double rotor_advance(double& speed, double& phase, const RotorState& rotor, double rate) noexcept {
  const double difference = rotor.target_speed - speed;
  if (std::fabs(difference) < 1e-8) {
    speed = rotor.target_speed;
  } else {
    speed += difference * (rotor.target_speed >= speed ? rotor.acceleration : rotor.deceleration);
  }
  const double start = phase;
  phase = start + speed / rate;
  if (phase >= 1) phase -= 1;
  return (start + rotor.phase_offset) * rotor.spin;
}

// A cosine and a sine taken ahead for one argument.
struct RotorTrig {
  double angle;
  double cosine;
  double sine;
};

// `ahead` holds a cosine and sine taken for some angle: used only when it is
// this frame's, bit for bit, else each is taken here.
void rotor_step(RotorState& rotor, double rate, const RotorTrig* ahead = nullptr) noexcept {
  const double angle = rotor_advance(rotor.speed, rotor.phase, rotor, rate);
  const bool hit = ahead != nullptr && std::bit_cast<std::uint64_t>(ahead->angle) ==
                                           std::bit_cast<std::uint64_t>(angle);
  const double cosine = hit ? ahead->cosine : math::cos(angle);
  const double sine = hit ? ahead->sine : math::sin(angle);
  history_line_push(rotor.cosine, flush_subnormal(static_cast<float>(cosine)));
  history_line_push(rotor.sine, flush_subnormal(static_cast<float>(sine)));
}

constexpr std::size_t kRotorStretch = 64;

// The angles of the next `count` frames from a copy of the rotor's speed
// and phase, with their cosines and sines in the processor's vector form.
void rotor_take_trig(const RotorState& rotor, double rate, RotorTrig* ahead, std::size_t count,
                     math::MathIsa isa) noexcept {
  double speed = rotor.speed;
  double phase = rotor.phase;
  std::array<double, kRotorStretch> angles;
  std::array<double, kRotorStretch> values;
  for (std::size_t f = 0; f < count; ++f) {
    ahead[f].angle = rotor_advance(speed, phase, rotor, rate);
    angles[f] = ahead[f].angle;
  }
  math::sincos_block(isa, std::span<const double>(angles.data(), count),
                     std::span<double>(angles.data(), count),
                     std::span<double>(values.data(), count));
  for (std::size_t f = 0; f < count; ++f) {
    ahead[f].sine = angles[f];
    ahead[f].cosine = values[f];
  }
}

void rotor_reset(RotorState& rotor) noexcept {
  rotor.speed = rotor.target_speed;
  rotor.phase = 0;
  history_line_clear(rotor.cosine);
  history_line_clear(rotor.sine);
}

// The current direction is pushed before any read: it sits at delay 1.
inline float rotor_direction_read(const HistoryLine& line, double delay) noexcept {
  return history_linear_value(line, delay + 1);
}

struct RotaryFrame {
  double frames_per_metre;
  double distance;
  double distance_frames;
  double drum_weight;
  double horn_weight;
};

double path_metres(const RotorState& rotor, MicDirection mic, double distance, double delay,
                   double& g) noexcept {
  const double c = rotor_direction_read(rotor.cosine, delay);
  const double s = rotor_direction_read(rotor.sine, delay);
  g = std::clamp(c * mic.x + s * mic.y, -1.0, 1.0);
  return std::sqrt(distance * distance + rotor.radius * rotor.radius -
                   2 * distance * rotor.radius * g);
}

// `rotor_retarded_path` for two rotors or microphones at once in SSE2 lanes
// (lane 0 `a`, lane 1 `b`), each lane in its order of operations; the
// reads of the frame path stay one at a time. The passes, then the path's frames and pattern.
struct RotorLane {
  const RotorState* rotor;
  MicDirection mic;
};

// With `kLagged`, `lag` counts the pushes the rotors' lines have had since
// the frame whose paths these are.
template <bool kLagged>
[[gnu::always_inline]] inline __m128d rotor_pair_metres(const RotorLane& a, const RotorLane& b,
                                                        double distance, __m128d tau, __m128d& g,
                                                        std::uint64_t lag) noexcept {
  __m128d c;
  __m128d s;
  if constexpr (kLagged) {
    // The four reads `lag` pushes later, at once, each lane in its order:
    // the samples `rotor_direction_read` finds at these delays before those
    // pushes. The caller makes sure every read stays within the lines after
    // them; the positions lie at 1 or more, where truncation is the floor.
    // Each rotor's two lines share their length and write position.
    const __m128d position = _mm_add_pd(tau, _mm_set1_pd(1.0));
    const __m128i whole = _mm_cvttpd_epi32(position);
    const __m128 t = _mm_cvtpd_ps(_mm_sub_pd(position, _mm_cvtepi32_pd(whole)));
    const auto index = [lag](const HistoryLine& line, std::uint64_t m) {
      const std::uint64_t w = line.write_index;
      const std::uint64_t back = m + lag;
      return w >= back ? w - back : w + line.length - back;
    };
    const auto ma = static_cast<std::uint64_t>(_mm_cvtsi128_si32(whole));
    const auto mb = static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1)));
    const std::uint64_t a0 = index(a.rotor->cosine, ma);
    const std::uint64_t a1 = index(a.rotor->cosine, ma + 1);
    const std::uint64_t b0 = index(b.rotor->cosine, mb);
    const std::uint64_t b1 = index(b.rotor->cosine, mb + 1);
    const float* ac = a.rotor->cosine.items.data();
    const float* as = a.rotor->sine.items.data();
    const float* bc = b.rotor->cosine.items.data();
    const float* bs = b.rotor->sine.items.data();
    const __m128 y0 = _mm_set_ps(bs[b0], as[a0], bc[b0], ac[a0]);
    const __m128 y1 = _mm_set_ps(bs[b1], as[a1], bc[b1], ac[a1]);
    const __m128 reads = _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), _mm_movelh_ps(t, t)));
    c = _mm_cvtps_pd(reads);
    s = _mm_cvtps_pd(_mm_movehl_ps(reads, reads));
  } else {
    alignas(16) double delays[2];
    _mm_store_pd(delays, tau);
    c = _mm_set_pd(rotor_direction_read(b.rotor->cosine, delays[1]),
                   rotor_direction_read(a.rotor->cosine, delays[0]));
    s = _mm_set_pd(rotor_direction_read(b.rotor->sine, delays[1]),
                   rotor_direction_read(a.rotor->sine, delays[0]));
  }
  const __m128d direction = _mm_add_pd(_mm_mul_pd(c, _mm_set_pd(b.mic.x, a.mic.x)),
                                       _mm_mul_pd(s, _mm_set_pd(b.mic.y, a.mic.y)));
  // std::clamp(direction, -1, 1).
  const __m128d low = _mm_set1_pd(-1.0);
  const __m128d high = _mm_set1_pd(1.0);
  const __m128d above = _mm_cmplt_pd(high, direction);
  const __m128d upper = _mm_or_pd(_mm_and_pd(above, high), _mm_andnot_pd(above, direction));
  const __m128d below = _mm_cmplt_pd(direction, low);
  g = _mm_or_pd(_mm_and_pd(below, low), _mm_andnot_pd(below, upper));
  const __m128d d = _mm_set1_pd(distance);
  const __m128d radius = _mm_set_pd(b.rotor->radius, a.rotor->radius);
  const __m128d squares = _mm_add_pd(_mm_mul_pd(d, d), _mm_mul_pd(radius, radius));
  const __m128d cross = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), d), radius), g);
  return _mm_sqrt_pd(_mm_sub_pd(squares, cross));
}

[[gnu::always_inline]] inline void rotor_pair_finish(const RotorLane& a, const RotorLane& b,
                                                     double distance_m, double frames_per_metre,
                                                     __m128d length, __m128d g,
                                                     RetardedPath& path_a,
                                                     RetardedPath& path_b) noexcept {
  const __m128d fpm = _mm_set1_pd(frames_per_metre);
  const __m128d radius = _mm_set_pd(b.rotor->radius, a.rotor->radius);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d along = _mm_add_pd(
      _mm_div_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(distance_m), g), radius), length), one);
  const __m128d pattern = _mm_mul_pd(along, _mm_set1_pd(0.5));
  const __m128d floor = _mm_set_pd(b.rotor->pattern_floor, a.rotor->pattern_floor);
  const __m128d gain =
      _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, floor), pattern), pattern), floor);
  alignas(16) double frames[2];
  alignas(16) double gains[2];
  _mm_store_pd(frames, _mm_mul_pd(length, fpm));
  _mm_store_pd(gains, gain);
  path_a = {frames[0], gains[0]};
  path_b = {frames[1], gains[1]};
}

// Two pairs of paths side by side: their chains of reads and roots run
// interleaved rather than one after the other.
void rotor_retarded_pairs(const std::array<RotorLane, 4>& lanes, double distance_m,
                          double frames_per_metre, std::array<RetardedPath, 4>& paths) noexcept {
  const __m128d fpm = _mm_set1_pd(frames_per_metre);
  __m128d g[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d tau[2] = {_mm_set1_pd(distance_m * frames_per_metre),
                    _mm_set1_pd(distance_m * frames_per_metre)};
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t p = 0; p < 2; ++p) {
      tau[p] = _mm_mul_pd(fpm, rotor_pair_metres<false>(lanes[2 * p], lanes[2 * p + 1], distance_m,
                                                        tau[p], g[p], 0));
    }
  }
  for (std::size_t p = 0; p < 2; ++p) {
    const __m128d length =
        rotor_pair_metres<false>(lanes[2 * p], lanes[2 * p + 1], distance_m, tau[p], g[p], 0);
    rotor_pair_finish(lanes[2 * p], lanes[2 * p + 1], distance_m, frames_per_metre, length, g[p],
                      paths[2 * p], paths[2 * p + 1]);
  }
}

// The paths of `kFrames` frames of a stretch whose directions have all been
// pushed, the first frame `first_lag` pushes back and each next one a push
// nearer: every frame's two pairs run side by side, so that their chains
// of reads and roots overlap.
template <std::size_t kFrames>
void rotor_retarded_frames(const std::array<RotorLane, 4>& lanes, double distance_m,
                           double frames_per_metre, std::array<RetardedPath, 4>* paths,
                           std::uint64_t first_lag) noexcept {
  const __m128d fpm = _mm_set1_pd(frames_per_metre);
  __m128d g[kFrames][2];
  __m128d tau[kFrames][2];
  for (std::size_t j = 0; j < kFrames; ++j) {
    for (std::size_t p = 0; p < 2; ++p) {
      g[j][p] = _mm_setzero_pd();
      tau[j][p] = _mm_set1_pd(distance_m * frames_per_metre);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < kFrames; ++j) {
      for (std::size_t p = 0; p < 2; ++p) {
        tau[j][p] =
            _mm_mul_pd(fpm, rotor_pair_metres<true>(lanes[2 * p], lanes[2 * p + 1], distance_m,
                                                    tau[j][p], g[j][p], first_lag - j));
      }
    }
  }
  for (std::size_t j = 0; j < kFrames; ++j) {
    for (std::size_t p = 0; p < 2; ++p) {
      const __m128d length = rotor_pair_metres<true>(lanes[2 * p], lanes[2 * p + 1], distance_m,
                                                     tau[j][p], g[j][p], first_lag - j);
      rotor_pair_finish(lanes[2 * p], lanes[2 * p + 1], distance_m, frames_per_metre, length,
                        g[j][p], paths[j][2 * p], paths[j][2 * p + 1]);
    }
  }
}

// `paths` holds this channel's drum and horn paths when they were taken
// ahead, else they are taken here.
float rotary_channel_step(RotarySpeaker& unit, std::size_t ch, const RotaryFrame& frame, float x,
                          const RetardedPath* paths = nullptr) noexcept {
  RotaryChannel& channel = unit.channels[ch];
  const MicDirection mic = unit.mics[ch];
  const BandPair bands = two_band_split_process(channel.split, x);
  const float low = static_cast<float>(bands.low);
  const float high = static_cast<float>(bands.high);
  const double doppler = unit.values[kDoppler];
  const double directivity = unit.values[kDirectivity];

  const RetardedPath drum = paths != nullptr ? paths[0]
                                             : rotor_retarded_path(unit.drum, mic, frame.distance,
                                                                   frame.frames_per_metre);
  const float drum_read = history_cubic_value(
      channel.low, frame.distance_frames + doppler * (drum.frames - frame.distance_frames));
  history_line_push(channel.low, flush_subnormal(low));
  const RetardedPath horn = paths != nullptr ? paths[1]
                                             : rotor_retarded_path(unit.horn, mic, frame.distance,
                                                                   frame.frames_per_metre);
  const float horn_read = history_cubic_value(
      channel.high, frame.distance_frames + doppler * (horn.frames - frame.distance_frames));
  history_line_push(channel.high, flush_subnormal(high));

  const double drum_gain = ((drum.gain - 1) * directivity + 1) * frame.drum_weight *
                           (frame.distance_frames / drum.frames);
  const double horn_gain = ((horn.gain - 1) * directivity + 1) * frame.horn_weight *
                           (frame.distance_frames / horn.frames);
  const float y =
      drum_read * static_cast<float>(drum_gain) + horn_read * static_cast<float>(horn_gain);
  channel.cabinet = flush_subnormal(channel.cabinet + (y - channel.cabinet) * unit.cabinet_factor);
  return channel.cabinet * unit.trim;
}

}  // namespace

RetardedPath rotor_retarded_path(const RotorState& rotor, MicDirection mic, double distance_m,
                                 double frames_per_metre) noexcept {
  double g = 0;
  double tau = distance_m * frames_per_metre;
  for (int pass = 0; pass < 2; ++pass) {
    tau = frames_per_metre * path_metres(rotor, mic, distance_m, tau, g);
  }
  const double length = path_metres(rotor, mic, distance_m, tau, g);
  const double a = ((distance_m * g - rotor.radius) / length + 1) * 0.5;
  const double u = rotor.pattern_floor;
  return {length * frames_per_metre, (1 - u) * a * a + u};
}

RotarySpeaker rotary_speaker_new(float sample_rate, std::span<const std::uint64_t, 4> line_frames,
                                 std::span<const double> values) {
  if (values.size() != kRotaryValueCount) base::internal_error("rotary speaker descriptor shape");
  RotarySpeaker unit;
  unit.rate = sample_rate;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    unit.channels[ch].low = history_line_new(line_frames[2 * ch]);
    unit.channels[ch].high = history_line_new(line_frames[2 * ch + 1]);
    unit.channels[ch].split = two_band_split_new(sample_rate, 800);
  }
  unit.drum = rotor_new(line_frames[0], 0.14, 0.62, -2 * std::numbers::pi, 0.25);
  unit.horn = rotor_new(line_frames[1], 0.17, 0.24, 2 * std::numbers::pi, 0);
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  rotary_speaker_set_parameters(unit, values);
  rotary_speaker_reset(unit);
  return unit;
}

void rotary_speaker_set_parameters(RotarySpeaker& unit, std::span<const double> values) noexcept {
  if (values.size() != kRotaryValueCount) return;
  const double rate = unit.rate;
  const double mode_value = std::isnan(values[kMode]) ? 0.0 : values[kMode];
  const auto mode = static_cast<int>(std::clamp(mode_value, 0.0, 255.0));
  if (mode == 1) {
    unit.horn.target_speed = values[kHornFast];
    unit.drum.target_speed = values[kDrumFast];
  } else if (mode == 2) {
    unit.horn.target_speed = 0;
    unit.drum.target_speed = 0;
  } else {
    unit.horn.target_speed = values[kHornSlow];
    unit.drum.target_speed = values[kDrumSlow];
  }
  if (rotary_changed(unit, values, kDrumAcceleration) ||
      rotary_changed(unit, values, kDrumDeceleration)) {
    unit.drum.acceleration = rotor_factor(values[kDrumAcceleration], rate);
    unit.drum.deceleration = rotor_factor(values[kDrumDeceleration], rate);
  }
  if (rotary_changed(unit, values, kHornAcceleration) ||
      rotary_changed(unit, values, kHornDeceleration)) {
    unit.horn.acceleration = rotor_factor(values[kHornAcceleration], rate);
    unit.horn.deceleration = rotor_factor(values[kHornDeceleration], rate);
  }
  if (rotary_changed(unit, values, kCrossover)) {
    for (RotaryChannel& channel : unit.channels) {
      two_band_split_tune(channel.split, values[kCrossover]);
    }
  }
  if (rotary_changed(unit, values, kMicAngle)) {
    const double h = values[kMicAngle] * std::numbers::pi / 180 * 0.5;
    unit.mics[0] = {math::cos(h), -math::sin(h)};
    unit.mics[1] = {math::cos(h), math::sin(h)};
  }
  if (rotary_changed(unit, values, kHighCut)) {
    const double s = math::sin(std::numbers::pi * values[kHighCut] / rate);
    const double y = 2 * s * s;
    unit.cabinet_factor = static_cast<float>(std::sqrt((2 + y) * y) - y);
  }
  if (rotary_changed(unit, values, kTrim)) {
    unit.trim = static_cast<float>(math::pow(10.0, values[kTrim] / 20));
  }
  std::copy(values.begin(), values.end(), unit.values.begin());
}

namespace {

// `drum` and `horn` hold the rotors' cosines and sines taken ahead, or null;
// `paired` takes the four retarded paths two at a time.
RotaryFrame rotary_frame_settings(const RotarySpeaker& unit) noexcept {
  const double rate = unit.rate;
  const double balance = unit.values[kBalance];
  RotaryFrame frame;
  frame.frames_per_metre = rate / kSpeedOfSound;
  frame.distance = unit.values[kMicDistance];
  frame.distance_frames = frame.distance * frame.frames_per_metre;
  frame.drum_weight = 1 - std::max(balance, 0.0);
  frame.horn_weight = 1 + std::min(balance, 0.0);
  return frame;
}

std::array<RotorLane, 4> rotary_lanes(const RotarySpeaker& unit) noexcept {
  return {{{&unit.drum, unit.mics[0]},
           {&unit.horn, unit.mics[0]},
           {&unit.drum, unit.mics[1]},
           {&unit.horn, unit.mics[1]}}};
}

// Both channels of a frame whose rotors have stepped, from its four paths.
std::array<float, 2> rotary_channels(RotarySpeaker& unit, const RotaryFrame& frame, float left,
                                     float right, const RetardedPath* paths) noexcept {
  const float wet_left = rotary_channel_step(unit, 0, frame, left, paths);
  const float wet_right =
      rotary_channel_step(unit, 1, frame, right, paths != nullptr ? paths + 2 : nullptr);
  const double mix = unit.values[kMix];
  if (mix == 0) return {left, right};
  const auto m = static_cast<float>(mix);
  return {left * (1 - m) + wet_left * m, right * (1 - m) + wet_right * m};
}

std::array<float, 2> rotary_frame(RotarySpeaker& unit, float left, float right,
                                  const RotorTrig* drum, const RotorTrig* horn,
                                  bool paired) noexcept {
  const double rate = unit.rate;
  rotor_step(unit.drum, rate, drum);
  rotor_step(unit.horn, rate, horn);
  const RotaryFrame frame = rotary_frame_settings(unit);
  // The paths read only the rotors' lines, which this frame's step has
  // already pushed, so all four can be taken before either channel runs.
  // Left drum, left horn, right drum, right horn: each channel's two
  // paths side by side.
  std::array<RetardedPath, 4> paths;
  if (paired) {
    rotor_retarded_pairs(rotary_lanes(unit), frame.distance, frame.frames_per_metre, paths);
  }
  return rotary_channels(unit, frame, left, right, paired ? paths.data() : nullptr);
}

// Whether every path of a stretch of `count` frames can be read after the
// whole stretch has been pushed: no path is longer than the distance plus
// the radius (with a margin for rounding), so its reads reach at most two
// frames past it, `count - 1` more for the stretch's first frame, and
// those must stay within both rotors' lines.
bool rotary_stretch_fits(const RotarySpeaker& unit, const RotaryFrame& frame,
                         std::size_t count) noexcept {
  const double radius = std::max(unit.drum.radius, unit.horn.radius);
  const double reach = (frame.distance + radius) * frame.frames_per_metre * (1 + 1e-9) + 2 +
                       static_cast<double>(count);
  const std::uint64_t length = std::min({unit.drum.cosine.length, unit.drum.sine.length,
                                         unit.horn.cosine.length, unit.horn.sine.length});
  const auto paired = [](const RotorState& rotor) {
    return rotor.cosine.length == rotor.sine.length &&
           rotor.cosine.write_index == rotor.sine.write_index;
  };
  return frame.distance >= 0 && reach <= static_cast<double>(length) && paired(unit.drum) &&
         paired(unit.horn) && length < (std::uint64_t{1} << 30);
}

// Where a path's band is read and its gain, as `rotary_channel_step` takes
// them from the path.
struct RotaryTap {
  double position;
  float gain;
};

// A frame's four taps from its four paths, each channel's drum and horn in
// SSE2 lanes, each lane in the channel step's order of operations.
void rotary_taps(const RotarySpeaker& unit, const RotaryFrame& frame,
                 const std::array<RetardedPath, 4>& paths,
                 std::array<RotaryTap, 4>& taps) noexcept {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d distance_frames = _mm_set1_pd(frame.distance_frames);
  const __m128d doppler = _mm_set1_pd(unit.values[kDoppler]);
  const __m128d directivity = _mm_set1_pd(unit.values[kDirectivity]);
  const __m128d weight = _mm_set_pd(frame.horn_weight, frame.drum_weight);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const RetardedPath& drum = paths[2 * ch];
    const RetardedPath& horn = paths[2 * ch + 1];
    const __m128d frames = _mm_set_pd(horn.frames, drum.frames);
    const __m128d pattern = _mm_set_pd(horn.gain, drum.gain);
    const __m128d position =
        _mm_add_pd(distance_frames, _mm_mul_pd(doppler, _mm_sub_pd(frames, distance_frames)));
    const __m128d gain = _mm_mul_pd(
        _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(pattern, one), directivity), one), weight),
        _mm_div_pd(distance_frames, frames));
    alignas(16) double positions[2];
    alignas(16) float gains[4];
    _mm_store_pd(positions, position);
    _mm_store_ps(gains, _mm_cvtpd_ps(gain));
    taps[2 * ch] = {positions[0], gains[0]};
    taps[2 * ch + 1] = {positions[1], gains[1]};
  }
}

// `rotary_channel_step` with the channel's drum and horn taps given.
float rotary_channel_tapped(RotarySpeaker& unit, std::size_t ch, float x,
                            const RotaryTap* taps) noexcept {
  RotaryChannel& channel = unit.channels[ch];
  const BandPair bands = two_band_split_process(channel.split, x);
  const float low = static_cast<float>(bands.low);
  const float high = static_cast<float>(bands.high);
  const float drum_read = history_cubic_value(channel.low, taps[0].position);
  history_line_push(channel.low, flush_subnormal(low));
  const float horn_read = history_cubic_value(channel.high, taps[1].position);
  history_line_push(channel.high, flush_subnormal(high));
  const float y = drum_read * taps[0].gain + horn_read * taps[1].gain;
  channel.cabinet = flush_subnormal(channel.cabinet + (y - channel.cabinet) * unit.cabinet_factor);
  return channel.cabinet * unit.trim;
}

// A stretch whose rotors step first, each pushing all its directions; then
// the paths of every frame, which do not depend on one another; then the
// channels frame by frame.
void rotary_stretch(RotarySpeaker& unit, float* x, std::size_t count, const RotorTrig* drum,
                    const RotorTrig* horn, const RotaryFrame& frame) noexcept {
  const double rate = unit.rate;
  for (std::size_t f = 0; f < count; ++f) {
    rotor_step(unit.drum, rate, &drum[f]);
    rotor_step(unit.horn, rate, &horn[f]);
  }
  std::array<std::array<RetardedPath, 4>, kRotorStretch> paths;
  const std::array<RotorLane, 4> lanes = rotary_lanes(unit);
  constexpr std::size_t kGroup = 4;
  std::size_t f = 0;
  for (; f + kGroup <= count; f += kGroup) {
    rotor_retarded_frames<kGroup>(lanes, frame.distance, frame.frames_per_metre, &paths[f],
                                  count - 1 - f);
  }
  for (; f < count; ++f) {
    rotor_retarded_frames<1>(lanes, frame.distance, frame.frames_per_metre, &paths[f],
                             count - 1 - f);
  }
  std::array<std::array<RotaryTap, 4>, kRotorStretch> taps;
  for (std::size_t f = 0; f < count; ++f) rotary_taps(unit, frame, paths[f], taps[f]);
  const double mix = unit.values[kMix];
  const auto m = static_cast<float>(mix);
  for (std::size_t f = 0; f < count; ++f) {
    const float left = x[2 * f];
    const float right = x[2 * f + 1];
    const float wet_left = rotary_channel_tapped(unit, 0, left, taps[f].data());
    const float wet_right = rotary_channel_tapped(unit, 1, right, taps[f].data() + 2);
    if (mix == 0) continue;
    x[2 * f] = left * (1 - m) + wet_left * m;
    x[2 * f + 1] = right * (1 - m) + wet_right * m;
  }
}

}  // namespace

std::array<float, 2> rotary_speaker_process(RotarySpeaker& unit, float left, float right) noexcept {
  return rotary_frame(unit, left, right, nullptr, nullptr, false);
}

void rotary_speaker_process_block(RotarySpeaker& unit, float* interleaved,
                                  std::size_t frames) noexcept {
  std::array<RotorTrig, kRotorStretch> drum;
  std::array<RotorTrig, kRotorStretch> horn;
  const math::MathIsa isa = unit_math_isa();
  const double rate = unit.rate;
  for (std::size_t at = 0; at < frames; at += kRotorStretch) {
    const std::size_t count = std::min(kRotorStretch, frames - at);
    rotor_take_trig(unit.drum, rate, drum.data(), count, isa);
    rotor_take_trig(unit.horn, rate, horn.data(), count, isa);
    const RotaryFrame frame = rotary_frame_settings(unit);
    if (rotary_stretch_fits(unit, frame, count)) {
      rotary_stretch(unit, interleaved + 2 * at, count, drum.data(), horn.data(), frame);
      continue;
    }
    for (std::size_t f = 0; f < count; ++f) {
      float* x = interleaved + 2 * (at + f);
      const std::array<float, 2> y = rotary_frame(unit, x[0], x[1], &drum[f], &horn[f], true);
      x[0] = y[0];
      x[1] = y[1];
    }
  }
}

void rotary_speaker_reset(RotarySpeaker& unit) noexcept {
  for (RotaryChannel& channel : unit.channels) {
    two_band_split_clear(channel.split);
    channel.cabinet = 0;
    history_line_clear(channel.low);
    history_line_clear(channel.high);
  }
  rotor_reset(unit.drum);
  rotor_reset(unit.horn);
}

bool rotary_speaker_is_silent(const RotarySpeaker& unit) noexcept {
  for (const RotaryChannel& channel : unit.channels) {
    if (!two_band_split_is_clear(channel.split) || channel.cabinet != 0 ||
        channel.low.non_zero != 0 || channel.high.non_zero != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace veltrane::fx
