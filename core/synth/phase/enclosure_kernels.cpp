/*
 * Carries out the interval arithmetic on arrays of eight or twenty enclosures and derives
 * one-sided bounds, midpoints and radii from them. Arguments are read, a fresh array or scalar is
 * returned, and the one thing shared between calls is a binomial table fixed at compile time.
 * One-sided bounds are rounded away from the true value so that they stay valid. Functions that
 * take an index check it before they read an array.
 */
#include "core/synth/phase/enclosure_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/bounds.hpp"
#include "core/base/numeric.hpp"
#include "core/synth/phase/derivative_bundle.hpp"

namespace veltrane::synth {
namespace enclosure_kernels_detail {

using base::next_down;
using base::next_up;
using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::point_enclosure;

constexpr double kKernelInfinity = std::numeric_limits<double>::infinity();

// Builds Pascal's triangle row by row, for example C(4, 2) = C(3, 1) + C(3, 2) = 3 + 3 = 6. Cells
// with k > n stay 0, which binomial_scaled_enclosure relies on. Row 0 never enters the inner loop,
// so row n - 1 always exists where it is read.
constexpr std::array<std::array<std::uint64_t, 20>, 20> binomials() {
  std::array<std::array<std::uint64_t, 20>, 20> c{};
  for (std::size_t n = 0; n < 20; ++n) {
    c[n][0] = 1;
    for (std::size_t k = 1; k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0);
  }
  return c;
}

constexpr auto kBinomials = binomials();

// A NaN comes out as NaN, because std::max and std::min return their first argument when the
// comparison is false. Swapping the arguments would turn it into an ordinary bound.
double clamp_weight(double v) noexcept { return std::min(std::max(v, 0.0), 0.125); }

}  // namespace enclosure_kernels_detail

using namespace enclosure_kernels_detail;

// [-3, -1] becomes [1, 3] and [-3, 2] becomes [0, 3]. NaN is tested first, and the sum carries it
// from either end to both.
Enclosure magnitude_interval(const Enclosure& x) noexcept {
  if (std::isnan(x.lower) || std::isnan(x.upper)) return {x.lower + x.upper, x.lower + x.upper};
  if (x.lower >= 0.0) return x;
  if (x.upper <= 0.0) return {-x.upper, -x.lower};
  return {0.0, std::max(-x.lower, x.upper)};
}

Enclosures8 clamped_mass_weights(const Enclosures8& x, const Enclosure& w) noexcept {
  Enclosures8 out;
  for (std::size_t i = 0; i < 8; ++i) {
    // Exact zeros are written without a product, so outward rounding cannot leave a tiny positive
    // weight.
    if (x[i].upper == 0.0 || w.upper == 0.0) {
      out[i] = {0.0, 0.0};
      continue;
    }
    const Enclosure product = interval_mul_outward(x[i], w);
    // A product of [-0.01, 0.2] ends up as [0, 0.125].
    out[i] = {clamp_weight(product.lower), clamp_weight(product.upper)};
  }
  return out;
}

Doubles8 enclosure_midpoints(const Enclosures8& x) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = interval::enclosure_midpoint_radius(x[i]).midpoint;
  return out;
}

Doubles8 enclosure_radii(const Enclosures8& x) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = interval::enclosure_midpoint_radius(x[i]).radius;
  return out;
}

// A coefficient that is exactly zero stays exactly zero, so scaling by a finite factor does not
// make unused high coefficients count towards channel_order.
CoefficientArray scale_enclosures20(const CoefficientArray& x, const Enclosure& factor) noexcept {
  CoefficientArray out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = interval_mul_zero_aware(x[i], factor);
  return out;
}

Enclosures8 offset_enclosures(const Enclosures8& x, const Enclosure& c) noexcept {
  Enclosures8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = interval::interval_add_zero_aware(x[i], c);
  return out;
}

// The sign of `a` is free, so both ends are multiplied and the smaller product wins. For x = [1,
// 2] and a = -0.5 the ends 8 and 16 give about -4 and -8, and the result lies just below -8.
Doubles8 lower_bound_times_eight(const Enclosures8& x, double a) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i) {
    const double p = 8.0 * x[i].lower;
    const double q = 8.0 * x[i].upper;
    const Enclosure y = interval::enclosure_outward(std::min(p, q), std::max(p, q));
    const double r = y.lower * a;
    const double s = y.upper * a;
    // std::min can drop a NaN, depending on argument order, so each product is tested before the
    // comparison. A NaN arises from 0 times infinity, for example.
    out[i] = (std::isnan(p) || std::isnan(q) || std::isnan(r) || std::isnan(s))
                 ? -kKernelInfinity
                 : next_down(std::min(r, s));
  }
  return out;
}

// For x = [1, 2] and a = -3 the products are -3 and -6, and the result lies just above -3, taken
// from the lower end of x.
Doubles8 upper_bound_times_scalar(const Enclosures8& x, double a) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i) {
    const double r = x[i].lower * a;
    const double s = x[i].upper * a;
    out[i] = (std::isnan(r) || std::isnan(s)) ? kKernelInfinity : next_up(std::max(r, s));
  }
  return out;
}

// Unlike upper_bound_times_scalar, an exactly zero element gives 0 here and not the next double
// above it.
Doubles8 upper_ends_times_point(const Enclosures8& x, double v) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i)
    out[i] = interval_mul_zero_aware(x[i], point_enclosure(v)).upper;
  return out;
}

Enclosures8 scale_by_enclosure(const Enclosures8& x, const Enclosure& w) noexcept {
  Enclosures8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = interval_mul_outward(w, x[i]);
  return out;
}

Enclosures8 point_enclosures8(const Doubles8& values) noexcept {
  Enclosures8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = point_enclosure(values[i]);
  return out;
}

std::array<Enclosures8, 8> point_enclosures8x8(const std::array<Doubles8, 8>& rows) noexcept {
  std::array<Enclosures8, 8> out;
  for (std::size_t r = 0; r < 8; ++r) out[r] = point_enclosures8(rows[r]);
  return out;
}

// Rounding up keeps the running sums in admit_boundary_panel from falling below the true total of
// the radii.
double radius_sum_upper(const Doubles8& sums, const Doubles8& radii, std::uint64_t i) {
  base::check_index(i, 8);
  return interval_add_outward(point_enclosure(sums[i]), point_enclosure(radii[i])).upper;
}

Doubles8 scale_numerators_by_5040(const std::array<std::int64_t, 8>& numerators) noexcept {
  Doubles8 out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<double>(numerators[i]) / 5040.0;
  return out;
}

std::array<double, 24> widen_f32x24(const std::array<float, 24>& values) noexcept {
  std::array<double, 24> out;
  for (std::size_t i = 0; i < 24; ++i) out[i] = static_cast<double>(values[i]);
  return out;
}

// validated_integration_controls reads the slope slots up to `order`, so a channel built here
// needs them filled before it is used there.
std::array<ChannelPolynomial, kControlChannels> build_channel_polynomials(
    const std::array<CoefficientArray, kControlChannels>& coefficients) noexcept {
  std::array<ChannelPolynomial, kControlChannels> out;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    out[c].coefficients = coefficients[c];
    out[c].order = channel_order(coefficients[c]);
  }
  return out;
}

// The largest entry, C(19, 9) = 92378, converts to double without rounding. A k above n reads a
// zero cell.
Enclosure binomial_scaled_enclosure(const Enclosure& x, std::uint64_t n, std::uint64_t k) {
  base::check_index(n, 20);
  base::check_index(k, 20);
  const auto c = static_cast<double>(kBinomials[n][k]);
  return interval_mul_zero_aware(x, {c, c});
}

RoundingErrorBound rounding_error_bound(const Enclosure& ab, const Enclosure& cd,
                                        const Enclosure& ef, double g, double h,
                                        double l) noexcept {
  const Enclosure e = magnitude_interval(ef);
  const Enclosure gh = interval_add_outward(point_enclosure(g), point_enclosure(h));
  const Enclosure r0 = interval_mul_outward(interval_add_outward(e, cd), gh);
  const double r_lower = r0.lower * 0x1p-53;
  const double r_upper = r0.upper * 0x1p-53;
  // Multiplying by 2^-53 is exact unless the result is subnormal, and the step outward at each end
  // covers that case. A NaN widens to the whole line, which makes the final bound fail the finite
  // test.
  const Enclosure r =
      (std::isnan(r_lower) || std::isnan(r_upper))
          ? interval::kWholeLine
          : Enclosure{next_down(std::min(r_lower, r_upper)), next_up(std::max(r_lower, r_upper))};
  const Enclosure b = interval_mul_outward(cd, gh);
  const Enclosure d =
      interval_add_outward(point_enclosure(h), interval_mul_outward(point_enclosure(l), ab));
  const Enclosure f = interval_add_outward(b, interval_mul_outward(e, d));
  const double bound =
      interval_add_outward(f, interval_add_outward(r, {kSmallestSubnormal, kSmallestSubnormal}))
          .upper;
  return {bound >= 0.0 && std::isfinite(bound), bound};
}

}  // namespace veltrane::synth
