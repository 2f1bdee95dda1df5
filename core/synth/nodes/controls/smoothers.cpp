#include <cmath>
#include <cstdint>

#include "core/base/time_units.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/controls/smoother_steps.hpp"

namespace veltrane::synth {

OnePoleSmoother one_pole_smoother_new(double value, double time_ms,
                                      double sample_rate_hz) noexcept {
  OnePoleSmoother smoother;
  smoother.coefficient = controls::binary64_coefficient(time_ms, sample_rate_hz);
  smoother.value = std::isfinite(value) ? value : 0.0;
  smoother.target = smoother.value;
  return smoother;
}

void one_pole_smoother_step(OnePoleSmoother& smoother) noexcept {
  smoother.value = controls::binary64_next(smoother.value, smoother.target, smoother.coefficient);
}

namespace controls {

float binary32_coefficient(float time_ms, float sample_rate_hz) noexcept {
  const float samples =
      std::fmax(sample_rate_hz, 1.0f) * (std::fmax(time_ms, 0.0f) / base::kMillisecondsPerSecond);
  // NaN samples (an infinite rate with no smoothing time) act at once too,
  // rather than leaving a NaN coefficient that would poison the control.
  if (!(samples > 1.1920929e-7f)) return 1.0f;
  return 1.0f - math::exp(-1.0f / samples);
}

double binary64_coefficient(double time_ms, double sample_rate_hz) noexcept {
  if (!std::isfinite(time_ms) || !std::isfinite(sample_rate_hz)) return 1.0;
  const double samples = std::fmax(sample_rate_hz, 1.0) * (std::fmax(time_ms, 0.0) * 0.001);
  if (samples > 2.220446049250313e-16 && std::isfinite(samples))
    return -math::expm1(-1.0 / samples);
  return 1.0;
}

double binary64_next(double current, double target, double coefficient) noexcept {
  if (coefficient == 1.0) return target;
  const double difference = target - current;
  if (std::isfinite(difference)) return coefficient * difference + current;
  return target * coefficient + (1.0 - coefficient) * current;
}

namespace {

// The read-out of a current below 2^-510: (high + low) x 2^-512 rounded once.
// Scaled by 2^562 the result's quantum (2^-1074) becomes 1, so the exact sum
// is rounded to an integer, ties to even, and scaled back exactly.
double tiny_read_out(double high, double low) noexcept {
  const double whole_high = std::ldexp(high, 562);
  const double whole_low = std::ldexp(low, 562);
  const double integer = std::nearbyint(whole_high);
  // |high| <= 2^-510 keeps both fractions within one half, so they add
  // exactly into (fraction, fraction_error).
  const Sum fraction = two_sum(whole_high - integer, whole_low);
  double step = std::nearbyint(fraction.sum);
  const double residual = fraction.sum - step;
  if (std::fabs(residual) == 0.5) {
    const double toward = residual > 0 ? 1.0 : -1.0;
    if (fraction.error == 0.0) {
      // A tie: the even neighbour.
      if (std::fmod(integer + step, 2.0) != 0.0) step += toward;
    } else if ((fraction.error > 0) == (residual > 0)) {
      step += toward;
    }
  }
  // A negative value that rounds to zero keeps its sign.
  return std::copysign(std::ldexp(integer + step, -1074), high != 0.0 ? high : low);
}

}  // namespace

}  // namespace controls

double compensated_read_out(double high, double low) noexcept {
  using namespace controls;
  if (low != 0.0) {
    const Sum normal = two_sum(high, low);
    high = normal.sum;
    low = normal.error;
  }
  if (std::fabs(high) > kCompensatedReadOutFloor) return high * kCompensatedUnscale;
  if (!std::isfinite(high)) return high * kCompensatedUnscale;
  return tiny_read_out(high, low);
}

namespace controls {

double compensated_step(CompensatedSmoother& smoother) noexcept {
  const double target = smoother.target;
  const bool target_held = std::isfinite(target) && std::fabs(target) <= kLargestBinary32;
  if (smoother.coefficient == 1.0) {
    if (target_held) {
      smoother.current_high = target * kCompensatedScale;
      smoother.current_low = 0.0;
    }
    return target;
  }
  const double old_high = smoother.current_high;
  const double old_low = smoother.current_low;
  double a = old_high;
  double e = old_low;
  if (e != 0.0) {
    const Sum normal = two_sum(a, e);
    a = normal.sum;
    e = normal.error;
  }
  if (a == 0.0 && e == 0.0 && target == 0.0) {
    smoother.current_high = target * kCompensatedScale;
    smoother.current_low = 0.0;
    return target;
  }
  const double scaled_target = target * kCompensatedScale;
  const Sum difference_high = two_sum(scaled_target, -a);
  const Sum difference = two_sum(difference_high.sum, difference_high.error - e);
  const double product = smoother.coefficient * difference.sum;
  double product_error = math::fma(smoother.coefficient, difference.sum, -product);
  product_error += difference.error * smoother.coefficient;
  const Sum moved = two_sum(a, product);
  const Sum next = two_sum(moved.sum, moved.error + e + product_error);
  smoother.current_high = next.sum;
  smoother.current_low = next.error;
  const double value = compensated_read_out(next.sum, next.error);
  if (std::bit_cast<std::uint64_t>(next.sum) == std::bit_cast<std::uint64_t>(old_high) &&
      std::bit_cast<std::uint64_t>(next.error) == std::bit_cast<std::uint64_t>(old_low) &&
      value == target && target_held) {
    // Rounding has stopped the approach one step short: land on the target.
    smoother.current_high = scaled_target;
    smoother.current_low = 0.0;
  }
  return value;
}

}  // namespace controls
}  // namespace veltrane::synth
