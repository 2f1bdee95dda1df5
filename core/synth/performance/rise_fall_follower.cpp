/*
 * Moves a value towards a target one sample at a time, with separate settings for rising and
 * falling. Settings are first limited to a usable range, then turned into per-sample coefficients
 * for the follower's fixed rate, so a step needs no division or exponential. Linear mode adds a
 * constant amount and carries its rounding error along; exponential mode covers a constant
 * fraction of the remaining distance. Retuning changes the coefficients but leaves the value where
 * it is.
 */
#include "core/synth/performance/rise_fall_follower.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr float kLinearMaximum = 1e9f;
constexpr float kExponentialMinimumMs = 0.01f;
constexpr float kExponentialMaximumMs = 60000.0f;
constexpr float kValueLimit = 1e6f;

struct Settings {
  float rise;
  float fall;
  float reset_value;
};

Settings sanitise(SlewMode mode, float rise, float fall, float reset_value) {
  Settings settings{};
  switch (mode) {
    case SlewMode::Linear:
      // Finiteness is tested first because clamping would let a NaN through. A linear rate may be
      // 0, which stops movement in that direction, while exponential times stay above 0 because
      // they end up in a divisor.
      settings.rise = std::isfinite(rise) ? std::clamp(rise, 0.0f, kLinearMaximum) : 24.0f;
      settings.fall = std::isfinite(fall) ? std::clamp(fall, 0.0f, kLinearMaximum) : 36.0f;
      break;
    case SlewMode::Exponential:
      settings.rise = std::isfinite(rise)
                          ? std::clamp(rise, kExponentialMinimumMs, kExponentialMaximumMs)
                          : 120.0f;
      settings.fall = std::isfinite(fall)
                          ? std::clamp(fall, kExponentialMinimumMs, kExponentialMaximumMs)
                          : 250.0f;
      break;
  }
  settings.reset_value =
      std::isfinite(reset_value) ? std::clamp(reset_value, -kValueLimit, kValueLimit) : 0.0f;
  return settings;
}

double coefficient(SlewMode mode, float setting, double rate) {
  switch (mode) {
    case SlewMode::Linear:
      // Units per sample: 24 semitones a second at 48000 Hz gives 0.0005, so an octave takes 24000
      // samples, half a second.
      return static_cast<double>(setting) / rate;
    case SlewMode::Exponential:
      // The fraction covered per sample, with the setting as time constant in milliseconds: after
      // 120 ms about 63 % of a distance is done. expm1 keeps precision where the fraction is tiny,
      // here about 0.00017 at 48000 Hz.
      return -math::expm1(-1000.0 / (static_cast<double>(setting) * rate));
  }
  return 0.0;
}

double follower_rate(float sample_rate) {
  if (!std::isfinite(sample_rate)) return 48000.0;
  // The lower bound of 1 keeps the rate usable as a divisor.
  return std::clamp(static_cast<double>(sample_rate), 1.0, 1536000.0);
}

}  // namespace

RiseFallFollower rise_fall_follower_new(float sample_rate, SlewMode mode, float rise, float fall,
                                        float reset_value) noexcept {
  const Settings settings = sanitise(mode, rise, fall, reset_value);
  RiseFallFollower follower;
  follower.rate = follower_rate(sample_rate);
  follower.mode = mode;
  follower.rise = settings.rise;
  follower.fall = settings.fall;
  follower.rise_coefficient = coefficient(mode, settings.rise, follower.rate);
  follower.fall_coefficient = coefficient(mode, settings.fall, follower.rate);
  follower.reset_value = settings.reset_value;
  follower.value = settings.reset_value;
  return follower;
}

void rise_fall_follower_retune(RiseFallFollower& follower, SlewMode mode, float rise, float fall,
                               float reset_value) noexcept {
  const Settings settings = sanitise(mode, rise, fall, reset_value);
  const bool mode_changed = follower.mode != mode;
  if (mode_changed) {
    follower.mode = mode;
    follower.compensation = 0.0;
  }
  // A mode change forces both coefficients to be recomputed even for equal numbers, since 24 is a
  // rate in one mode and a time in the other.
  if (mode_changed || base::bits_of(follower.rise) != base::bits_of(settings.rise)) {
    follower.rise = settings.rise;
    follower.rise_coefficient = coefficient(mode, settings.rise, follower.rate);
  }
  if (mode_changed || base::bits_of(follower.fall) != base::bits_of(settings.fall)) {
    follower.fall = settings.fall;
    follower.fall_coefficient = coefficient(mode, settings.fall, follower.rate);
  }
  follower.reset_value = settings.reset_value;
}

FollowerStep rise_fall_follower_next(RiseFallFollower& follower, double target, bool reset,
                                     bool hold, bool bypass) noexcept {
  const double previous = follower.value;
  const double goal = std::isfinite(target) ? std::clamp(target, -1e6, 1e6) : 0.0;
  if (reset) {
    // Only the first step of a held reset jumps to the reset value; later ones move towards the
    // target as usual until reset has been released and raised again.
    if (!follower.reset_latch) {
      follower.reset_latch = true;
      follower.compensation = 0.0;
      follower.value = follower.reset_value;
      return {follower.value, follower.value - previous};
    }
  } else {
    follower.reset_latch = false;
  }

  double& x = follower.value;
  // Bypass wins over hold.
  if (bypass) {
    follower.compensation = 0.0;
    x = goal;
  } else if (!hold) {
    const double c = x <= goal ? follower.rise_coefficient : follower.fall_coefficient;
    const double lower = std::min(x, goal);
    const double upper = std::max(x, goal);
    switch (follower.mode) {
      case SlewMode::Exponential:
        // The clamp stops rounding from carrying the value past the goal when the coefficient is
        // near 1.
        x = std::clamp(x + c * (goal - x), lower, upper);
        break;
      case SlewMode::Linear:
        if (c == 0.0) break;
        // Landing on the goal itself, not merely near it, lets deliver_precise_pitch recognise the
        // end of a glide by comparing bits.
        if (c >= std::fabs(goal - x)) {
          x = goal;
          follower.compensation = 0.0;
          break;
        }
        {
          // Compensated summation: what rounding added to or took from this step is corrected in
          // the next, so thousands of tiny steps do not drift from the set rate.
          const double step = std::copysign(c, goal - x) - follower.compensation;
          const double moved = x + step;
          follower.compensation = (moved - x) - step;
          const double limited = std::clamp(moved, lower, upper);
          // At the goal, or after a clamp, the stored error no longer belongs to the move that was
          // made.
          if (limited == goal || limited != moved) follower.compensation = 0.0;
          x = limited;
        }
        break;
    }
  }
  return {x, x - previous};
}

void rise_fall_follower_set(RiseFallFollower& follower, double value) noexcept {
  // The value is stored as given, so the caller must pass a finite one. Clearing the carry keeps
  // the previous glide's rounding out of the next.
  follower.value = value;
  follower.compensation = 0.0;
}

}  // namespace veltrane::synth
