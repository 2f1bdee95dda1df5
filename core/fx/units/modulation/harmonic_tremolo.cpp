#include "core/fx/units/modulation/harmonic_tremolo.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/modulation/harmonic_tremolo_lanes.hpp"
#include "core/fx/units/modulation/stereo_motion.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {

namespace {

constexpr double kTremoloPi = 3.141592653589793;
constexpr double kTremoloTiny = 1e-25;

double tremolo_flush(double x) noexcept { return std::fabs(x) < kTremoloTiny ? 0.0 : x; }

double time_factor(double ms, double rate) noexcept { return math::exp(-1000.0 / (ms * rate)); }

void set_fixed_coefficients(HarmonicTremolo& unit) noexcept {
  unit.peak_decay = time_factor(7, unit.sample_rate);
  unit.envelope_coefficient = 1 - time_factor(29, unit.sample_rate);
}

}  // namespace

HarmonicTremolo harmonic_tremolo_new(double sample_rate, std::span<const double> values,
                                     double division_beats) {
  base::ensure(values.size() == kHarmonicTremoloValueCount, "harmonic tremolo descriptor shape");
  HarmonicTremolo unit;
  unit.sample_rate = sample_rate;
  set_fixed_coefficients(unit);
  unit.applied.fill(std::numeric_limits<double>::quiet_NaN());
  harmonic_tremolo_update(unit, values, division_beats);
  return unit;
}

void harmonic_tremolo_update(HarmonicTremolo& unit, std::span<const double> values,
                             double division_beats) noexcept {
  if (values.size() != kHarmonicTremoloValueCount) return;
  unit.division_beats = division_beats;
  const auto changed = [&](std::size_t i) { return !(values[i] == unit.applied[i]); };
  bool any = false;
  for (std::size_t i = 0; i < kHarmonicTremoloValueCount; ++i) any = any || changed(i);
  if (!any) return;
  const double rate = unit.sample_rate;
  if (changed(7)) {
    const double ms = values[7];
    unit.optical_attack = ms == 0 ? 1 : 1 - time_factor(ms, rate);
    unit.optical_release = ms == 0 ? 1 : 1 - time_factor(2.35 * ms, rate);
  }
  if (changed(10)) {
    const double t = math::tan(kTremoloPi * values[10] / rate);
    unit.crossover = t / (1 + t);
  }
  if (changed(11) || changed(12) || changed(13)) {
    unit.low_gain = math::pow(10.0, (values[11] + values[13]) / 20.0);
    unit.high_gain = math::pow(10.0, (values[12] + values[13]) / 20.0);
  }
  if (changed(15)) unit.pick_floor = math::pow(10.0, values[15] / 20.0);
  if (changed(16)) unit.recovery = time_factor(values[16], rate);
  std::copy(values.begin(), values.end(), unit.applied.begin());
}

namespace {

// The phase's step per frame.
double tremolo_increment(const HarmonicTremolo& unit, double tempo) noexcept {
  const double b = unit.division_beats;
  const double rate_hz = b > 0 ? std::clamp(tempo, 20.0, 480.0) / (60.0 * b) : unit.applied[0];
  return rate_hz / unit.sample_rate;
}

// This frame's phase; the unit's moves on to the next frame.
double tremolo_step(HarmonicTremolo& unit, double increment) noexcept {
  const double p = unit.phase;
  unit.phase += increment;
  unit.phase -= std::floor(unit.phase);
  return p;
}

double tremolo_advance(HarmonicTremolo& unit, double tempo) noexcept {
  return tremolo_step(unit, tremolo_increment(unit, tempo));
}

// The band and stereo offsets in cycles.
struct TremoloOffsets {
  double band;
  double stereo;
};

TremoloOffsets tremolo_offsets(const HarmonicTremolo& unit) noexcept {
  return {unit.applied[8] / 360.0, unit.applied[9] / 360.0};
}

// The cosine arguments of the four LFOs (left low, left high, right low,
// right high) at phase p.
void tremolo_angles_at(const HarmonicTremolo& unit, const TremoloOffsets& o, double p,
                       double* angles) noexcept {
  const std::array<double, 4> offsets = {p, p + o.band, p + o.stereo, p + o.band + o.stereo};
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = offsets[i] - std::floor(offsets[i]);
    angles[i] = motion_waveform_angle(x, unit.applied[6]);
  }
}

// floor(x) per lane for |x| < 2^31: truncation, one less where that rounded
// up, and the sign of x kept for a zero.
__m128d tremolo_floor(__m128d x) noexcept {
  const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
  const __m128d above = _mm_cmpgt_pd(truncated, x);
  const __m128d lowered = _mm_sub_pd(truncated, _mm_and_pd(above, _mm_set1_pd(1.0)));
  return _mm_or_pd(lowered, _mm_and_pd(x, _mm_set1_pd(-0.0)));
}

// 1/d when d is a power of two whose reciprocal is a normal number, else 0:
// then a quotient by d is the product by 1/d, the same real number rounded
// once.
double tremolo_exact_reciprocal(double d) noexcept {
  if (!(d > 0) || !std::isnormal(d)) return 0;
  int exponent = 0;
  if (std::frexp(d, &exponent) != 0.5) return 0;
  const double r = 1 / d;
  return std::isnormal(r) ? r : 0;
}

// `tremolo_angles_at` two LFOs a step in SSE2 lanes, each lane in
// `motion_waveform_angle`'s order; for phases and offsets below 2^30. LFO k's
// angle goes to angles[k * stride]. With kReciprocal, the symmetry and its
// rest are powers of two and their quotients are products by their exact
// reciprocals (`inverse_s`, `inverse_rest`).
template <bool kReciprocal>
void tremolo_angles_lanes(const HarmonicTremolo& unit, const TremoloOffsets& o, double p,
                          double* angles, std::size_t stride, double inverse_s = 0,
                          double inverse_rest = 0) noexcept {
  const double symmetry = unit.applied[6];
  const __m128d s = _mm_set1_pd(symmetry);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d rest = _mm_set1_pd(1 - symmetry);
  const __m128d two_pi = _mm_set1_pd(6.283185307179586);
  const __m128d pairs[2] = {_mm_set_pd(p + o.band, p),
                            _mm_set_pd(p + o.band + o.stereo, p + o.stereo)};
  for (std::size_t i = 0; i < 2; ++i) {
    const __m128d x = _mm_sub_pd(pairs[i], tremolo_floor(pairs[i]));
    __m128d rising;
    __m128d falling;
    if constexpr (kReciprocal) {
      rising = _mm_mul_pd(_mm_mul_pd(half, x), _mm_set1_pd(inverse_s));
      falling = _mm_add_pd(
          half, _mm_mul_pd(_mm_mul_pd(half, _mm_sub_pd(x, s)), _mm_set1_pd(inverse_rest)));
    } else {
      rising = _mm_div_pd(_mm_mul_pd(half, x), s);
      falling = _mm_add_pd(half, _mm_div_pd(_mm_mul_pd(half, _mm_sub_pd(x, s)), rest));
    }
    const __m128d first = _mm_cmplt_pd(x, s);
    const __m128d u = _mm_or_pd(_mm_and_pd(first, rising), _mm_andnot_pd(first, falling));
    const __m128d angle = _mm_mul_pd(two_pi, u);
    _mm_store_sd(angles + 2 * i * stride, angle);
    _mm_storeh_pd(angles + (2 * i + 1) * stride, angle);
  }
}

void tremolo_angles(const HarmonicTremolo& unit, double p, double* angles) noexcept {
  tremolo_angles_at(unit, tremolo_offsets(unit), p, angles);
}

// One frame from the four LFOs' cosines.
[[gnu::always_inline]] inline std::array<float, 2> tremolo_frame(HarmonicTremolo& unit, float left,
                                                                 float right,
                                                                 const double* cosines) noexcept {
  const auto& v = unit.applied;
  const bool direct = !unit.started || (unit.optical_attack == 1 && unit.optical_release == 1);
  // The four LFOs two at a time in SSE2 lanes, each lane in
  // `motion_waveform_shape`'s order, then the optical smoothing.
  const __m128d shape = _mm_set1_pd(v[5]);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d six = _mm_set1_pd(6.0);
  const __m128d seven = _mm_set1_pd(7.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d release = _mm_set1_pd(unit.optical_release);
  const __m128d attack = _mm_set1_pd(unit.optical_attack);
  for (std::size_t i = 0; i < 4; i += 2) {
    const __m128d c = _mm_loadu_pd(cosines + i);
    const __m128d bend =
        _mm_div_pd(_mm_mul_pd(seven, c), _mm_add_pd(_mm_mul_pd(six, _mm_andnot_pd(sign, c)), one));
    const __m128d w = _mm_add_pd(c, _mm_mul_pd(shape, _mm_sub_pd(bend, c)));
    if (direct) {
      _mm_storeu_pd(unit.lfo.data() + i, w);
      continue;
    }
    const __m128d smoothed = _mm_loadu_pd(unit.lfo.data() + i);
    const __m128d falling = _mm_cmplt_pd(w, smoothed);
    const __m128d factor = _mm_or_pd(_mm_and_pd(falling, release), _mm_andnot_pd(falling, attack));
    _mm_storeu_pd(unit.lfo.data() + i,
                  _mm_add_pd(smoothed, _mm_mul_pd(_mm_sub_pd(w, smoothed), factor)));
  }
  unit.started = true;

  const double level =
      std::max(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
  unit.peak = tremolo_flush(std::max(unit.peak * unit.peak_decay, level));
  unit.envelope =
      tremolo_flush(unit.envelope + (unit.peak - unit.envelope) * unit.envelope_coefficient);
  const double floor = unit.pick_floor;
  const double onset = std::clamp(
      2 * std::max(unit.peak - 1.28 * unit.envelope - floor, 0.0) / (unit.peak + floor), 0.0, 1.0);
  unit.protection = tremolo_flush(std::max(unit.protection * unit.recovery, onset));
  const double depth_factor = 1 - v[14] * unit.protection;

  // Both channels as SSE2 lanes, each lane in the order of the steps
  // x - s, the crossover's low band, its flushed state, then the bands'
  // modulation and the mix. Halving is exact, so a product by 0.5 is the
  // quotient by 2.
  const __m128d x = _mm_set_pd(static_cast<double>(right), static_cast<double>(left));
  const __m128d s = _mm_loadu_pd(unit.crossover_state.data());
  const __m128d step = _mm_mul_pd(_mm_sub_pd(x, s), _mm_set1_pd(unit.crossover));
  const __m128d low = _mm_add_pd(s, step);
  const __m128d next = _mm_add_pd(low, step);
  const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(sign, next), _mm_set1_pd(kTremoloTiny));
  _mm_storeu_pd(unit.crossover_state.data(), _mm_andnot_pd(tiny, next));
  // The crossover runs dry as wet: a mix that moves on from 0 finds it.
  if (v[3] == 0) return {left, right};
  const __m128d lfo_left = _mm_loadu_pd(unit.lfo.data());
  const __m128d lfo_right = _mm_loadu_pd(unit.lfo.data() + 2);
  const __m128d factor = _mm_set1_pd(depth_factor);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d m_low = _mm_sub_pd(
      one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, _mm_unpacklo_pd(lfo_left, lfo_right)),
                                            _mm_set1_pd(v[1])),
                                 factor),
                      half));
  const __m128d m_high = _mm_sub_pd(
      one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, _mm_unpackhi_pd(lfo_left, lfo_right)),
                                            _mm_set1_pd(v[2])),
                                 factor),
                      half));
  const __m128d wet =
      _mm_add_pd(_mm_mul_pd(_mm_mul_pd(low, _mm_set1_pd(unit.low_gain)), m_low),
                 _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(x, low), _mm_set1_pd(unit.high_gain)), m_high));
  const __m128d y = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(v[3]), _mm_sub_pd(wet, x)));
  alignas(16) std::array<float, 4> narrowed;
  _mm_store_ps(narrowed.data(), _mm_cvtpd_ps(y));
  return {narrowed[0], narrowed[1]};
}

// `tremolo_frame` over a stretch of frames from their LFOs' cosines (four a
// frame), with the unit's state held in locals across the frames, each
// frame's operations as `tremolo_frame` takes them.
void tremolo_stretch(HarmonicTremolo& unit, float* io, std::size_t count,
                     const double* cosines) noexcept {
  const auto& v = unit.applied;
  const bool smoothing = !(unit.optical_attack == 1 && unit.optical_release == 1);
  bool started = unit.started;
  const __m128d shape = _mm_set1_pd(v[5]);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d six = _mm_set1_pd(6.0);
  const __m128d seven = _mm_set1_pd(7.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d release = _mm_set1_pd(unit.optical_release);
  const __m128d attack = _mm_set1_pd(unit.optical_attack);
  const __m128d crossover = _mm_set1_pd(unit.crossover);
  const __m128d tiny_level = _mm_set1_pd(kTremoloTiny);
  const __m128d low_depth = _mm_set1_pd(v[1]);
  const __m128d high_depth = _mm_set1_pd(v[2]);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low_gain = _mm_set1_pd(unit.low_gain);
  const __m128d high_gain = _mm_set1_pd(unit.high_gain);
  const __m128d mix = _mm_set1_pd(v[3]);
  const bool dry = v[3] == 0;
  const double peak_decay = unit.peak_decay;
  const double envelope_coefficient = unit.envelope_coefficient;
  const double floor = unit.pick_floor;
  const double recovery = unit.recovery;
  const double protection_depth = v[14];
  __m128d lfo[2] = {_mm_loadu_pd(unit.lfo.data()), _mm_loadu_pd(unit.lfo.data() + 2)};
  __m128d s = _mm_loadu_pd(unit.crossover_state.data());
  double peak = unit.peak;
  double envelope = unit.envelope;
  double protection = unit.protection;
  for (std::size_t f = 0; f < count; ++f) {
    const bool direct = !started || !smoothing;
    for (std::size_t i = 0; i < 2; ++i) {
      const __m128d c = _mm_loadu_pd(cosines + 4 * f + 2 * i);
      const __m128d bend = _mm_div_pd(_mm_mul_pd(seven, c),
                                      _mm_add_pd(_mm_mul_pd(six, _mm_andnot_pd(sign, c)), one));
      const __m128d w = _mm_add_pd(c, _mm_mul_pd(shape, _mm_sub_pd(bend, c)));
      if (direct) {
        lfo[i] = w;
        continue;
      }
      const __m128d falling = _mm_cmplt_pd(w, lfo[i]);
      const __m128d factor =
          _mm_or_pd(_mm_and_pd(falling, release), _mm_andnot_pd(falling, attack));
      lfo[i] = _mm_add_pd(lfo[i], _mm_mul_pd(_mm_sub_pd(w, lfo[i]), factor));
    }
    started = true;
    const float left = io[2 * f];
    const float right = io[2 * f + 1];
    const double level =
        std::max(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
    peak = tremolo_flush(std::max(peak * peak_decay, level));
    envelope = tremolo_flush(envelope + (peak - envelope) * envelope_coefficient);
    const double onset =
        std::clamp(2 * std::max(peak - 1.28 * envelope - floor, 0.0) / (peak + floor), 0.0, 1.0);
    protection = tremolo_flush(std::max(protection * recovery, onset));
    const double depth_factor = 1 - protection_depth * protection;

    const __m128d x = _mm_set_pd(static_cast<double>(right), static_cast<double>(left));
    const __m128d step = _mm_mul_pd(_mm_sub_pd(x, s), crossover);
    const __m128d low = _mm_add_pd(s, step);
    const __m128d next = _mm_add_pd(low, step);
    const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(sign, next), tiny_level);
    s = _mm_andnot_pd(tiny, next);
    if (dry) continue;
    const __m128d factor = _mm_set1_pd(depth_factor);
    const __m128d m_low = _mm_sub_pd(
        one, _mm_mul_pd(
                 _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, _mm_unpacklo_pd(lfo[0], lfo[1])), low_depth),
                            factor),
                 half));
    const __m128d m_high = _mm_sub_pd(
        one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, _mm_unpackhi_pd(lfo[0], lfo[1])),
                                              high_depth),
                                   factor),
                        half));
    const __m128d wet = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(low, low_gain), m_low),
                                   _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(x, low), high_gain), m_high));
    const __m128d y = _mm_add_pd(x, _mm_mul_pd(mix, _mm_sub_pd(wet, x)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(io + 2 * f), _mm_castps_si128(_mm_cvtpd_ps(y)));
  }
  unit.started = started;
  _mm_storeu_pd(unit.lfo.data(), lfo[0]);
  _mm_storeu_pd(unit.lfo.data() + 2, lfo[1]);
  _mm_storeu_pd(unit.crossover_state.data(), s);
  unit.peak = peak;
  unit.envelope = envelope;
  unit.protection = protection;
}

}  // namespace

std::array<float, 2> harmonic_tremolo_process(HarmonicTremolo& unit, float left, float right,
                                              double tempo) noexcept {
  std::array<double, 4> angles;
  tremolo_angles(unit, tremolo_advance(unit, tempo), angles.data());
  for (double& angle : angles) angle = math::cos(angle);
  return tremolo_frame(unit, left, right, angles.data());
}

void harmonic_tremolo_process_block(HarmonicTremolo& unit, float* interleaved, std::size_t frames,
                                    double tempo) noexcept {
  // A stretch of frames' angles first, each LFO's side by side, then their
  // cosines in the processor's vector form: an LFO's neighbouring angles
  // mostly share a quadrant, which its vector forms take faster.
  constexpr std::size_t kStretch = kHarmonicTremoloStretch;
  std::array<double, 4 * kStretch> angles;
  std::array<double, 4 * kStretch> cosines;
  const math::MathIsa isa = unit_math_isa();
  // Neither the rate nor the offsets move within a block.
  const double increment = tremolo_increment(unit, tempo);
  const TremoloOffsets offsets = tremolo_offsets(unit);
  // The phase stays in [0, 1); the lanes' floor holds below 2^31.
  const bool lanes = std::fabs(offsets.band) < 0x1p30 && std::fabs(offsets.stereo) < 0x1p30 &&
                     unit.phase >= 0 && unit.phase < 1 && increment >= 0 && increment < 1;
  // A symmetry of one half (the default) divides by powers of two.
  const double inverse_s = tremolo_exact_reciprocal(unit.applied[6]);
  const double inverse_rest = tremolo_exact_reciprocal(1 - unit.applied[6]);
  const bool reciprocal = inverse_s != 0 && inverse_rest != 0;
  if (lanes && cpu::active_vector_level() >= cpu::VectorLevel::Avx2) {
    // Each stretch's phases first, then its LFOs' angles, cosines and shapes
    // four frames a step, and its frames, in AVX2 registers.
    const HarmonicTremoloWave wave{offsets.band,    offsets.stereo, unit.applied[6],
                                   unit.applied[5], inverse_s,      inverse_rest};
    harmonic_tremolo_block_avx2(unit, interleaved, frames, increment, wave);
    return;
  }
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    for (std::size_t i = 0; i < count; ++i) {
      // With the phase in [0, 1) and the step too, the floor of their sum
      // is 0 below 1 and 1 from there.
      double p;
      if (lanes) {
        p = unit.phase;
        unit.phase += increment;
        if (unit.phase >= 1) unit.phase -= 1;
      } else {
        p = tremolo_step(unit, increment);
      }
      if (lanes && reciprocal) {
        tremolo_angles_lanes<true>(unit, offsets, p, angles.data() + i, kStretch, inverse_s,
                                   inverse_rest);
      } else if (lanes) {
        tremolo_angles_lanes<false>(unit, offsets, p, angles.data() + i, kStretch);
      } else {
        std::array<double, 4> at_frame;
        tremolo_angles_at(unit, offsets, p, at_frame.data());
        for (std::size_t k = 0; k < 4; ++k) angles[k * kStretch + i] = at_frame[k];
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const std::span<double> lfo(angles.data() + k * kStretch, count);
      math::cos_block(isa, lfo, lfo);
    }
    // Back to the frames' order, four LFOs a frame.
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < 4; ++k) cosines[4 * i + k] = angles[k * kStretch + i];
    }
    tremolo_stretch(unit, interleaved + 2 * at, count, cosines.data());
  }
}

void harmonic_tremolo_reset(HarmonicTremolo& unit) noexcept {
  unit.phase = 0;
  unit.lfo = {};
  unit.crossover_state = {};
  unit.peak = 0;
  unit.envelope = 0;
  unit.protection = 0;
  set_fixed_coefficients(unit);
  unit.started = false;
}

bool harmonic_tremolo_is_silent(const HarmonicTremolo& unit) noexcept {
  return unit.crossover_state[0] == 0 && unit.crossover_state[1] == 0;
}

}  // namespace veltrane::fx
