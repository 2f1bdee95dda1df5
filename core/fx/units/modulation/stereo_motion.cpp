/*
 * Turns a running phase into a gain for each channel of a stereo signal and blends the result with
 * the dry input. Frame by frame, the phase is warped into an angle, its cosine is shaped, and the
 * shaped value becomes either two tremolo gains or a pan position. The block path does the same
 * over short stretches, so that the cosines are taken together, and gives tremolo its own SSE2
 * loop. The phase is the only state that processing changes, so frame and block calls can be mixed
 * on one unit.
 */
#include "core/fx/units/modulation/stereo_motion.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {

namespace {

// The phase's step per frame.
double motion_increment(const StereoMotion& unit, double tempo) noexcept {
  const auto& v = unit.values;
  // A nonzero cycle length in beats overrides the free rate: tempo 120 with 4 beats gives 120 / 60
  // / 4 = 0.5 Hz. Zero must be tested first because it would be the divisor, and the clamp bounds
  // the locked rate only.
  const double rate = v[6] != 0 ? std::clamp(tempo / 60.0 / v[6], 0.02, 30.0) : v[0];
  return rate / static_cast<double>(unit.sample_rate);
}

// This frame's phase; the unit's moves on to the next frame.
double motion_step(StereoMotion& unit, double increment) noexcept {
  const double phase = unit.phase;
  unit.phase += increment;
  // One subtraction is enough only while the increment is at most 1 cycle per frame.
  if (unit.phase >= 1) unit.phase -= 1;
  return phase;
}

double motion_advance(StereoMotion& unit, double tempo) noexcept {
  return motion_step(unit, motion_increment(unit, tempo));
}

// The right channel's phase of the tremolo, its offset in cycles given.
double motion_shifted_by(double phase, double offset) noexcept {
  double shifted = phase + offset;
  // The floor wraps offsets of either sign: 0.9 + 0.25 becomes 0.15, and 0.1 - 0.25 becomes 0.85.
  shifted -= std::floor(shifted);
  return shifted;
}

double motion_shifted(const StereoMotion& unit, double phase) noexcept {
  // Tremolo reads this value in degrees, so 180 is half a cycle; auto-pan reads the same slot as
  // its pan centre.
  return motion_shifted_by(phase, unit.values[4] / 360.0);
}

// One frame from the cosines of its angles (the right one read by the
// tremolo only).
std::array<float, 2> motion_frame(const StereoMotion& unit, float left, float right,
                                  double cos_left, double cos_right) noexcept {
  const auto& v = unit.values;
  const double w = motion_waveform_shape(cos_left, v[2]);
  float gain_left;
  float gain_right;
  if (unit.mode == StereoMotionMode::Tremolo) {
    const double w_right = motion_waveform_shape(cos_right, v[2]);
    // The gain peaks at 1 and dips to 1 - depth: with depth 0.8, w = 1 gives 1 and w = -1 gives
    // 0.2.
    gain_left = static_cast<float>(1 + (w - 1) * v[1] / 2);
    gain_right = static_cast<float>(1 + (w_right - 1) * v[1] / 2);
  } else {
    // The clamp keeps both square roots below real when centre plus swing passes an edge. The
    // squared gains add up to 2, so a centred pan leaves both channels at 1.
    const double pan = std::clamp(v[4] + v[1] * w, -1.0, 1.0);
    gain_left = static_cast<float>(std::sqrt(1 - pan));
    gain_right = static_cast<float>(std::sqrt(1 + pan));
  }
  const auto mix = static_cast<float>(v[5]);
  // Returning early also keeps an infinite sample from turning into NaN through a product by zero.
  if (mix == 0) return {left, right};
  return {left * (1 - mix) + left * gain_left * mix, right * (1 - mix) + right * gain_right * mix};
}

// The tremolo's frames with both channels' arithmetic side by side in SSE2
// lanes, in `motion_frame`'s order.
void motion_tremolo_frames(const StereoMotion& unit, float* interleaved, const double* cos_left,
                           const double* cos_right, std::size_t frames) noexcept {
  const auto& v = unit.values;
  const auto mix = static_cast<float>(v[5]);
  // The caller has already moved the phase on, so the motion keeps time while the mix is zero.
  if (mix == 0) return;
  const __m128d shape = _mm_set1_pd(v[2]);
  const __m128d depth = _mm_set1_pd(v[1]);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d six = _mm_set1_pd(6.0);
  const __m128d seven = _mm_set1_pd(7.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128 dry = _mm_set1_ps(1 - mix);
  const __m128 wet = _mm_set1_ps(mix);
  for (std::size_t f = 0; f < frames; ++f) {
    // The high lane comes first in this call, so left sits in the low lane, matching the
    // interleaved samples.
    const __m128d c = _mm_set_pd(cos_right[f], cos_left[f]);
    // Clearing the sign bit gives the absolute value of the cosine.
    const __m128d bend =
        _mm_div_pd(_mm_mul_pd(seven, c), _mm_add_pd(_mm_mul_pd(six, _mm_andnot_pd(sign, c)), one));
    const __m128d w = _mm_add_pd(c, _mm_mul_pd(shape, _mm_sub_pd(bend, c)));
    // Halving is exact, so a product by 0.5 is the quotient by 2.
    const __m128d gain = _mm_add_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(w, one), depth), half));
    float* x = interleaved + 2 * f;
    // Loads one left and right pair as eight bytes; the upper two float lanes are zero and are
    // never stored.
    const __m128 in = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x)));
    const __m128 out =
        _mm_add_ps(_mm_mul_ps(in, dry), _mm_mul_ps(_mm_mul_ps(in, _mm_cvtpd_ps(gain)), wet));
    _mm_store_sd(reinterpret_cast<double*>(x), _mm_castps_pd(out));
  }
}

}  // namespace

// The peak lies at x = 0 and the trough at x = symmetry: with both at 0.25, the angle is half a
// turn and its cosine -1.
double motion_waveform(double x, double symmetry, double shape) noexcept {
  return motion_waveform_shape(math::cos(motion_waveform_angle(x, symmetry)), shape);
}

StereoMotion stereo_motion_new(float sample_rate, StereoMotionMode mode,
                               std::span<const double> values) {
  base::ensure(values.size() == kStereoMotionValueCount, "stereo motion descriptor shape");
  StereoMotion unit;
  unit.sample_rate = sample_rate;
  unit.mode = mode;
  std::copy(values.begin(), values.end(), unit.values.begin());
  return unit;
}

void stereo_motion_set_values(StereoMotion& unit, std::span<const double> values) noexcept {
  // A wrong count leaves the old values in force. The phase is kept either way, so a change
  // mid-cycle doesn't restart the motion.
  if (values.size() != kStereoMotionValueCount) return;
  std::copy(values.begin(), values.end(), unit.values.begin());
}

std::array<float, 2> stereo_motion_process(StereoMotion& unit, float left, float right,
                                           double tempo) noexcept {
  const double phase = motion_advance(unit, tempo);
  const double symmetry = unit.values[3];
  const double cos_left = math::cos(motion_waveform_angle(phase, symmetry));
  const double cos_right =
      unit.mode == StereoMotionMode::Tremolo
          ? math::cos(motion_waveform_angle(motion_shifted(unit, phase), symmetry))
          : 0.0;
  return motion_frame(unit, left, right, cos_left, cos_right);
}

void stereo_motion_process_block(StereoMotion& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept {
  // A stretch of frames' angles first, then their cosines in the
  // processor's vector form.
  constexpr std::size_t kStretch = 64;
  std::array<double, 2 * kStretch> angles;
  const bool tremolo = unit.mode == StereoMotionMode::Tremolo;
  const double symmetry = unit.values[3];
  const math::MathIsa isa = unit_math_isa();
  // Neither the rate nor the right channel's offset moves within a block.
  const double increment = motion_increment(unit, tempo);
  const double offset = unit.values[4] / 360.0;
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    if (tremolo) {
      for (std::size_t i = 0; i < count; ++i) {
        const double phase = motion_step(unit, increment);
        // Right angles follow the left ones at `count`, not at the stretch size, so a short last
        // stretch stays contiguous: 100 frames run as 64 and then 36, with the right angles from
        // index 36.
        angles[i] = motion_waveform_angle(phase, symmetry);
        angles[count + i] = motion_waveform_angle(motion_shifted_by(phase, offset), symmetry);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        angles[i] = motion_waveform_angle(motion_step(unit, increment), symmetry);
      }
    }
    // The cosines overwrite the angles in place, so from here on `angles` holds cosines.
    const std::span<double> cosines(angles.data(), tremolo ? 2 * count : count);
    // Angles all within a turn take the shorter form, with the same bits.
    bool within_turn = true;
    // A single angle outside the range, or a NaN, which fails both comparisons, sends the whole
    // stretch to the general form.
    for (const double angle : cosines) within_turn &= angle >= 0 && angle <= 7;
    if (within_turn) {
      math::cos_in_turn_block(isa, cosines, cosines);
    } else {
      math::cos_block(isa, cosines, cosines);
    }
    if (tremolo) {
      motion_tremolo_frames(unit, interleaved + 2 * at, angles.data(), angles.data() + count,
                            count);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      float* x = interleaved + 2 * (at + i);
      const std::array<float, 2> y = motion_frame(unit, x[0], x[1], angles[i], 0.0);
      x[0] = y[0];
      x[1] = y[1];
    }
  }
}

void stereo_motion_reset(StereoMotion& unit) noexcept { unit.phase = 0; }

}  // namespace veltrane::fx
