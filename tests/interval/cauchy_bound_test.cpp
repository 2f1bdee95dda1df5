/*
 * Checks cauchy_coefficient_bounds, which bounds the Taylor tail of a product of polynomial
 * factors and a complex exponential of a phase series. partial_tail recomputes the first part of
 * that tail in MPFR, and the bound must not fall below it. A call may also be handed a
 * CauchyPhasePlan and a TailPowerCache through its context; calls update the plan, so tests that
 * share one depend on the order of their calls. Results with these helpers must match the results
 * without them bit for bit. exp_upper_bound is tested on its own against the MPFR exponential.
 */
#include "core/interval/cauchy_bound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr mpfr_prec_t kPrecision = 512;
// The reference sum stops at this order. Its terms are not negative, so the cut sum can only be
// smaller than the full tail, and a valid bound must still reach it.
constexpr std::size_t kTerms = 300;

std::vector<Enclosure> random_series(std::mt19937_64& rng, std::size_t length, double scale) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Enclosure> s(length);
  for (std::size_t k = 0; k < length; ++k) {
    // Dividing by k + 1 makes the coefficients shrink with the order: |s_k| is at most scale / (k
    // + 1). Both endpoints are equal, which lets partial_tail read just the lower one.
    const double v = unit(rng) * scale / static_cast<double>(k + 1);
    s[k] = {v, v};
  }
  return s;
}

// sum over k = n .. 300 of |F_k| h^k for F = c A_1 ... A_m exp(i 2 pi d phi),
// all coefficients points.
double partial_tail(const std::vector<Enclosure>& phase,
                    const std::vector<std::vector<Enclosure>>& factors, double c, std::uint64_t d,
                    double h, unsigned n) {
  std::vector<BigFloat> theta(kTerms + 1), er(kTerms + 1), ei(kTerms + 1), fr(kTerms + 1),
      fi(kTerms + 1);
  BigFloat two_pi_d(kPrecision), t(kPrecision), u(kPrecision), sum(kPrecision), power(kPrecision);
  for (std::size_t k = 0; k <= kTerms; ++k) {
    for (BigFloat* v : {&theta[k], &er[k], &ei[k], &fr[k], &fi[k]}) {
      mpfr_set_prec(v->get(), kPrecision);
      mpfr_set_zero(v->get(), 1);
    }
  }
  mpfr_const_pi(two_pi_d.get(), MPFR_RNDN);
  mpfr_mul_ui(two_pi_d.get(), two_pi_d.get(), 2, MPFR_RNDN);
  mpfr_mul_d(two_pi_d.get(), two_pi_d.get(), static_cast<double>(d), MPFR_RNDN);
  // Coefficient 0 of the phase is left out because it only multiplies F by a number of modulus 1,
  // which changes no |F_k|.
  for (std::size_t j = 1; j < phase.size(); ++j) {
    mpfr_mul_d(theta[j].get(), two_pi_d.get(), phase[j].lower, MPFR_RNDN);
  }
  // E = exp(i g), g = sum theta_j t^j: k E_k = sum over j of j i theta_j E_(k-j).
  mpfr_set_ui(er[0].get(), 1, MPFR_RNDN);
  // Multiplying by i swaps the parts: i theta (x + i y) = -theta y + i theta x, hence the
  // subtraction in the real part. With theta_1 = a alone, E_1 = i a and 2 E_2 = i a E_1, so E_2 =
  // -a^2 / 2, as in the series of exp(i a t).
  for (std::size_t k = 1; k <= kTerms; ++k) {
    for (std::size_t j = 1; j <= std::min(k, phase.size() - 1); ++j) {
      mpfr_mul(t.get(), theta[j].get(), ei[k - j].get(), MPFR_RNDN);
      mpfr_mul_ui(t.get(), t.get(), j, MPFR_RNDN);
      mpfr_sub(er[k].get(), er[k].get(), t.get(), MPFR_RNDN);
      mpfr_mul(t.get(), theta[j].get(), er[k - j].get(), MPFR_RNDN);
      mpfr_mul_ui(t.get(), t.get(), j, MPFR_RNDN);
      mpfr_add(ei[k].get(), ei[k].get(), t.get(), MPFR_RNDN);
    }
    mpfr_div_ui(er[k].get(), er[k].get(), k, MPFR_RNDN);
    mpfr_div_ui(ei[k].get(), ei[k].get(), k, MPFR_RNDN);
  }
  // Multiplies the running product by one factor at a time. The convolution writes to fr and fi
  // while er and ei still hold the previous product, and is copied back only when complete.
  // Cutting at kTerms loses nothing below it, since coefficient k needs only coefficients up to k.
  for (const std::vector<Enclosure>& a : factors) {
    for (std::size_t k = kTerms + 1; k-- > 0;) {
      mpfr_set_zero(fr[k].get(), 1);
      mpfr_set_zero(fi[k].get(), 1);
      for (std::size_t j = 0; j < a.size() && j <= k; ++j) {
        mpfr_mul_d(t.get(), er[k - j].get(), a[j].lower, MPFR_RNDN);
        mpfr_add(fr[k].get(), fr[k].get(), t.get(), MPFR_RNDN);
        mpfr_mul_d(t.get(), ei[k - j].get(), a[j].lower, MPFR_RNDN);
        mpfr_add(fi[k].get(), fi[k].get(), t.get(), MPFR_RNDN);
      }
    }
    for (std::size_t k = 0; k <= kTerms; ++k) {
      mpfr_set(er[k].get(), fr[k].get(), MPFR_RNDN);
      mpfr_set(ei[k].get(), fi[k].get(), MPFR_RNDN);
    }
  }
  mpfr_set_zero(sum.get(), 1);
  for (std::size_t k = n; k <= kTerms; ++k) {
    mpfr_hypot(t.get(), er[k].get(), ei[k].get(), MPFR_RNDN);
    mpfr_set_d(power.get(), h, MPFR_RNDN);
    mpfr_pow_ui(power.get(), power.get(), k, MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), power.get(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), t.get(), MPFR_RNDN);
  }
  mpfr_mul_d(sum.get(), sum.get(), c, MPFR_RNDN);
  // Rounded down so that the conversion to double cannot lift the reference above the computed sum
  // and fail a tight but valid bound.
  return mpfr_get_d(sum.get(), MPFR_RNDD);
}

std::vector<std::span<const Enclosure>> spans_of(const std::vector<std::vector<Enclosure>>& f) {
  // The spans only view the rows of f, so the caller has to keep that vector alive and unchanged;
  // spans made from a temporary would dangle.
  std::vector<std::span<const Enclosure>> spans;
  for (const auto& row : f) spans.emplace_back(row);
  return spans;
}

TEST(CauchyCoefficientBounds, BoundThePartialTail) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int checked = 0;
  for (int round = 0; round < 24; ++round) {
    const auto phase = random_series(rng, 1 + rng() % 20, 0.2);
    std::vector<std::vector<Enclosure>> factors;
    for (std::size_t j = 0, m = 1 + rng() % 3; j < m; ++j) {
      factors.push_back(random_series(rng, 1 + rng() % 20, 1.0));
    }
    const double c = unit(rng) * 3;
    const std::uint64_t d = 1 + rng() % 16;
    // h lies between 0.5 / 16 = 0.03125 and 1.5, so steps on both sides of 1 occur.
    const double h = std::ldexp(0.5 + unit(rng), -static_cast<int>(rng() % 5));
    // Every third round uses order 24, the order most of the other tests use; the rest draw from 1
    // to 64, the accepted range.
    const unsigned n = round % 3 == 0 ? 24 : 1 + rng() % 64;
    const auto spans = spans_of(factors);
    const CauchyBound bound =
        cauchy_coefficient_bounds(phase, spans, c, d, h, {nullptr, d, n, nullptr});
    if (!bound.present) continue;
    ++checked;
    EXPECT_GE(bound.bound, partial_tail(phase, factors, c, d, h, n))
        << round << " d " << d << " h " << h << " n " << n;
  }
  // A missing bound is allowed and skipped, so more than 16 of the 24 rounds must have been
  // compared for the test to count.
  EXPECT_GT(checked, 16);
}

TEST(ExpUpperBound, AboveAndCloseToTheExponential) {
  std::mt19937_64 rng(32);
  std::uniform_real_distribution<double> unit(0.0, 700.0);
  BigFloat e(200), relative(200);
  std::vector<double> arguments{1e-300, 0.0625, 0.0625000001, 1, 2, 10, 700};
  for (int i = 0; i < 200; ++i) arguments.push_back(unit(rng));
  for (double a : arguments) {
    const auto bound = exp_upper_bound(a);
    ASSERT_TRUE(bound) << a;
    mpfr_set_d(e.get(), a, MPFR_RNDN);
    mpfr_exp(e.get(), e.get(), MPFR_RNDN);
    // A non-positive comparison means the exponential does not exceed the bound. The ratio below
    // then limits the excess to one part in 1e9, so a valid but very loose bound fails too.
    EXPECT_LE(mpfr_cmp_d(e.get(), *bound), 0) << a;
    mpfr_d_div(relative.get(), *bound, e.get(), MPFR_RNDN);
    EXPECT_LT(mpfr_get_d(relative.get(), MPFR_RNDN) - 1.0, 1e-9) << a;
  }
  // This requires both a present result and exactly 1, with no upward rounding at zero.
  EXPECT_EQ(exp_upper_bound(0.0), 1.0);
  EXPECT_TRUE(exp_upper_bound(709.0));
  for (double a : {1024.0, 1024.5, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(exp_upper_bound(a)) << a;
  }
}

TEST(CauchyCoefficientBounds, EdgeCases) {
  std::mt19937_64 rng(33);
  const auto phase = random_series(rng, 6, 0.1);
  const auto factor = random_series(rng, 4, 1.0);
  const std::vector<std::span<const Enclosure>> one{factor};
  CauchyPhasePlan plan = make_cauchy_phase_plan(phase);
  const CauchyBoundContext context{&plan, 3, 24, nullptr};
  const CauchyBoundContext plain{nullptr, 3, 24, nullptr};

  for (const auto& [c, h] : {std::pair{0.0, 0.5}, {1.0, 0.0}, {-0.0, 0.5}, {1.0, -0.0}}) {
    const CauchyBound zero = cauchy_coefficient_bounds(phase, one, c, 3, h, context);
    EXPECT_TRUE(zero.present);
    EXPECT_EQ(zero.bound, 0.0);
  }
  // The zero cases above were given the plan, yet must return before filling in its magnitudes.
  EXPECT_FALSE(plan.magnitudes_known);

  // A constant carrier leaves a polynomial: nothing at order 24 below degree 24.
  std::vector<Enclosure> deg23(20, Enclosure{0, 0}), deg24(20, Enclosure{0, 0}), deg1(2);
  // The names give the degree of the product, not of this series: 20 coefficients reach degree 19,
  // and with deg3 and deg1 the product has degree 19 + 3 + 1 = 23. With deg4 in place of deg3 it
  // has degree 24.
  deg23[19] = {1, 1};
  deg24[19] = {1, 1};
  deg1[1] = {0.5, 0.5};
  deg1[0] = {1, 1};
  std::vector<Enclosure> deg4(5, Enclosure{0, 0});
  deg4[4] = {1, 1};
  std::vector<Enclosure> deg3(4, Enclosure{0, 0});
  deg3[3] = {1, 1};
  const std::vector<std::span<const Enclosure>> s23{deg23, deg3, deg1};
  const std::vector<std::span<const Enclosure>> s24{deg24, deg4, deg1};
  const CauchyBound below = cauchy_coefficient_bounds(phase, s23, 1.0, 0, 0.5, plain);
  EXPECT_TRUE(below.present);
  EXPECT_EQ(below.bound, 0.0);
  const CauchyBound above = cauchy_coefficient_bounds(phase, s24, 1.0, 0, 0.5, plain);
  EXPECT_TRUE(above.present);
  // Coefficient 24 of this product is 1 * 1 * 0.5, so the true tail is 0.5 * 0.5^24 = 2^-25 and a
  // zero bound would be wrong.
  EXPECT_GT(above.bound, 0.0);

  // Doubles hold every integer up to 2^53 but not 2^53 + 1, so a harmonic beyond this limit could
  // not be converted exactly.
  const std::uint64_t limit = std::uint64_t{1} << 53;
  // The largest harmonic passes the checks (a constant phase leaves the
  // factor's polynomial); one more is refused.
  const std::vector<Enclosure> constant_phase{{0.25, 0.25}, {0, 0}};
  const CauchyBound largest =
      cauchy_coefficient_bounds(constant_phase, one, 1.0, limit, 0.5, plain);
  EXPECT_TRUE(largest.present);
  EXPECT_EQ(largest.bound, 0.0);
  EXPECT_FALSE(cauchy_coefficient_bounds(constant_phase, one, 1.0, limit + 1, 0.5, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, one, 1.0, 3, 1073741824.0, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, one, kNaN, 3, 0.5, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, one, -1.0, 3, 0.5, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, one, 1.0, 3, kNaN, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds({}, one, 1.0, 3, 0.5, plain).present);
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, {}, 1.0, 3, 0.5, plain).present);
  // One coefficient more than the 20 that are accepted, tried first as the phase and then as a
  // factor.
  const std::vector<Enclosure> long_series(21, Enclosure{0.1, 0.1});
  EXPECT_FALSE(cauchy_coefficient_bounds(long_series, one, 1.0, 3, 0.5, plain).present);
  const std::vector<std::span<const Enclosure>> long_factor{long_series};
  EXPECT_FALSE(cauchy_coefficient_bounds(phase, long_factor, 1.0, 3, 0.5, plain).present);
  // The orders just outside 1 to 64.
  for (std::uint32_t order : {0u, 65u}) {
    EXPECT_FALSE(
        cauchy_coefficient_bounds(phase, one, 1.0, 3, 0.5, {nullptr, 3, order, nullptr}).present);
  }
  auto spoilt = phase;
  // A single infinite endpoint is enough for refusal, even though the other coefficients are
  // finite.
  spoilt[2].upper = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(cauchy_coefficient_bounds(spoilt, one, 1.0, 3, 0.5, plain).present);
}

::testing::AssertionResult same(const CauchyBound& a, const CauchyBound& b) {
  // The bounds are compared as bits even when both results are absent, so a stray value or a
  // different sign of zero counts as a mismatch.
  if (a.present != b.present || !ref::same_bits(a.bound, b.bound)) {
    return ::testing::AssertionFailure()
           << a.present << " " << a.bound << " vs " << b.present << " " << b.bound;
  }
  return ::testing::AssertionSuccess();
}

TEST(CauchyPhasePlan, PlansAndCachesGiveTheSameBits) {
  std::mt19937_64 rng(34);
  const auto phase = random_series(rng, 12, 0.05);
  const auto f1 = random_series(rng, 20, 1.0);
  const auto f2 = random_series(rng, 7, 1.0);
  const std::vector<std::span<const Enclosure>> factors{f1, f2};
  CauchyPhasePlan plan = make_cauchy_phase_plan(phase);
  // The plan lives across all four steps while the cache is new for each h. Returning to 0.75 at
  // the end asks the plan for a step it has already served, after others have been in between.
  for (double h : {0.75, 0.125, 3.0, 0.75}) {
    TailPowerCache cache;
    for (std::uint64_t d = 1; d <= 64; ++d) {
      for (std::uint32_t n : {24u, 9u}) {
        const CauchyBound cached =
            cauchy_coefficient_bounds(phase, factors, 1.5, d, h, {&plan, d, n, &cache});
        const CauchyBound plain =
            cauchy_coefficient_bounds(phase, factors, 1.5, d, h, {nullptr, d, n, nullptr});
        EXPECT_TRUE(same(cached, plain)) << "h " << h << " d " << d << " n " << n;
        // A key other than d never reuses a bound made for another harmonic.
        const CauchyBound wrong_key =
            cauchy_coefficient_bounds(phase, factors, 1.5, d, h, {&plan, d + 1, n, &cache});
        EXPECT_TRUE(same(wrong_key, plain)) << "h " << h << " d " << d;
      }
    }
  }
  // Shows that the calls really filled the plan; otherwise the equal bits above would prove
  // little.
  EXPECT_TRUE(plan.magnitudes_known);
  EXPECT_NE(plan.derivative_mask, 0u);
  // A plan made for another series is not used.
  auto other = phase;
  // One changed coefficient must be enough for the plan to be passed over.
  other[3] = {0.3, 0.3};
  const CauchyBound foreign =
      cauchy_coefficient_bounds(other, factors, 1.5, 5, 0.75, {&plan, 5, 24, nullptr});
  const CauchyBound foreign_plain =
      cauchy_coefficient_bounds(other, factors, 1.5, 5, 0.75, {nullptr, 5, 24, nullptr});
  EXPECT_TRUE(same(foreign, foreign_plain));
}

TEST(CauchyPhasePlan, SlotsRotateAndKeysReplace) {
  std::mt19937_64 rng(35);
  const auto phase = random_series(rng, 8, 0.5);
  const auto factor = random_series(rng, 10, 1.0);
  const std::vector<std::span<const Enclosure>> one{factor};
  CauchyPhasePlan plan = make_cauchy_phase_plan(phase);
  // Five remembered radii far above anything this call tries.
  for (int i = 0; i < 5; ++i) {
    // The radii become 2^25 to 2^29, so none equals the radius 1 that the call tries first, and a
    // slot has to be given up for it.
    plan.slots[i].state = CauchyRadiusSlot::kMajorantKnown;
    plan.slots[i].radius = std::ldexp(1.0, 25 + i);
  }
  plan.next_slot = 2;
  const CauchyBound first =
      cauchy_coefficient_bounds(phase, one, 1.0, 7, 0.75, {&plan, 7, 24, nullptr});
  ASSERT_TRUE(first.present);
  // The first radius tried, 1, replaced the oldest slot.
  EXPECT_EQ(plan.slots[2].radius, 1.0);
  EXPECT_EQ(plan.slots[2].exp_key, 7u);
  EXPECT_EQ(plan.slots[2].state, CauchyRadiusSlot::kExpValid);
  EXPECT_NE(plan.next_slot, 2u);
  // The neighbouring slot keeps its 2^26, so the replacement touched only the slot that next_slot
  // named.
  EXPECT_EQ(plan.slots[1].radius, std::ldexp(1.0, 26));

  const CauchyBound second =
      cauchy_coefficient_bounds(phase, one, 1.0, 9, 0.75, {&plan, 9, 24, nullptr});
  ASSERT_TRUE(second.present);
  // Radius 1 is now remembered, so harmonic 9 stays in the same slot and only replaces the key.
  // Going back to 7 below must replace it again and reproduce the first bound exactly.
  EXPECT_EQ(plan.slots[2].exp_key, 9u);
  const CauchyBound again =
      cauchy_coefficient_bounds(phase, one, 1.0, 7, 0.75, {&plan, 7, 24, nullptr});
  EXPECT_TRUE(same(again, first));
  EXPECT_EQ(plan.slots[2].exp_key, 7u);
}

TEST(CauchyCoefficientBounds, AllocatesNothing) {
  std::mt19937_64 rng(36);
  const auto phase = random_series(rng, 20, 0.05);
  const auto factor = random_series(rng, 20, 1.0);
  const std::vector<std::span<const Enclosure>> one{factor};
  CauchyPhasePlan plan = make_cauchy_phase_plan(phase);
  TailPowerCache cache;
  // Created after the series, the plan and the cache, so that only allocations made by the bound
  // calls are counted.
  test::AllocationCounter counter;
  int present = 0;
  for (std::uint64_t d = 1; d <= 8; ++d) {
    present += cauchy_coefficient_bounds(phase, one, 1.0, d, 0.5, {&plan, d, 24, &cache}).present;
  }
  EXPECT_TRUE(counter.untouched());
  // Each of the eight calls must give a bound, so the allocation check covers complete
  // computations and not early refusals.
  EXPECT_EQ(present, 8);
}

}  // namespace
}  // namespace veltrane::interval
