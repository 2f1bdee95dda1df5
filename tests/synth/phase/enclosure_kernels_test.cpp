// The element-wise enclosure kernels, the binomial products and the
// rounding-error bound.
#include "core/synth/phase/enclosure_kernels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::ref::same_bits;
using test::ThrowsInternalError;

using ref::kInf;
using ref::kNan;
// The smallest positive double. A zero product rounded outward ends here instead of at zero.
constexpr double kEta = 0x1p-1074;

Enclosures8 filled(const Enclosure& x) {
  Enclosures8 out;
  out.fill(x);
  return out;
}

TEST(EnclosureKernels, ClampedMassWeights) {
  struct Case {
    Enclosure x;
    Enclosure w;
    Enclosure expected;
  };
  // Each product is clamped to [0, 1/8]. In the first case both ends exceed 0.125 and meet there;
  // in the second the lower end rises to 0 and the upper keeps its outward step. An upper end of
  // zero in x or in the weight gives exact zeros.
  const Case cases[] = {
      {{0.2, 0.3}, {1.0, 1.0}, {0.125, 0.125}},
      {{-0.01, 0.05}, {1.0, 1.0}, {0.0, base::next_up(0.05)}},
      {{0.01, 0.0}, {1.0, 1.0}, {0.0, 0.0}},
      {{0.01, 0.02}, {-1.0, 0.0}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const Enclosures8 out = clamped_mass_weights(filled(c.x), c.w);
    EXPECT_TRUE(same_bits(out[5], c.expected)) << c.x.lower << " " << c.x.upper;
  }
}

TEST(EnclosureKernels, ScalarEndsWithAZeroScale) {
  Enclosures8 x = filled({-3.0, 5.0});
  // Lane 2 has a NaN end, to show that one unknown lane leaves its neighbours finite.
  x[2] = {kNan, 1.0};
  const Doubles8 lower = lower_bound_times_eight(x, 0.0);
  const Doubles8 upper = upper_bound_times_scalar(x, 0.0);
  // Zero times a finite end still steps outward, to the smallest double on either side. The NaN
  // lane gives the infinite bound on its side, even with a zero scale.
  EXPECT_EQ(lower[0], -kEta);
  EXPECT_EQ(upper[0], kEta);
  EXPECT_EQ(lower[2], -kInf);
  EXPECT_EQ(upper[2], kInf);
  // Eight times [-3, 5] is [-24, 40], one step wider, times 2.
  EXPECT_EQ(lower_bound_times_eight(x, 2.0)[1], base::next_down(2.0 * base::next_down(-24.0)));
  // A negative scale swaps the ends: -2 x -3 = 6 is the upper bound, while -2 x 5 = -10 is the
  // lower one.
  EXPECT_EQ(upper_bound_times_scalar(x, -2.0)[1], base::next_up(6.0));
  // An infinite end times zero has no bound.
  EXPECT_EQ(lower_bound_times_eight(filled({0.0, kInf}), 0.0)[0], -kInf);
}

TEST(EnclosureKernels, PointsAndSmallMaps) {
  const Doubles8 values{1.0, kNan, kInf, -kInf, -0.0, 2.5, 3.0, 4.0};
  const Enclosures8 points = point_enclosures8(values);
  EXPECT_TRUE(same_bits(points[0], {1.0, 1.0}));
  // NaN becomes the whole line, since nothing is known about the value, whereas an infinity stays
  // a point.
  EXPECT_TRUE(same_bits(points[1], interval::kWholeLine));
  EXPECT_TRUE(same_bits(points[2], {kInf, kInf}));
  EXPECT_TRUE(same_bits(points[3], {-kInf, -kInf}));
  std::array<Doubles8, 8> rows;
  rows.fill(values);
  EXPECT_TRUE(same_bits(point_enclosures8x8(rows)[7][1], interval::kWholeLine));

  // Adds the two entries at the given index, 1.0 + 0.5, and rounds up by one step even though the
  // sum is exact.
  EXPECT_EQ(radius_sum_upper(values, Doubles8{0.5, 0, 0, 0, 0, 0, 0, 0}, 0), base::next_up(1.5));
  EXPECT_THAT([&] { radius_sum_upper(values, values, 8); },
              ThrowsInternalError("index out of bounds: the len is 8 but the index is 8"));
  // The first seven numerators sum to 5040, so after scaling they sum to one up to rounding. The
  // eighth checks that the sign is kept.
  const Doubles8 splines = scale_numerators_by_5040({1, 120, 1191, 2416, 1191, 120, 1, -5040});
  EXPECT_EQ(splines[0], 1.0 / 5040.0);
  EXPECT_EQ(splines[7], -1.0);
  std::array<float, 24> narrow{};
  narrow[3] = 0.1f;
  // Widening keeps the float's own value, which differs from the double 0.1.
  EXPECT_EQ(widen_f32x24(narrow)[3], static_cast<double>(0.1f));

  // Zero-aware maps keep exact zeros; the plain scale does not.
  Enclosures8 x = filled({1.0, 2.0});
  x[4] = {0.0, 0.0};
  EXPECT_TRUE(same_bits(offset_enclosures(x, {0.0, 0.0})[0], {1.0, 2.0}));
  EXPECT_TRUE(same_bits(offset_enclosures(x, {3.0, 3.0})[4], {3.0, 3.0}));
  // The same zero entry that survives the zero-aware maps gains the smallest double on both sides
  // here.
  EXPECT_TRUE(same_bits(scale_by_enclosure(x, {2.0, 2.0})[4], {-kEta, kEta}));
  EXPECT_EQ(upper_ends_times_point(x, 3.0)[4], 0.0);
  // A NaN factor gives an infinite upper bound, so a comparison against a limit fails instead of
  // passing.
  EXPECT_EQ(upper_ends_times_point(x, kNan)[0], kInf);
  CoefficientArray c{};
  c[1] = {1.0, 1.0};
  const CoefficientArray scaled = scale_enclosures20(c, {0.5, 0.5});
  EXPECT_TRUE(same_bits(scaled[0], {0.0, 0.0}));
  EXPECT_TRUE(same_bits(scaled[1], {base::next_down(0.5), base::next_up(0.5)}));
  const Doubles8 radii = enclosure_radii(x);
  const Doubles8 midpoints = enclosure_midpoints(x);
  EXPECT_EQ(midpoints[0], 1.5);
  // The radius may be rounded up but must cover the half-width of 0.5. The exact zero entry may
  // gain one smallest double at most.
  EXPECT_GE(radii[0], 0.5);
  EXPECT_LE(radii[4], kEta);
}

TEST(EnclosureKernels, BinomialProducts) {
  const Enclosure c = binomial_scaled_enclosure({1.0, 1.0}, 19, 9);
  // C(19, 9) = 92378 is the largest coefficient for n up to 19.
  EXPECT_TRUE(c.lower <= 92378.0 && 92378.0 <= c.upper);
  // Choosing 5 out of 3 gives the coefficient 0, and the result is an exact zero with no outward
  // step. The same holds for a zero enclosure.
  EXPECT_TRUE(same_bits(binomial_scaled_enclosure({2.0, 3.0}, 3, 5), {0.0, 0.0}));
  EXPECT_TRUE(same_bits(binomial_scaled_enclosure({0.0, 0.0}, 7, 3), {0.0, 0.0}));
  // C(n, 0) = 1 still widens.
  EXPECT_TRUE(same_bits(binomial_scaled_enclosure({2.0, 3.0}, 4, 0),
                        {base::next_down(2.0), base::next_up(3.0)}));
  EXPECT_THAT(
      [] {
        binomial_scaled_enclosure({1.0, 1.0}, 20, 0);
      },
      ThrowsInternalError("index out of bounds: the len is 20 but the index is 20"));
  EXPECT_THAT(
      [] {
        binomial_scaled_enclosure({1.0, 1.0}, 0, 20);
      },
      ThrowsInternalError("index out of bounds: the len is 20 but the index is 20"));
  // Pascal's triangle against the exact values.
  for (unsigned n = 0; n < 20; ++n) {
    for (unsigned k = 0; k <= n; ++k) {
      mpz_class exact;
      mpz_bin_uiui(exact.get_mpz_t(), n, k);
      const Enclosure e = binomial_scaled_enclosure({1.0, 1.0}, n, k);
      EXPECT_TRUE(interval::ref::contains(e, mpq_class(exact))) << n << " " << k;
      // The coefficients are small integers that a double holds exactly, so the lower end sits one
      // step below the true value. An inexact table entry would break this equality even where
      // containment still holds.
      EXPECT_EQ(base::next_up(e.lower), exact.get_d()) << n << " " << k;
    }
  }
}

TEST(EnclosureKernels, RoundingErrorBound) {
  const RoundingErrorBound zero = rounding_error_bound({0, 0}, {0, 0}, {0, 0}, 0.0, 0.0, 0.0);
  EXPECT_TRUE(zero.ok);
  // The bound stays above zero for zero inputs because the outward steps add up; less than 16
  // smallest doubles is allowed.
  EXPECT_GT(zero.bound, 0.0);
  EXPECT_LT(zero.bound, 16 * kEta);
  const RoundingErrorBound nan_h = rounding_error_bound({0, 0}, {0, 0}, {0, 0}, 0.0, kNan, 0.0);
  EXPECT_FALSE(nan_h.ok);
  EXPECT_FALSE(std::isfinite(nan_h.bound));
  // [c, d] (g + h) + |[e, f]| (h + l [a, b]) with the rounding term.
  const RoundingErrorBound b =
      rounding_error_bound({0.0, 1.0}, {0.5, 1.0}, {-2.0, 1.0}, 3.0, 0.25, 4.0);
  // The largest magnitude in [-2, 1] is 2, so the sum is 1 x 3.25 + 2 x (0.25 + 4 x 1) = 11.75.
  const double exact_part = 1.0 * 3.25 + 2.0 * (0.25 + 4.0);
  EXPECT_TRUE(b.ok);
  EXPECT_GE(b.bound, exact_part + 0x1p-53 * 3.0 * 3.25);
  EXPECT_LT(b.bound, exact_part * (1 + 1e-14));
}

TEST(EnclosureKernels, ChannelPolynomialsTakeTheirOrders) {
  std::array<CoefficientArray, 4> coefficients{};
  coefficients[0][0] = {1.0, 1.0};
  coefficients[1][1] = {2.0, 2.0};
  // One nonzero end is enough to count, however small, so the order is 7.
  coefficients[2][7] = {0.0, 1e-300};
  coefficients[3][19] = {kNan, kNan};
  const auto polynomials = build_channel_polynomials(coefficients);
  EXPECT_EQ(polynomials[0].order, 0u);
  EXPECT_EQ(polynomials[1].order, 1u);
  EXPECT_EQ(polynomials[2].order, 7u);
  EXPECT_EQ(polynomials[3].order, 19u);
  for (const ChannelPolynomial& p : polynomials) {
    // This builder sets coefficients and orders and leaves the derivative slots at zero, unlike
    // the bundle build, which fills them.
    for (const Enclosure& d : p.derivatives) EXPECT_TRUE(same_bits(d, {0.0, 0.0}));
  }
  EXPECT_TRUE(same_bits(polynomials[2].coefficients[7], {0.0, 1e-300}));
}

}  // namespace
}  // namespace veltrane::synth
