/*
 * Checks Taylor re-expansions and composed tail bounds against exact rational arithmetic. Seeded
 * random polynomials go through the interval routines, while the same doubles, turned into
 * rationals, go through the Polynomial helpers; an enclosure passes if it holds the exact
 * coefficient, a tail bound if it is no smaller than the exact tail. The helpers feed one another:
 * random_series makes point enclosures, exact_points reads them back, and exact_tail multiplies
 * the results out. Separate cases pin the refused inputs, the reuse of a TailPowerCache across
 * calls and the absence of allocations.
 */
#include "core/interval/cell_taylor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/exact_polynomial.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::Polynomial;
constexpr double kCellTaylorNaN = std::numeric_limits<double>::quiet_NaN();

// Scales a draw from [-1, 1) by a power of two from 2^-4 to 2^3, so magnitudes reach 8 and
// neighbouring coefficients can differ widely in size. It advances the caller's generator, so an
// extra draw here changes the inputs that follow in the same test.
CellPolynomial cell_taylor_random_cell(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  CellPolynomial cell;
  for (double& c : cell.c) c = unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 8) - 4);
  return cell;
}

// Coefficients of p(x + s) in powers of s.
Polynomial shifted(const Polynomial& p, const mpq_class& x) {
  return ref::compose(p, Polynomial{x, 1});
}

// Seven evenly spaced points with both ends included, computed in rationals so that no sample is
// rounded out of the interval. For [0, 1] they run 0, 1/6, ..., 1; if the ends coincide, the same
// point comes back seven times.
std::vector<mpq_class> points_of(const Enclosure& x) {
  std::vector<mpq_class> points;
  const mpq_class lo = exact(x.lower), hi = exact(x.upper);
  for (int i = 0; i <= 6; ++i) points.push_back(lo + (hi - lo) * mpq_class(i, 6));
  return points;
}

TEST(CellTaylorBounds, ReexpansionsContainTheExactCoefficients) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    const CellPolynomial cell = cell_taylor_random_cell(rng);
    // One round in three uses a single point, where X has no width that could mask a wrong
    // coefficient.
    double a = unit(rng), b = round % 3 == 0 ? a : unit(rng);
    if (a > b) std::swap(a, b);
    const CellTaylorModel model = cell_taylor_bounds(cell, {a, b});
    ASSERT_TRUE(model.present);
    Polynomial p;
    for (double c : cell.c) p.push_back(exact(c));
    for (const mpq_class& x : points_of({a, b})) {
      const Polynomial q = shifted(p, x);
      // Composing with the linear x + s keeps the length, so q has eight entries like p and q[i]
      // stays in range.
      for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(ref::contains(model.coefficients[i], q[i])) << round << " T_" << i;
      }
    }
  }
}

TEST(CellTaylorBounds, EdgeCases) {
  std::mt19937_64 rng(22);
  const CellPolynomial cell = cell_taylor_random_cell(rng);
  const CellTaylorModel at_zero = cell_taylor_bounds(cell, {0, 0});
  ASSERT_TRUE(at_zero.present);
  // An upper end of 1e-300 moves the exact coefficients by far less than the spacing of doubles
  // near them, so the widening asserted below comes from outward steps and not from the width of
  // X.
  const CellTaylorModel near_zero = cell_taylor_bounds(cell, {0, 1e-300});
  ASSERT_TRUE(near_zero.present);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(ref::same_bits(at_zero.coefficients[i], Enclosure{cell.c[i], cell.c[i]}));
  }
  // Every coefficient but the leading one, which is c_7 whatever X is, goes
  // through an outward operation.
  for (int i = 0; i < 7; ++i) {
    EXPECT_LT(near_zero.coefficients[i].lower, cell.c[i]) << i;
    EXPECT_GT(near_zero.coefficients[i].upper, cell.c[i]) << i;
  }
  EXPECT_TRUE(ref::same_bits(near_zero.coefficients[7], Enclosure{cell.c[7], cell.c[7]}));
  // X has to lie within [0, 1]. An end outside it, or a NaN end, gives a model that is not present
  // rather than a clamped one.
  EXPECT_FALSE(cell_taylor_bounds(cell, {-0.1, 0.5}).present);
  EXPECT_FALSE(cell_taylor_bounds(cell, {0.5, 1.5}).present);
  EXPECT_FALSE(cell_taylor_bounds(cell, {kCellTaylorNaN, 0.5}).present);
  CellPolynomial spoilt = cell;
  spoilt.c[6] = kCellTaylorNaN;
  EXPECT_FALSE(cell_taylor_bounds(spoilt, {0.2, 0.3}).present);
  // Replaces the NaN, so overflow alone causes the refusal: the coefficient of s^6 is c_6 + 7 c_7
  // x, about 7.3e308 at x = 0.9, beyond the largest double of about 1.8e308.
  spoilt.c[6] = 1e308;
  spoilt.c[7] = 1e308;
  EXPECT_FALSE(cell_taylor_bounds(spoilt, {0.9, 1.0}).present);
}

TEST(BernsteinBasisTaylor, ContainsTheExactCoefficients) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (unsigned k = 0; k < 8; ++k) {
    for (int round = 0; round < 4; ++round) {
      // Round 0 pins X to the point 0; the later rounds draw two ends and order them.
      double a = round == 0 ? 0.0 : unit(rng), b = round == 0 ? 0.0 : unit(rng);
      if (a > b) std::swap(a, b);
      const auto coefficients = bernstein_basis_taylor(k, {a, b});
      ASSERT_TRUE(coefficients);
      // A basis polynomial has degree 7, so the entry after the eight checked below must be an
      // exact zero, not one widened to the neighbouring subnormals.
      EXPECT_TRUE(ref::same_bits((*coefficients)[8], Enclosure{0, 0}));
      for (const mpq_class& x : points_of({a, b})) {
        const Polynomial basis = ref::bernstein_of_affine(k, x, 1);
        for (int i = 0; i < 8; ++i) {
          EXPECT_TRUE(ref::contains((*coefficients)[i], basis[i])) << k << " " << i;
        }
      }
    }
  }
  // Valid k run from 0 to 7. The last case shows that the ends have no tolerance: even -1e-300 is
  // refused.
  EXPECT_FALSE(bernstein_basis_taylor(8, {0.2, 0.3}));
  EXPECT_FALSE(bernstein_basis_taylor(3, {0.2, 1.5}));
  EXPECT_FALSE(bernstein_basis_taylor(3, {-1e-300, 0.5}));
}

// A random series with `degree` nonzero coefficients, constant term `zero`.
TaylorSeries random_series(std::mt19937_64& rng, std::size_t degree, double scale,
                           bool zero_constant) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  TaylorSeries s;
  s.fill({0, 0});
  // degree is the highest filled index, so it must stay below the series length; the callers here
  // pass at most 19. Degree 3 fills s[0] to s[3], or s[1] to s[3] with zero_constant, the form
  // composed_tail_bound needs for S.
  for (std::size_t i = zero_constant ? 1 : 0; i <= degree; ++i) {
    const double v = unit(rng) * scale;
    s[i] = {v, v};
  }
  return s;
}

// Reads the lower end alone, so the result is exact for point enclosures such as those of
// random_series and would lose the upper end of a wider one.
template <std::size_t Size>
Polynomial exact_points(const std::array<Enclosure, Size>& list) {
  Polynomial p;
  for (const Enclosure& e : list) p.push_back(exact(e.lower));
  return p;
}

// The sum of |F_k| h^k over k >= 24 of A_1 ... A_m T(S).
mpq_class exact_tail(const std::array<Enclosure, 8>& t, const TaylorSeries& s,
                     const std::vector<TaylorSeries>& factors, double h) {
  // Multiplied out in full with no cut at order 24, because the terms beyond the cut are what is
  // being measured.
  Polynomial f = ref::compose(exact_points(t), exact_points(s));
  for (const TaylorSeries& a : factors) f = ref::multiply(f, exact_points(a));
  mpq_class sum = 0, power = 1;
  const mpq_class hq = exact(h);
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (k >= 24) sum += abs(f[k]) * power;
    // Advanced after use, so power equals h^k when coefficient k is read, starting from 1 at k =
    // 0.
    power *= hq;
  }
  return sum;
}

TEST(ComposedTailBound, BoundsTheExactTail) {
  std::mt19937_64 rng(24);
  int checked = 0;
  for (int round = 0; round < 30; ++round) {
    std::array<Enclosure, 8> t;
    for (auto& e : t) {
      const double v = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
      e = {v, v};
    }
    const TaylorSeries s = random_series(rng, 1 + rng() % 19, 0.3, true);
    std::vector<TaylorSeries> factors;
    const std::size_t m = 1 + rng() % 3;
    for (std::size_t j = 0; j < m; ++j)
      factors.push_back(random_series(rng, rng() % 20, 1.0, false));
    // A whole number from 1 to 16 times 2^-1 to 2^-6, so h runs from 1/64 to 8 and falls on both
    // sides of 1.
    const double h =
        std::ldexp(1.0 + static_cast<double>(rng() % 16), -static_cast<int>(rng() % 6) - 1);
    const TailBound bound = composed_tail_bound(t, s, factors, h, nullptr);
    // A random draw may be refused a bound. The count after the loop demands more than 20 of the
    // 30 rounds, so skipping cannot hollow out the test.
    if (!bound.present) continue;
    ++checked;
    EXPECT_GE(exact(bound.bound), exact_tail(t, s, factors, h)) << round << " h " << h;
    EXPECT_EQ(bound.radii_tried >= 1, bound.bound > 0.0);
    EXPECT_LE(bound.radii_tried, 5u);
  }
  EXPECT_GT(checked, 20);
}

TEST(ComposedTailBound, DegreesRadiiAndCaches) {
  std::mt19937_64 rng(25);
  std::array<Enclosure, 8> t;
  for (auto& e : t) e = {0.5, 0.5};
  const TaylorSeries s3 = random_series(rng, 3, 0.5, true);
  const std::vector<TaylorSeries> factor2{random_series(rng, 2, 1.0, false)};
  const std::vector<TaylorSeries> factor3{random_series(rng, 3, 1.0, false)};
  // 2 + 7 x 3 = 23: a polynomial below the order.
  const TailBound below = composed_tail_bound(t, s3, factor2, 0.5, nullptr);
  EXPECT_TRUE(below.present);
  EXPECT_EQ(below.bound, 0.0);
  EXPECT_EQ(below.radii_tried, 0u);
  // One degree more, 3 + 7 x 3 = 24, reaches the order: the exact tail is then the single term
  // |F_24| h^24, and at least one radius has to be tried.
  const TailBound at = composed_tail_bound(t, s3, factor3, 0.5, nullptr);
  ASSERT_TRUE(at.present);
  EXPECT_GT(at.bound, 0.0);
  EXPECT_GE(at.radii_tried, 1u);
  EXPECT_GE(exact(at.bound), exact_tail(t, s3, factor3, 0.5));

  for (double h :
       {0.0, -0.5, kCellTaylorNaN, std::numeric_limits<double>::infinity(), 1073741824.0}) {
    EXPECT_FALSE(composed_tail_bound(t, s3, factor3, h, nullptr).present) << h;
  }
  TaylorSeries offset = s3;
  // The constant term of S must be exactly zero; 1e-300 is already refused. So are an empty factor
  // list and one of four, while one to three factors are accepted.
  offset[0] = {1e-300, 1e-300};
  EXPECT_FALSE(composed_tail_bound(t, offset, factor3, 0.5, nullptr).present);
  EXPECT_FALSE(composed_tail_bound(t, s3, {}, 0.5, nullptr).present);
  const std::vector<TaylorSeries> four(4, factor3[0]);
  EXPECT_FALSE(composed_tail_bound(t, s3, four, 0.5, nullptr).present);
  // These values fit the least power of two strictly above h: 1.0 gives 2, not 1, and 5.0 gives 8.
  // For h = 2^30 that would be 2^31, past the exponents 0 to 30 that the cache entries cover.
  EXPECT_EQ(starting_radius(0.5), 1.0);
  EXPECT_EQ(starting_radius(1.0), 2.0);
  EXPECT_EQ(starting_radius(5.0), 8.0);
  EXPECT_FALSE(starting_radius(1073741824.0));

  // A shared cache gives the same bits and is filled once.
  TailPowerCache cache;
  const TailBound first = composed_tail_bound(t, s3, factor3, 0.5, &cache);
  ASSERT_TRUE(cache.initialised);
  EXPECT_EQ(cache.key, 0.5);
  // A copy taken between the two calls, so the loop below can show that the second call set no
  // further entries.
  const TailPowerCache filled = cache;
  const TailBound second = composed_tail_bound(t, s3, factor3, 0.5, &cache);
  EXPECT_TRUE(ref::same_bits(first.bound, at.bound));
  EXPECT_TRUE(ref::same_bits(second.bound, at.bound));
  for (int e = 0; e < 31; ++e) {
    EXPECT_EQ(cache.entries[e].set, filled.entries[e].set);
  }
  // Another h leaves the cache as it was and still gives its own bound.
  const TailBound other = composed_tail_bound(t, s3, factor3, 0.25, &cache);
  const TailBound other_plain = composed_tail_bound(t, s3, factor3, 0.25, nullptr);
  EXPECT_TRUE(ref::same_bits(other.bound, other_plain.bound));
  EXPECT_EQ(cache.key, 0.5);
  // A stored entry is (h / 2^e)^24 exactly as computed without the cache.
  for (int e = 0; e < 31; ++e) {
    if (!cache.entries[e].set) continue;
    const double r = std::ldexp(1.0, e);
    // The division steps outward before the power is taken, so the expected entry repeats both
    // operations in that order to match to the bit.
    EXPECT_TRUE(ref::same_bits(cache.entries[e].power,
                               ratio_power(interval_div_outward({0.5, 0.5}, {r, r}), 24)));
  }
}

TEST(ComposedTailBound, AllocatesNothing) {
  std::mt19937_64 rng(26);
  std::array<Enclosure, 8> t;
  for (auto& e : t) e = {0.5, 0.75};
  const TaylorSeries s = random_series(rng, 19, 0.3, true);
  const std::vector<TaylorSeries> factors{random_series(rng, 19, 1.0, false),
                                          random_series(rng, 5, 1.0, false)};
  const CellPolynomial cell = cell_taylor_random_cell(rng);
  TailPowerCache cache;
  // Built after the vectors, whose own allocations would otherwise count. With S of degree 19 and
  // factors of 19 and 5, the product has degree 7 x 19 + 24 = 157, so the call cannot take the
  // zero-tail exit.
  test::AllocationCounter counter;
  const TailBound bound = composed_tail_bound(t, s, factors, 0.125, &cache);
  const CellTaylorModel model = cell_taylor_bounds(cell, {0.25, 0.5});
  const auto basis = bernstein_basis_taylor(3, {0.25, 0.5});
  EXPECT_TRUE(counter.untouched());
  EXPECT_TRUE(bound.present && model.present && basis);
}

}  // namespace
}  // namespace veltrane::interval
