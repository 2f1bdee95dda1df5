/*
 * Checks the interval arithmetic that projects Taylor series onto a degree-7 basis by comparing
 * each enclosure with an exact rational result. Inputs are mostly short dyadic numbers, so they
 * convert to rationals without error, and the reference helpers redo products and integrals in
 * GMP. The tests follow the computation upwards, from monomial moments and the projection matrix
 * through series products and composition to prepared projections and table phases. Where a scalar
 * and a packed form exist, they must agree bit for bit as well. The slot for the whole interval is
 * followed through its empty, ready and failed states.
 */
#include "core/synth/phase/taylor_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/interval/packed_kernels.hpp"
#include "tests/interval/reference.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::ref::contains;
using interval::ref::exact;
using interval::ref::same_bits;
using ExactSeries = std::vector<mpq_class>;

constexpr Enclosure kZeroTerm{0.0, 0.0};

Enclosure point(double x) { return Enclosure{x, x}; }

// Stricter than containing zero: both bounds must be zero, though either sign of zero passes.
bool is_zero(const Enclosure& e) { return e.lower == 0.0 && e.upper == 0.0; }

// Dyadic values with few bits, so products stay exact references.
std::vector<double> random_series(std::mt19937& random, std::size_t n, double zero_share) {
  // Values are multiples of 1/32 from -2 to 2. A zero can also come from the numerator, so
  // zero_share is only a lower bound on the expected share of zeros.
  std::uniform_int_distribution<int> numerator(-64, 64);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::vector<double> series(n);
  for (double& x : series) x = coin(random) < zero_share ? 0.0 : numerator(random) / 32.0;
  return series;
}

std::vector<Enclosure> points(const std::vector<double>& values) {
  std::vector<Enclosure> result;
  for (double x : values) result.push_back(point(x));
  return result;
}

// Keeps the first n terms and drops the rest: (1 + 2u)(3 + 4u) with n = 2 gives 3 and 10, without
// the 8u^2.
ExactSeries exact_product(const ExactSeries& a, const ExactSeries& b, std::size_t n) {
  ExactSeries out(n, 0);
  for (std::size_t i = 0; i < a.size() && i < n; ++i) {
    for (std::size_t k = 0; k < b.size() && i + k < n; ++k) out[i + k] += a[i] * b[k];
  }
  return out;
}

ExactSeries exact_of(const std::vector<double>& values) {
  ExactSeries result;
  for (double x : values) result.push_back(exact(x));
  return result;
}

// A panel of dense interval 3 whose total phase is the point series
// `phase` (in u) and whose other channels are constants.
IntervalCell panel(double lower, double upper, const std::vector<double>& phase,
                   WholeIntervalProjectionSlot* slot) {
  IntervalCell cell;
  cell.projection = slot;
  cell.interval_index = 3;
  cell.lower = lower;
  cell.upper = upper;
  // For 0.25 to 0.5 this gives midpoint 0.375 and half-width 0.125, so midpoint + half_width * u
  // covers the panel as u runs from -1 to 1.
  cell.midpoint = (lower + upper) / 2.0;
  cell.half_width = (upper - lower) / 2.0;
  // The normalized bounds span the whole panel by default; a test that wants only part of it
  // overwrites them.
  cell.lower_normalized = point(-1.0);
  cell.upper_normalized = point(1.0);
  for (std::size_t k = 0; k < phase.size(); ++k) cell.expansions[0][k] = point(phase[k]);
  // Channels 1, 2 and 3 are level, frequency and position, the values the amplitude weights are
  // applied to later.
  cell.expansions[1][0] = point(0.5);
  cell.expansions[2][0] = point(440.0);
  cell.expansions[3][0] = point(0.25);
  return cell;
}

mpq_class binomial(unsigned n, unsigned k) {
  mpz_class c;
  mpz_bin_uiui(c.get_mpz_t(), n, k);
  return mpq_class(c);
}

// c times the integral over [a, b] of b_r(m + c u) u^k du, exactly.
mpq_class exact_projection(unsigned r, unsigned k, const mpq_class& m, const mpq_class& c,
                           const mpq_class& a, const mpq_class& b) {
  // b_r(m + c u) as a polynomial in u.
  ExactSeries s{m, c};
  // Together with s = m + c u this builds C(7, r) s^r (1 - s)^(7 - r). Each product is given one
  // more term than before, so nothing is truncated.
  ExactSeries one_minus{1 - m, -c};
  ExactSeries poly{binomial(7, r)};
  for (unsigned i = 0; i < r; ++i) poly = exact_product(poly, s, poly.size() + 1);
  for (unsigned i = r; i < 7; ++i) poly = exact_product(poly, one_minus, poly.size() + 1);
  mpq_class sum = 0;
  for (std::size_t j = 0; j < poly.size(); ++j) {
    // The integral of u^(j + k) is (b^e - a^e) / e with e = j + k + 1.
    const unsigned e = static_cast<unsigned>(j + k + 1);
    mpq_class pb = 1, pa = 1;
    for (unsigned i = 0; i < e; ++i) {
      pb *= b;
      pa *= a;
    }
    sum += poly[j] * (pb - pa) / e;
  }
  // The factor c converts du to the panel's own variable. Over the whole interval, with m = c =
  // 1/2 and k = 0, every r gives 1/8.
  return c * sum;
}

TEST(MonomialMoments, ExactIntegralsOfPowers) {
  const MonomialMoments symmetric = monomial_moments(point(-1.0), point(1.0), point(1.0));
  // 31 moments are what the matrix needs: basis degree up to 7 plus column power up to 23 makes 30
  // the highest.
  for (unsigned j = 0; j < 31; ++j) {
    // Odd powers cancel over [-1, 1]. For even j the denominator j + 1 is odd, so the fraction is
    // already in lowest terms, which matters because mpq_class does not reduce it on construction.
    const mpq_class expected = j % 2 == 1 ? mpq_class(0) : mpq_class(2, j + 1);
    EXPECT_TRUE(contains(symmetric[j], expected)) << j;
  }
  // With equal bounds the moments must enclose zero, but they need not be exactly zero.
  const MonomialMoments empty = monomial_moments(point(0.3), point(0.3), point(0.125));
  for (unsigned j = 0; j < 31; ++j) EXPECT_TRUE(contains(empty[j], mpq_class(0))) << j;
  const MonomialMoments part = monomial_moments(point(-0.5), point(0.75), point(0.0625));
  for (unsigned j = 0; j < 31; ++j) {
    mpq_class pb = 1, pa = 1;
    // Running i up to and including j raises the bounds to the power j + 1.
    for (unsigned i = 0; i <= j; ++i) {
      pb *= exact(0.75);
      pa *= exact(-0.5);
    }
    EXPECT_TRUE(contains(part[j], exact(0.0625) * (pb - pa) / (j + 1))) << j;
  }
}

TEST(ProjectionMatrix, ContainsTheExactBasisIntegrals) {
  struct Case {
    double lower, upper, a, b;
  };
  // Covers an inner panel, the whole interval, and panels cut short at either normalized end.
  for (const Case& c : {Case{0.25, 0.5, -1.0, 1.0}, Case{0.0, 1.0, -1.0, 1.0},
                        Case{0.125, 0.1875, -0.5, 1.0}, Case{0.5, 1.0, -1.0, 0.25}}) {
    IntervalCell cell = panel(c.lower, c.upper, {0.0, 0.25}, nullptr);
    cell.lower_normalized = point(c.a);
    cell.upper_normalized = point(c.b);
    const auto matrix = build_projection_matrix(cell);
    ASSERT_TRUE(matrix.has_value());
    for (unsigned r = 0; r < 8; ++r) {
      for (unsigned k = 0; k < 24; ++k) {
        const mpq_class expected = exact_projection(r, k, exact(cell.midpoint),
                                                    exact(cell.half_width), exact(c.a), exact(c.b));
        EXPECT_TRUE(contains((*matrix)[r][k], expected))
            << c.lower << " row " << r << " column " << k;
        // Containment alone would also accept an uselessly wide interval, so the width is bounded
        // too.
        EXPECT_LT((*matrix)[r][k].upper - (*matrix)[r][k].lower, 1e-12);
      }
    }
  }
  // A midpoint the basis cannot be re-expanded about.
  IntervalCell outside = panel(0.25, 0.5, {0.0}, nullptr);
  // 1.5 lies outside [0, 1], and the build must report an error instead of returning a matrix.
  outside.midpoint = 1.5;
  EXPECT_EQ(build_projection_matrix(outside).error(), PhaseMixtureFailure::NonfiniteEnclosure);
}

TEST(SeriesProduct, ContainsExactProductsAndDropsHigherTerms) {
  std::mt19937 random(131);
  // Without a packed kernel the flag stays 0, and the bit comparison below then runs the scalar
  // form twice.
  const std::uint8_t packed = interval::packed_kernel_level() != 0 ? 1 : 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The lengths vary independently: na covers 1 to 25 and nb covers 1 to 20, so both short and
    // overlong factors occur.
    const std::size_t na = 1 + trial % 25;
    const std::size_t nb = 1 + (trial * 7) % 20;
    const auto a = random_series(random, na, 0.3);
    const auto b = random_series(random, nb, 0.3);
    const auto ea = exact_of(a);
    const auto eb = exact_of(b);
    for (const std::size_t n : {std::size_t{24}, std::size_t{25}}) {
      std::vector<Enclosure> out(n);
      truncated_series_product(points(a), points(b), out);
      const ExactSeries expected = exact_product(ea, eb, n);
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_TRUE(contains(out[j], expected[j])) << trial << " term " << j;
        // An exact zero may come from cancellation, as in 1 * 1 + 1 * (-1), and then only
        // containment is required. When every contributing pair has a zero factor, the enclosure
        // must be exactly zero.
        if (expected[j] == 0) {
          // Exact zeros come only from terms that are all zero here.
          bool any = false;
          for (std::size_t i = 0; i <= j && i < na; ++i) {
            if (j - i < nb && a[i] != 0.0 && b[j - i] != 0.0) any = true;
          }
          if (!any) {
            EXPECT_TRUE(is_zero(out[j])) << trial << " term " << j;
          }
        }
      }
    }
    // Both forms must round identically, so that the choice of kernel cannot change a result.
    const TaylorValues scalar = series_product(0, points(a), points(b));
    const TaylorValues wide = series_product(packed, points(a), points(b));
    for (std::size_t j = 0; j < 24; ++j) {
      EXPECT_TRUE(same_bits(scalar[j], wide[j])) << trial << " term " << j;
    }
  }
  // u^20 u^10 lies beyond both forms: dropped, never wrapped.
  std::vector<Enclosure> high(21, kZeroTerm);
  high[20] = point(1.0);
  std::vector<Enclosure> low(11, kZeroTerm);
  low[10] = point(1.0);
  std::vector<Enclosure> out(25);
  // The only product is u^30. Wrapping it modulo 25 would show up as a false term at index 5.
  truncated_series_product(high, low, out);
  for (const Enclosure& term : out) EXPECT_TRUE(is_zero(term));
}

TEST(ComposeSeries, ContainsTheExactComposition) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 12; ++trial) {
    const auto a = random_series(random, 30, 0.2);
    auto b = random_series(random, 20, 0.4);
    // With no constant term, the i-th power of b starts at u^i. Powers from 25 on therefore cannot
    // reach the 25 kept terms, which is why the reference loop stops there even for a count of 30.
    b[0] = 0.0;
    for (double& x : b) x /= 4.0;
    // The first trial passes more outer terms than the result can hold; the others use 3, 5 and so
    // on up to 23.
    const std::size_t count = trial == 0 ? 30 : 1 + trial * 2;
    const ComposedSeries composed = compose_series(points(a), count, points(b), 20);
    ExactSeries expected(25, 0);
    ExactSeries power{1};
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 25); ++i) {
      for (std::size_t j = 0; j < power.size() && j < 25; ++j)
        expected[j] += exact(a[i]) * power[j];
      // Truncating the power is harmless, since dropped terms could only contribute to still
      // higher ones.
      power = exact_product(power, exact_of(b), 25);
    }
    for (std::size_t j = 0; j < 25; ++j) {
      EXPECT_TRUE(contains(composed[j], expected[j])) << trial << " term " << j;
    }
  }
  // A count of zero means no outer terms at all, so the non-zero coefficients passed in must be
  // ignored.
  const ComposedSeries none = compose_series(points({1.0, 2.0}), 0, points({0.0, 1.0}), 2);
  for (const Enclosure& term : none) EXPECT_TRUE(is_zero(term));
}

TEST(TaylorProjectionRows, PackedAndScalarAgreeAndZerosAddNothing) {
  IntervalCell cell = panel(0.25, 0.5, {0.0, 0.25}, nullptr);
  const auto matrix = build_projection_matrix(cell);
  ASSERT_TRUE(matrix.has_value());
  std::mt19937 random(3);
  const auto values = random_series(random, 24, 0.4);
  TaylorValues taylor{};
  for (std::size_t i = 0; i < 24; ++i) taylor[i] = point(values[i]);
  // The last argument selects the form, 0 for scalar and 1 for packed.
  const auto scalar = project_taylor_values(taylor, *matrix, 0);
  const auto packed = project_taylor_values(taylor, *matrix, 1);
  for (std::size_t r = 0; r < 8; ++r) {
    EXPECT_TRUE(same_bits(scalar[r], packed[r])) << r;
    mpq_class expected = 0;
    for (unsigned k = 0; k < 24; ++k) {
      // 0.375 and 0.125 are the midpoint and half-width of the panel from 0.25 to 0.5.
      expected += exact(values[k]) * exact_projection(r, k, exact(0.375), exact(0.125), -1, 1);
    }
    EXPECT_TRUE(contains(scalar[r], expected)) << r;
  }
  // The step form, with a NaN coefficient making every row the whole line
  // and a NaN matrix term making its own row so, in both forms.
  TaylorValues with_nan = taylor;
  // The coefficient used is the whole line, from minus to plus infinity. Every row reads it, so
  // every row must become unbounded.
  with_nan[5] =
      Enclosure{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  ProjectionMatrix nan_row = *matrix;
  // Only row 2 reads this term, so the other seven rows must stay finite.
  nan_row[2][7] = Enclosure{std::nan(""), std::nan("")};
  for (const std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto plain = project_taylor_enclosure(flag, taylor, *matrix);
    // With finite input the step form must reproduce project_taylor_values bit for bit.
    for (std::size_t r = 0; r < 8; ++r) EXPECT_TRUE(same_bits(plain[r], scalar[r])) << r;
    const auto whole = project_taylor_enclosure(flag, with_nan, *matrix);
    const auto one_row = project_taylor_enclosure(flag, taylor, nan_row);
    const auto whole_scalar = project_taylor_enclosure(0, with_nan, *matrix);
    const auto one_row_scalar = project_taylor_enclosure(0, taylor, nan_row);
    for (std::size_t r = 0; r < 8; ++r) {
      EXPECT_TRUE(same_bits(whole[r], whole_scalar[r])) << r;
      EXPECT_TRUE(std::isinf(whole[r].lower) && std::isinf(whole[r].upper)) << r;
      EXPECT_TRUE(same_bits(one_row[r], one_row_scalar[r])) << r;
      EXPECT_EQ(std::isinf(one_row[r].upper), r == 2) << r;
    }
  }
  const TaylorValues zeros{};
  // Zero terms must leave the starting value 0.5 untouched; even one outward rounding step would
  // change its bits.
  EXPECT_TRUE(same_bits(taylor_projection_rows(zeros, *matrix, point(0.5), 3), point(0.5)));
}

TEST(AmplitudeSeriesProduct, PadsOneFactorAndTruncatesTwo) {
  PackedPolynomialSet one;
  one.count = 1;
  one.orders[0] = 3;
  // Order 3 means four coefficients, 0.5 to 3.5. The result has 25 terms, so the other 21 must be
  // exact zeros.
  for (std::size_t k = 0; k <= 3; ++k) one.arrays[0][k] = point(0.5 + k);
  const auto padded = amplitude_series_product(one);
  ASSERT_TRUE(padded.has_value());
  for (std::size_t k = 0; k < 25; ++k) {
    EXPECT_TRUE(same_bits((*padded)[k], k <= 3 ? point(0.5 + k) : kZeroTerm)) << k;
  }
  std::mt19937 random(19);
  PackedPolynomialSet two;
  two.count = 2;
  // Two factors of order 19 have a product of order 38, of which only the terms up to u^24 are
  // kept.
  two.orders = {19, 19, 0};
  const auto first = random_series(random, 20, 0.1);
  const auto second = random_series(random, 20, 0.1);
  for (std::size_t k = 0; k < 20; ++k) {
    two.arrays[0][k] = point(first[k]);
    two.arrays[1][k] = point(second[k]);
  }
  const auto product = amplitude_series_product(two);
  ASSERT_TRUE(product.has_value());
  const ExactSeries expected = exact_product(exact_of(first), exact_of(second), 25);
  for (std::size_t k = 0; k < 25; ++k) EXPECT_TRUE(contains((*product)[k], expected[k])) << k;
  // One infinite bound in either factor must make the whole product fail instead of spreading into
  // the terms.
  two.arrays[1][4] = Enclosure{0.0, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(amplitude_series_product(two).has_value());
}

TEST(TaylorProjection, PowerRowsAndTheWholeIntervalSlot) {
  PowerRows rows{};
  WholeIntervalProjectionSlot slot;
  // A constant phase: row 0 is 1, every later row 0.
  const IntervalCell constant = panel(0.25, 0.5, {0.375}, &slot);
  // This panel is only part of [0, 1], so the slot passed with it must stay empty and no matrix is
  // handed out.
  const auto flat = prepare_taylor_projection(constant, rows);
  ASSERT_TRUE(flat.has_value());
  EXPECT_TRUE(same_bits(rows[0][0], point(1.0)));
  for (std::size_t n = 0; n < 24; ++n) {
    // Row 0 starts at column 1 because its first entry is the 1 checked above.
    for (std::size_t k = n == 0 ? 1 : 0; k < 24; ++k) EXPECT_TRUE(is_zero(rows[n][k])) << n;
  }
  EXPECT_EQ(slot.state, WholeIntervalProjectionSlot::State::Empty);
  EXPECT_EQ(flat->matrix, nullptr);

  // The rows are the powers of the deviation series.
  const std::vector<double> phase{0.5, 0.25, -0.125, 0.0625};
  const IntervalCell whole = panel(0.0, 1.0, phase, &slot);
  const auto projection = prepare_taylor_projection(whole, rows);
  ASSERT_TRUE(projection.has_value());
  EXPECT_EQ(slot.state, WholeIntervalProjectionSlot::State::Ready);
  // The projection borrows the slot's matrix, so the slot has to outlive it.
  EXPECT_EQ(projection->matrix, &slot.matrix);
  ExactSeries deviation = exact_of(phase);
  // The deviation is the phase without its value at u = 0, here 0.5, so row n has no terms below
  // u^n.
  deviation[0] = 0;
  ExactSeries power{1};
  for (std::size_t n = 0; n < 24; ++n) {
    for (std::size_t k = 0; k < 24; ++k) {
      // In row 0 the reference power has a single term, so the missing ones count as zero.
      EXPECT_TRUE(contains(rows[n][k], k < power.size() ? power[k] : mpq_class(0)))
          << n << " " << k;
    }
    power = exact_product(power, deviation, 24);
  }
  // -0.0 is not the whole interval's start.
  const IntervalCell signed_zero = panel(-0.0, 1.0, phase, &slot);
  // -0.0 == 0.0 holds in floating point, so an ordinary comparison would take the ready slot. The
  // null matrix shows that the sign bit is respected.
  const auto own = prepare_finite_taylor_projection(signed_zero, rows);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->matrix, nullptr);
  EXPECT_EQ(own->row_count, 8u);

  // A slot that failed answers with its failure.
  WholeIntervalProjectionSlot failed;
  // The same bounds and phase succeeded with the other slot, so the error can only come from the
  // mark.
  mark_whole_interval_projection_failed(failed);
  const IntervalCell on_failed = panel(0.0, 1.0, phase, &failed);
  EXPECT_EQ(prepare_taylor_projection(on_failed, rows).error(),
            PhaseMixtureFailure::NonfiniteEnclosure);
}

TEST(TablePhase, LengthsAndDerivedAmplitudes) {
  // In u the phase is 0.40625 + 0.015625 u, so a length of 64 turns the slope into exactly 1.
  const IntervalCell cell = panel(0.25, 0.5, {0.40625, 0.015625}, nullptr);
  // Each weight is a factor, an offset and a channel: -4 * 0.25 + 2 = 1 for position and 0.5 * 440
  // - 0.25 = 219.75 for frequency.
  const AmplitudeDescriptor weights[] = {{point(-4.0), point(2.0), AmplitudeChannel::Position},
                                         {point(0.5), point(-0.25), AmplitudeChannel::Frequency}};
  // Lengths 96, which is not a power of two, and 0 must both be refused.
  for (const std::uint64_t m : {std::uint64_t{96}, std::uint64_t{0}}) {
    EXPECT_FALSE(prepare_table_phase(cell, nullptr, m, 0, weights, 2).has_value()) << m;
  }
  const auto series = prepare_table_phase(cell, nullptr, 64, 26, weights, 2);
  ASSERT_TRUE(series.has_value());
  // 64 x 0.40625 = 26: the fraction is at the cell's start.
  EXPECT_TRUE(contains(series->fraction, mpq_class(0)));
  // Containing zero would still allow a slightly negative lower bound; the fraction must start at
  // exactly 0.
  EXPECT_EQ(series->fraction.lower, 0.0);
  EXPECT_TRUE(contains(series->deviation[1], mpq_class(1)));
  // The three factors are the level and the two weights. Their product at u = 0 is 0.5 * 1 *
  // 219.75 = 109.875.
  EXPECT_EQ(series->amplitude_polynomials.count, 3u);
  // Level 0.5 times the frame weight -4 x 0.25 + 2 times the level weight
  // 0.5 x 440 - 0.25.
  EXPECT_TRUE(contains(series->amplitude[0], exact(0.5) * (220 - exact(0.25))));

  const CoefficientArray& base = cell.expansions[1];
  // With a weight count of 0 the array is ignored and only the level polynomial is packed.
  const auto alone = pack_derived_polynomials(base, base, base, weights, 0);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->count, 1u);
  // Three weights and the level would make four polynomials, one more than the set has room for,
  // so packing must fail.
  const AmplitudeDescriptor three[] = {weights[0], weights[1], weights[0]};
  EXPECT_FALSE(pack_derived_polynomials(base, base, base, three, 3).has_value());
}

}  // namespace
}  // namespace veltrane::synth
