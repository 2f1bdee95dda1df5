/*
 * Computes each interval operation from the corner values of its operands in ordinary double
 * arithmetic and then widens the pair by one step per side. A NaN, as from inf - inf or 0 * inf,
 * turns into the whole line instead of reaching a caller as a bound. The zero-aware forms leave
 * out the widening when an operand is exactly zero, and accumulate_moment_group chains them so
 * that empty terms leave the sums untouched. The functions share no state.
 */
#include "core/interval/enclosure.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ostream>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

using base::next_down;
using base::next_up;

// Least and greatest of four values none of which is NaN.
double least(double p, double q, double r, double s) noexcept {
  // A NaN would be dropped or kept depending on its position, since comparisons with it are false;
  // callers therefore test the products first.
  double m = p < q ? p : q;
  m = r < m ? r : m;
  return s < m ? s : m;
}
double greatest(double p, double q, double r, double s) noexcept {
  double m = p < q ? q : p;
  m = m < r ? r : m;
  return m < s ? s : m;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Enclosure& value) {
  return out << fmt::format("Enclosure {{ {}, {} }}", value.lower, value.upper);
}

bool is_exact_zero(const Enclosure& value) noexcept {
  return value.lower == 0.0 && value.upper == 0.0;
}

bool is_finite_ordered(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper) && value.lower <= value.upper;
}

Enclosure point_enclosure(double c) noexcept {
  if (std::isnan(c)) return kWholeLine;
  return {c, c};
}

Enclosure enclosure_outward(double lower, double upper) noexcept {
  // The negated test also catches NaN, which a plain lower > upper would let through.
  if (!(upper >= lower)) return kWholeLine;
  return {next_down(lower), next_up(upper)};
}

Enclosure enclosure_checked(double lower, double upper) {
  base::ensure(std::isfinite(lower) && std::isfinite(upper) && lower <= upper,
               "checked enclosure is finite and ordered");
  return {lower, upper};
}

Enclosure interval_add_outward(const Enclosure& x, const Enclosure& y) noexcept {
  return enclosure_outward(x.lower + y.lower, x.upper + y.upper);
}

Enclosure interval_sub_outward(const Enclosure& x, const Enclosure& y) noexcept {
  // The ends cross over: [1, 2] - [0, 5] runs from 1 - 5 = -4 to 2 - 0 = 2 before the outward
  // step.
  return enclosure_outward(x.lower - y.upper, x.upper - y.lower);
}

Enclosure interval_mul_outward(const Enclosure& x, const Enclosure& y) noexcept {
  // With mixed signs any corner can be extreme: [-2, 3] times [-5, 4] has the products 10, -8, 12
  // and -15, giving [-15, 12] before the step.
  const double ac = x.lower * y.lower;
  const double ad = x.lower * y.upper;
  if (std::isnan(ac) || std::isnan(ad)) return kWholeLine;
  const double bd = x.upper * y.upper;
  const double bc = x.upper * y.lower;
  if (std::isnan(bd) || std::isnan(bc)) return kWholeLine;
  return {next_down(least(ac, ad, bd, bc)), next_up(greatest(ac, ad, bd, bc))};
}

Enclosure interval_div_outward(const Enclosure& x, const Enclosure& y) noexcept {
  // Past this test an ordered divisor has one sign, so the quotient is monotone in each operand
  // and the four corners suffice.
  if (y.lower <= 0.0 && y.upper >= 0.0) return kWholeLine;
  const double ac = x.lower / y.lower;
  const double ad = x.lower / y.upper;
  if (std::isnan(ac) || std::isnan(ad)) return kWholeLine;
  const double bd = x.upper / y.upper;
  const double bc = x.upper / y.lower;
  if (std::isnan(bd) || std::isnan(bc)) return kWholeLine;
  return {next_down(least(ac, ad, bd, bc)), next_up(greatest(ac, ad, bd, bc))};
}

Enclosure interval_add_zero_aware(const Enclosure& x, const Enclosure& y) noexcept {
  if (is_exact_zero(x)) return y;
  if (is_exact_zero(y)) return x;
  return interval_add_outward(x, y);
}

Enclosure interval_mul_zero_aware(const Enclosure& x, const Enclosure& y) noexcept {
  // Zero wins even against the whole line, where the outward product would meet 0 * inf and lose
  // the bound.
  if (is_exact_zero(x) || is_exact_zero(y)) return {0.0, 0.0};
  return interval_mul_outward(x, y);
}

Enclosure interval_scale_outward(const Enclosure& x, double s) noexcept {
  if (is_exact_zero(x) || s == 0.0) return {0.0, 0.0};
  const double p = x.lower * s;
  const double q = x.upper * s;
  if (std::isnan(p) || std::isnan(q)) return kWholeLine;
  // A negative s reverses the ends: [1, 2] times -3 gives p = -3 and q = -6, so they are ordered
  // before stepping.
  return {next_down(p < q ? p : q), next_up(p < q ? q : p)};
}

Enclosure interval_neg_exact(const Enclosure& x) {
  base::ensure(is_finite_ordered(x), "negated enclosure is finite and ordered");
  return {-x.upper, -x.lower};
}

MidpointRadius enclosure_midpoint_radius(const Enclosure& x) noexcept {
  // Halving before adding keeps two large ends from overflowing. Because m is rounded, the radius
  // is the larger of the two up-rounded distances; for the whole line m is NaN and the radius
  // +inf.
  const double m = 0.5 * x.upper + 0.5 * x.lower;
  const Enclosure mid = point_enclosure(m);
  const double to_lower = interval_sub_outward(mid, point_enclosure(x.lower)).upper;
  const double to_upper = interval_sub_outward(point_enclosure(x.upper), mid).upper;
  // A NaN distance cannot occur: a NaN operand gives the whole line.
  return {m, to_lower < to_upper ? to_upper : to_lower};
}

void accumulate_moment_group(const Enclosure& s, const std::array<Enclosure, 8>& x,
                             const std::array<Enclosure, 8>& y, const std::array<double, 8>& w,
                             std::array<Enclosure, 8>& acc, unsigned k0) {
  // Keeps k0 + 3 within the eight entries; calls with k0 = 0 and 4 cover them all.
  base::ensure(k0 <= 4, "moment group index");
  const bool s_zero = is_exact_zero(s);
  for (unsigned k = k0; k < k0 + 4; ++k) {
    // The grouping s (w (x y)) matters: each product is widened, so another order could change the
    // bits of acc.
    const Enclosure p = interval_mul_zero_aware(x[k], y[7 - k]);
    const Enclosure q = interval_mul_zero_aware(point_enclosure(w[k]), p);
    const Enclosure r = s_zero ? Enclosure{0.0, 0.0} : interval_mul_zero_aware(s, q);
    acc[k] = interval_add_zero_aware(acc[k], r);
  }
}

}  // namespace veltrane::interval
