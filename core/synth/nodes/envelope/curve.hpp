// Curved ramps shared by the contour engine and the function generator: the
// per-step coefficients of a curved move and the normalised curve that the
// envelope editors draw.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::synth {

// Coefficients of the progress recurrence x <- x + a x + b from x = 0: after j
// of `steps` steps x is expm1(k j / steps) / expm1(k), reaching 1 at j =
// steps. Positive curvature starts slow and ends fast. A step count of 0 is
// taken as 1; curvature 0 gives the straight line (0, 1 / steps).
struct CurveStep {
  double a = 0.0;
  double b = 0.0;
};
CurveStep curve_step_fraction(std::uint64_t steps, double curvature) noexcept;

// expm1(x k) / expm1(k) for x in [0, 1] and |k| <= 8 (x itself at either end
// or for k = 0); nothing for any other input or a non-finite result.
std::optional<double> shape_normalized_curve_f32(double x, float curvature) noexcept;
// The same with a binary64 curvature, formed as x (expm1(x k) / (x k)) /
// (expm1(k) / k), which keeps its precision for tiny curvatures.
std::optional<double> shape_normalized_curve_f64(double x, double curvature) noexcept;

}  // namespace veltrane::synth
