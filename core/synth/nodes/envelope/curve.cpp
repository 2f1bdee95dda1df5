/*
 * Gives the coefficients of an exponential ramp advanced by recurrence and evaluates the same
 * curve directly at a point. The direct forms return x itself at both ends and at zero curvature,
 * so the endpoints stay exact and no 0 / 0 is formed.
 */
#include "core/synth/nodes/envelope/curve.hpp"

#include <cmath>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

bool valid_curve_input(double x, double curvature) noexcept {
  return std::isfinite(x) && x >= 0.0 && x <= 1.0 && std::isfinite(curvature) &&
         std::fabs(curvature) <= 8.0;
}

std::optional<double> finite_or_nothing(double y) noexcept {
  if (!std::isfinite(y)) return std::nullopt;
  return y;
}

}  // namespace

CurveStep curve_step_fraction(std::uint64_t steps, double curvature) noexcept {
  // A count of 0 becomes a single step that lands on 1 at once. With curvature 0, 4 steps give b =
  // 0.25.
  const double n = steps == 0 ? 1.0 : static_cast<double>(steps);
  if (curvature == 0.0) return {0.0, 1.0 / n};
  // 1 + a is exp(curvature / n), so n steps multiply up to exp(curvature), and dividing b by
  // expm1(curvature) scales the end of the ramp to 1.
  const double a = math::expm1(curvature / n);
  return {a, a / math::expm1(curvature)};
}

std::optional<double> shape_normalized_curve_f32(double x, float curvature) noexcept {
  const double k = curvature;
  if (!valid_curve_input(x, k)) return std::nullopt;
  if (x == 0.0 || x == 1.0 || k == 0.0) return x;
  return finite_or_nothing(math::expm1(x * k) / math::expm1(k));
}

std::optional<double> shape_normalized_curve_f64(double x, double curvature) noexcept {
  const double k = curvature;
  if (!valid_curve_input(x, k)) return std::nullopt;
  if (x == 0.0 || x == 1.0 || k == 0.0) return x;
  const double xk = x * k;
  // x k can underflow to 0 for a tiny x and curvature, where the ratio's
  // limit is 1.
  const double rise = xk == 0.0 ? 1.0 : math::expm1(xk) / xk;
  return finite_or_nothing(x * rise / (math::expm1(k) / k));
}

}  // namespace veltrane::synth
