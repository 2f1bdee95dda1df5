/*
 * Widens or narrows a stereo signal by scaling its side part, after an optional bass-removing
 * filter and a shelf have acted on it. Settings are clamped into range, and an update turns the
 * changed ones into coefficients, gains or ramp targets. For each frame the ramps advance, then a
 * single-precision shortcut or the double-precision chain makes the output. The block routine
 * takes the shortcut four frames at a time and must match the frame routine exactly. Creation sets
 * the filter damping before the first update, because the coefficients depend on it.
 */
#include "core/fx/units/width/stereo_width.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr double kButterworth2 = 1.4142135623730951;
// 2 cos(pi/8) and 2 cos(3 pi/8): two second-order sections in series with these dampings and one
// cutoff form a fourth-order Butterworth response.
constexpr double kButterworth4First = 1.8477590650225735;
constexpr double kButterworth4Second = 0.7653668647301795;
constexpr double kSmallestNormal = 1.1754943508222875e-38;
constexpr double kFloatMax = 3.4028234663852886e38;

double value_or(std::span<const double> values, std::size_t i, double fallback) {
  return i < values.size() && std::isfinite(values[i]) ? values[i] : fallback;
}

// Tiny trims are exactly neutral so the unit can take its single-precision path.
double trim(double db, double low, double high) {
  return std::abs(db) < 1e-9 ? 0.0 : std::clamp(db, low, high);
}

// Needs section.k already set; g is the prewarped cutoff, tan(pi f / rate). The states stay
// untouched, so a running filter can be retuned. With g = 1 and k = sqrt 2 all three coefficients
// come to about 0.293.
void design(WidthFilterSection& section, double g) {
  section.a1 = 1.0 / (1.0 + g * (g + section.k));
  section.a2 = g * section.a1;
  section.a3 = g * section.a2;
}

struct SectionOutput {
  double t1;
  double t2;
  double high_pass;
};

double flush(double x) { return std::abs(x) < kSmallestNormal ? 0.0 : x; }

// One trapezoidal state-variable step: t1 is the band-pass, t2 the low-pass, and the high-pass is
// what remains of x. Both outputs are computed before either state moves, since each reads the old
// states.
SectionOutput run(WidthFilterSection& s, double x) {
  const double t3 = x - s.s2;
  const double t1 = s.a1 * s.s1 + s.a2 * t3;
  const double t2 = s.s2 + s.a2 * s.s1 + s.a3 * t3;
  s.s1 = flush(2 * t1 - s.s1);
  s.s2 = flush(2 * t2 - s.s2);
  return {t1, t2, x - s.k * t1 - t2};
}

void restart(LinearRamp& ramp, double target, std::uint32_t frames) {
  ramp.target = target;
  ramp.frames_left = frames;
  if (frames == 0) ramp.current = target;
}

// Divides the remaining distance by the remaining frames: 0 to 1 in 4 frames gives 0.25, 0.5,
// 0.75, 1. The last frame assigns the target instead of adding, so later tests against exactly 0
// or 1 hold.
double step(LinearRamp& ramp) {
  if (ramp.frames_left == 1) {
    ramp.current = ramp.target;
    ramp.frames_left = 0;
  } else if (ramp.frames_left > 1) {
    ramp.current += (ramp.target - ramp.current) / ramp.frames_left;
    --ramp.frames_left;
  }
  return ramp.current;
}

void settle(LinearRamp& ramp) {
  ramp.current = ramp.target;
  ramp.frames_left = 0;
}

void zero(WidthFilterSection& s) { s.s1 = s.s2 = 0; }

bool changed(double a, double b) { return !(a == b); }

}  // namespace

StereoWidthSettings stereo_width_resolve_settings(float sample_rate,
                                                  std::span<const double> values) noexcept {
  StereoWidthSettings s;
  s.width = std::clamp(value_or(values, 0, 1), 0.0, 2.0);
  const double bass = value_or(values, 1, 0);
  s.bass_hz = bass < 1e-6 ? 0.0 : std::clamp(bass, 0.25, 600.0);
  s.bass_slope = std::clamp(std::round(value_or(values, 2, 0)), 0.0, 1.0);
  s.mid_trim_db = trim(value_or(values, 3, 0), -24, 12);
  // The upper bound is 3600 Hz at a rate of 8000 and 12000 Hz at 48000. The rate must keep it at
  // or above 500, as std::clamp requires.
  s.shelf_hz = std::clamp(value_or(values, 4, 3500), 500.0, std::min(0.45 * sample_rate, 12000.0));
  s.shelf_db = trim(value_or(values, 5, 0), -12, 12);
  const double monitor = std::clamp(std::round(value_or(values, 6, 0)), 0.0, 2.0);
  s.normal_weight = monitor == 0 ? 1 : 0;
  s.side_solo_weight = monitor == 2 ? 1 : 0;
  s.output_trim_db = trim(value_or(values, 7, 0), -24, 12);
  return s;
}

StereoWidthUnit stereo_width_new(float sample_rate, std::span<const double> values) noexcept {
  StereoWidthUnit unit;
  const double rate =
      std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0;
  unit.sample_rate = static_cast<float>(rate);
  const double defaults[kStereoWidthParameterCount] = {1, 0, 0, 0, 3500, 0, 0, 0};
  unit.settings = stereo_width_resolve_settings(unit.sample_rate, defaults);
  unit.ramp_frames =
      static_cast<std::uint32_t>(std::clamp(std::round(rate * 0.008), 0.0, 4294967295.0));
  unit.bass[0].k = kButterworth2;
  unit.bass[1].k = kButterworth4First;
  unit.bass[2].k = kButterworth4Second;
  unit.shelf.k = kButterworth2;
  unit.normal_weight = {1, 1, 0};
  stereo_width_update(unit, values);
  for (WidthFilterSection& s : unit.bass) zero(s);
  zero(unit.shelf);
  // The update may have started ramps; settling them makes a new unit begin at its requested
  // settings instead of fading in from neutral.
  settle(unit.bass_amount);
  settle(unit.bass_slope);
  settle(unit.normal_weight);
  settle(unit.side_solo_weight);
  return unit;
}

void stereo_width_update(StereoWidthUnit& unit, std::span<const double> values) noexcept {
  const StereoWidthSettings next = stereo_width_resolve_settings(unit.sample_rate, values);
  // A reference into the unit, not a copy: unit.settings has to be overwritten last, or the
  // comparisons would find no difference.
  const StereoWidthSettings& last = unit.settings;
  const double rate = unit.sample_rate;
  if (changed(next.width, last.width)) {
    unit.width = static_cast<float>(std::clamp(next.width, 0.0, 2.0));
  }
  if (changed(next.bass_hz, last.bass_hz)) {
    // Turning the bass filter off keeps the old coefficients, so the sections go on filtering
    // while the amount fades to 0.
    double amount = 0;
    if (next.bass_hz > 0) {
      const double g = math::tan(std::numbers::pi * next.bass_hz / rate);
      for (WidthFilterSection& s : unit.bass) design(s, g);
      amount = 1;
    }
    if (amount != unit.bass_amount.target) restart(unit.bass_amount, amount, unit.ramp_frames);
  }
  if (changed(next.shelf_hz, last.shelf_hz) || changed(next.shelf_db, last.shelf_db)) {
    // The exponent is dB / 40, so this is the square root of the shelf's linear gain: +12 dB gives
    // about 1.995, whose square is 3.98.
    unit.shelf_amplitude = math::pow(10.0, 0.025 * next.shelf_db);
    if (next.shelf_db == 0) {
      // At 0 dB the frame routine skips the shelf; states left in it would never decay and would
      // keep the unit from counting as silent.
      zero(unit.shelf);
    } else {
      design(unit.shelf,
             math::tan(std::numbers::pi * next.shelf_hz / rate) * std::sqrt(unit.shelf_amplitude));
    }
  }
  if (changed(next.mid_trim_db, last.mid_trim_db)) {
    unit.mid_gain = math::pow(10.0, 0.05 * next.mid_trim_db);
  }
  if (changed(next.output_trim_db, last.output_trim_db)) {
    unit.output_gain = math::pow(10.0, 0.05 * next.output_trim_db);
  }
  if (next.bass_slope != unit.bass_slope.target) {
    restart(unit.bass_slope, next.bass_slope, unit.ramp_frames);
  }
  if (next.normal_weight != unit.normal_weight.target ||
      next.side_solo_weight != unit.side_solo_weight.target) {
    restart(unit.normal_weight, next.normal_weight, unit.ramp_frames);
    restart(unit.side_solo_weight, next.side_solo_weight, unit.ramp_frames);
  }
  unit.settings = next;
}

std::array<float, 2> stereo_width_process(StereoWidthUnit& unit, float left, float right) noexcept {
  const float l = std::isfinite(left) ? left : 0.0f;
  const float r = std::isfinite(right) ? right : 0.0f;
  const double amount_before = unit.bass_amount.current;
  const double a = step(unit.bass_amount);
  const double s = step(unit.bass_slope);
  const double w = step(unit.normal_weight);
  const double v = step(unit.side_solo_weight);
  if (a == 0) {
    // True only on the frame where the fade-out reaches 0. The sections stop running then, so they
    // are cleared to start from rest next time.
    if (amount_before != 0) {
      for (WidthFilterSection& section : unit.bass) zero(section);
    }
    if (unit.shelf_amplitude == 1 && unit.mid_gain == 1 && unit.output_gain == 1 && w == 1 &&
        v == 0) {
      const float mid = (l + r) * 0.5f;
      const float side = (l - r) * 0.5f * unit.width;
      const float out_left = mid + side;
      const float out_right = mid - side;
      // Two samples of 3e38 overflow the single-precision sum; such a frame falls through to
      // double precision, where the final clamp keeps it in float range.
      if (std::isfinite(out_left) && std::isfinite(out_right)) return {out_left, out_right};
    }
  }
  double mid = (double{l} + r) * 0.5;
  double side = (double{l} - r) * 0.5;
  if (a != 0) {
    // All three sections run for either slope, so a slope change fades between outputs whose
    // states are up to date.
    const double high_a = run(unit.bass[0], side).high_pass;
    const double high_b = run(unit.bass[1], side).high_pass;
    const double high_c = run(unit.bass[2], high_b).high_pass;
    side = (high_c * s + high_a * (1 - s)) * a + side * (1 - a);
  }
  mid *= unit.mid_gain;
  if (unit.shelf_amplitude != 1) {
    const double amp = unit.shelf_amplitude;
    const SectionOutput o = run(unit.shelf, side);
    // Since the input equals high-pass + k t1 + t2, these additions scale the high part by amp
    // squared and the band part by amp, and leave the low part alone.
    side = side + (amp * amp - 1) * o.high_pass + (amp - 1) * unit.shelf.k * o.t1;
  }
  side *= unit.settings.width;
  // With w = 1 and v = 0 the outputs are mid plus and minus side. With w = 0 both channels carry
  // x: mid for v = 0, side for v = 1.
  const double x = (1 - v) * mid + v * side;
  const double out_left = std::clamp((w * side + x) * unit.output_gain, -kFloatMax, kFloatMax);
  const double out_right = std::clamp((x - w * side) * unit.output_gain, -kFloatMax, kFloatMax);
  return {static_cast<float>(out_left), static_cast<float>(out_right)};
}

namespace {

bool width_ramp_at_rest(const LinearRamp& ramp) noexcept { return ramp.frames_left == 0; }

// The plain width of the frame function for two frames (l0 r0 l1 r1): mid
// and side in binary32 in its order, and the mask of lanes whose output is
// finite (the frame function treats the others on its own).
[[gnu::always_inline]] inline __m128 width_pair(__m128 v, __m128 width, __m128& finite) noexcept {
  // a holds l0 l0 l1 l1 and b holds r0 r0 r1 r1, so each frame fills two neighbouring lanes.
  const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 b = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 mid = _mm_mul_ps(_mm_add_ps(a, b), half);
  const __m128 side = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(a, b), half), width);
  // mid + side on the left, mid - side (the sum with -side) on the right.
  const __m128 out = _mm_add_ps(mid, _mm_xor_ps(side, _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f)));
  // An input that is not finite makes its frame's outputs not finite.
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  finite = _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), out), largest);
  return out;
}

// Four frames at rest; false, with nothing written, when one of them is not
// finite.
bool width_quad(float* x, float width) noexcept {
  const __m128 w = _mm_set1_ps(width);
  __m128 finite_low;
  __m128 finite_high;
  const __m128 low = width_pair(_mm_loadu_ps(x), w, finite_low);
  const __m128 high = width_pair(_mm_loadu_ps(x + 4), w, finite_high);
  // Both halves are checked before either is stored, because the caller's fallback must still find
  // the eight input samples.
  if (_mm_movemask_ps(_mm_and_ps(finite_low, finite_high)) != 0xf) return false;
  _mm_storeu_ps(x, low);
  _mm_storeu_ps(x + 4, high);
  return true;
}

}  // namespace

void stereo_width_process_block(StereoWidthUnit& unit, float* interleaved,
                                std::size_t frames) noexcept {
  std::size_t f = 0;
  // Ramps must be at rest, since the four-frame step does not advance them. One test serves the
  // whole block: in this state the frame routine changes nothing in the unit.
  const bool plain = width_ramp_at_rest(unit.bass_amount) && width_ramp_at_rest(unit.bass_slope) &&
                     width_ramp_at_rest(unit.normal_weight) &&
                     width_ramp_at_rest(unit.side_solo_weight) && unit.bass_amount.current == 0 &&
                     unit.shelf_amplitude == 1 && unit.mid_gain == 1 && unit.output_gain == 1 &&
                     unit.normal_weight.current == 1 && unit.side_solo_weight.current == 0;
  if (plain) {
    for (; f + 4 <= frames; f += 4) {
      if (width_quad(interleaved + 2 * f, unit.width)) continue;
      for (std::size_t k = f; k < f + 4; ++k) {
        const std::array<float, 2> y =
            stereo_width_process(unit, interleaved[2 * k], interleaved[2 * k + 1]);
        interleaved[2 * k] = y[0];
        interleaved[2 * k + 1] = y[1];
      }
    }
  }
  for (; f < frames; ++f) {
    const std::array<float, 2> y =
        stereo_width_process(unit, interleaved[2 * f], interleaved[2 * f + 1]);
    interleaved[2 * f] = y[0];
    interleaved[2 * f + 1] = y[1];
  }
}

void stereo_width_reset(StereoWidthUnit& unit) noexcept {
  for (WidthFilterSection& s : unit.bass) zero(s);
  zero(unit.shelf);
  settle(unit.bass_amount);
  settle(unit.bass_slope);
  settle(unit.normal_weight);
  settle(unit.side_solo_weight);
}

// Asks only whether the filters still hold a tail. Exact comparison works because run flushes tiny
// states to zero.
bool stereo_width_is_silent(const StereoWidthUnit& unit) noexcept {
  const auto quiet = [](const WidthFilterSection& s) { return s.s1 == 0 && s.s2 == 0; };
  return quiet(unit.bass[0]) && quiet(unit.bass[1]) && quiet(unit.bass[2]) && quiet(unit.shelf);
}

}  // namespace veltrane::fx
