/*
 * Checks interval enclosures of the moments of a degree-7 polynomial cell, weighted by the eight
 * Bernstein polynomials, against exact rational integrals. Random and hand-picked pieces go
 * through the table-based method, in scalar and vector form, and through the fast form. Point
 * inputs taken from inside each piece then give exact moments that the results must contain. Other
 * tests require identical bits from both kernels, an absent result for invalid input, and no
 * allocation. Random inputs come from fixed seeds, so adding or reordering draws changes the cases
 * that follow.
 */
#include "core/interval/affine_moments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/interval/fast_moments.hpp"
#include "core/interval/packed_lanes.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::same_bits;
using Poly = std::vector<mpq_class>;  // ascending powers

constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is not a constexpr function, so this constant cannot be constexpr like the one above.
const double kNan = std::nan("");

Poly times(const Poly& a, const Poly& b) {
  // Two factors of degrees m and n give m + n + 1 coefficients. Neither operand may be empty, or
  // the size would be wrong.
  Poly product(a.size() + b.size() - 1, mpq_class(0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) product[i + j] += a[i] * b[j];
  }
  return product;
}

mpq_class integral_over_unit(const Poly& p) {
  mpq_class sum = 0;
  // The integral of tau^i over [0, 1] is 1 / (i + 1).
  for (std::size_t i = 0; i < p.size(); ++i) sum += p[i] / mpq_class(static_cast<long>(i + 1));
  return sum;
}

// Exact moments of p(phase(t)) B_k(t) over [t0, t1] for point inputs, the
// phase running affinely from phi0 at t0 to phi1 at t1: with t = t0 + A tau,
// m_k = A times the integral over tau in [0, 1].
std::array<mpq_class, 8> exact_moments(const CellPolynomial& cell, const mpq_class& phi0,
                                       const mpq_class& phi1, const mpq_class& t0,
                                       const mpq_class& t1) {
  const mpq_class span = t1 - t0;
  const Poly phase{phi0, phi1 - phi0};
  // Horner's rule carried out on whole polynomials: starting from the top coefficient, each step
  // multiplies by the phase, itself a polynomial in tau, and adds the next coefficient to the
  // constant term. The result has degree 7 in tau and is exact.
  Poly value{exact(cell.c[7])};
  for (int j = 6; j >= 0; --j) {
    value = times(value, phase);
    value[0] += exact(cell.c[j]);
  }
  const Poly t{t0, span};
  // Both factors of the Bernstein basis are written in tau: t = t0 + span * tau, and 1 - t = (1 -
  // t0) - span * tau.
  const Poly one_minus_t{mpq_class(1) - t0, -span};
  static const int kBinomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
  std::array<mpq_class, 8> moments;
  for (int k = 0; k < 8; ++k) {
    Poly basis{mpq_class(kBinomial[k])};
    for (int i = 0; i < k; ++i) basis = times(basis, t);
    for (int i = k; i < 7; ++i) basis = times(basis, one_minus_t);
    // The factor span comes from changing the variable from t to tau, so an empty time range gives
    // 0. For the constant cell 1 over [0, 1], all eight moments are 1/8.
    moments[k] = span * integral_over_unit(times(value, basis));
  }
  return moments;
}

CellPolynomial random_cell(std::mt19937_64& rng, double scale = 1.0) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  CellPolynomial cell;
  for (double& c : cell.c) c = unit(rng) * scale;
  return cell;
}

struct Piece {
  Enclosure phase_start, phase_end, time_start, time_end;
};

// A random piece: point ends, or ends widened by a few steps or by up to 1e-9.
Piece random_piece(std::mt19937_64& rng, int widen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto widened = [&](double x) {
    if (widen == 0) return Enclosure{x, x};
    // Four relative steps of 2^-52 amount to between four and eight spacings of x. The added
    // 1e-300 keeps the radius above 0 when x is 0.
    const double r = widen == 1 ? 4 * std::ldexp(std::abs(x) + 1e-300, -52) : unit(rng) * 1e-9;
    // Clamping keeps widened ends inside [0, 1], the range the moment functions accept.
    return Enclosure{std::max(0.0, x - r), std::min(1.0, x + r)};
  };
  double t0 = unit(rng), t1 = unit(rng);
  // Orders the two times before widening. The widened enclosures may still overlap when the times
  // are close, which is why for_points_inside checks the order again.
  if (t0 > t1) std::swap(t0, t1);
  return {widened(unit(rng)), widened(unit(rng)), widened(t0), widened(t1)};
}

// Point inputs inside each enclosure: every combination of ends (time pairs
// only where the start does not pass the end), and all midpoints.
template <class Check>
void for_points_inside(const Piece& piece, Check check) {
  auto ends = [](const Enclosure& e) {
    return std::vector<mpq_class>{exact(e.lower), exact(e.upper)};
  };
  // The declared return type matters: gmpxx arithmetic yields an expression object that refers to
  // its operands, so it must be evaluated to a number before the lambda's temporaries are gone.
  // The midpoint is exact because the sum is rational.
  auto mid = [](const Enclosure& e) -> mpq_class { return (exact(e.lower) + exact(e.upper)) / 2; };
  for (const mpq_class& p0 : ends(piece.phase_start)) {
    for (const mpq_class& p1 : ends(piece.phase_end)) {
      for (const mpq_class& t0 : ends(piece.time_start)) {
        for (const mpq_class& t1 : ends(piece.time_end)) {
          // A start after the end is no valid piece, even if both points lie in their enclosures,
          // so the results need not cover it.
          if (t0 <= t1) check(p0, p1, t0, t1);
        }
      }
    }
  }
  const mpq_class t0 = mid(piece.time_start), t1 = mid(piece.time_end);
  if (t0 <= t1) check(mid(piece.phase_start), mid(piece.phase_end), t0, t1);
}

AffineCellMoments cell_moments(const AffineMomentTables& tables, const CellPolynomial& cell,
                               const Piece& piece, std::uint8_t vectorized) {
  return affine_moments_cell(tables, cell, piece.phase_start, piece.phase_end, piece.time_start,
                             piece.time_end, vectorized);
}

class AffineMoments : public ::testing::Test {
 protected:
  // GoogleTest creates a new fixture for each test, so the tables are built afresh each time and
  // no test can affect another's.
  const AffineMomentTables tables_ = build_affine_moment_tables();
};

TEST_F(AffineMoments, TablesEncloseTheirExactValues) {
  for (int k = 0; k < 8; ++k) {
    // 1/8 has the bits 0x3FC0000000000000. The table must hold its two neighbouring doubles, the
    // tightest enclosure that has 1/8 strictly inside.
    EXPECT_EQ(ref::hex_bits(tables_.bernstein_monomial_moments[k][0].lower), "0x3FBFFFFFFFFFFFFF");
    EXPECT_EQ(ref::hex_bits(tables_.bernstein_monomial_moments[k][0].upper), "0x3FC0000000000001");
    // The integral of t^j B_k(t) over [0, 1] by exact polynomial integration.
    const std::array<mpq_class, 8> whole =
        exact_moments(CellPolynomial{{1, 0, 0, 0, 0, 0, 0, 0}}, 0, 0, 0, 1);
    for (int j = 0; j < 8; ++j) {
      CellPolynomial monomial{};
      monomial.c[j] = 1.0;
      // A phase running from 0 to 1 along with the time equals t, so the monomial cell becomes
      // t^j. For k = 0 and j = 1 the value is 1/72.
      const mpq_class value = exact_moments(monomial, 0, 1, 0, 1)[k];
      EXPECT_TRUE(ref::contains(tables_.bernstein_monomial_moments[k][j], value)) << k << " " << j;
    }
    EXPECT_TRUE(ref::contains(tables_.bernstein_monomial_moments[k][0], whole[k]));
  }
  // The stored 8-point rule integrates every power up to 15 exactly: the
  // sums over the node and weight enclosures contain 1 / (j + 1).
  for (int j = 0; j <= 15; ++j) {
    mpq_class low = 0, high = 0;
    for (int i = 0; i < 8; ++i) {
      const Enclosure& x = tables_.gauss_nodes[i];
      const Enclosure& w = tables_.gauss_weights[i];
      ASSERT_GT(x.lower, 0.0);
      ASSERT_LT(x.lower, x.upper);
      ASSERT_LT(w.lower, w.upper);
      mpq_class xl = 1, xu = 1;
      // Positive nodes keep the order of their ends when raised to a power, so the lower ends give
      // a lower sum and the upper ends an upper sum.
      for (int p = 0; p < j; ++p) xl *= exact(x.lower), xu *= exact(x.upper);
      low += exact(w.lower) * xl;
      high += exact(w.upper) * xu;
    }
    EXPECT_LE(low, mpq_class(1, j + 1)) << j;
    EXPECT_GE(high, mpq_class(1, j + 1)) << j;
  }
  for (int n = 1; n <= 15; ++n) {
    EXPECT_TRUE(ref::contains(tables_.reciprocals[n - 1], mpq_class(1, n))) << n;
  }
  // Rows run from 0 to 7, so 8 is the first index to be refused.
  EXPECT_THAT([] { bernstein_monomial_moment_row(8); },
              test::ThrowsInternalError("monomial moment row index is at most 7"));
}

TEST_F(AffineMoments, MomentsContainTheExactIntegrals) {
  std::mt19937_64 rng(31);
  for (int round = 0; round < 60; ++round) {
    const CellPolynomial cell = random_cell(rng);
    // The rounds cycle through point ends, ends a few steps wide and ends up to 1e-9 wide.
    Piece piece = random_piece(rng, round % 3);
    // Every fifth round spans the whole step exactly, a case that random times would practically
    // never produce.
    if (round % 5 == 0) piece.time_start = {0.0, 0.0}, piece.time_end = {1.0, 1.0};
    for (std::uint8_t vectorized : {0, 1}) {
      const AffineCellMoments result = cell_moments(tables_, cell, piece, vectorized);
      ASSERT_TRUE(result.present);
      for_points_inside(piece, [&](const mpq_class& p0, const mpq_class& p1, const mpq_class& t0,
                                   const mpq_class& t1) {
        const std::array<mpq_class, 8> exact_m = exact_moments(cell, p0, p1, t0, t1);
        for (int k = 0; k < 8; ++k) {
          ASSERT_TRUE(ref::contains(result.moments[k], exact_m[k]))
              << "round " << round << " k " << k << " " << result.moments[k];
        }
      });
    }
  }
}

// The exact whole-step pair takes the composed method; one step off on any end
// takes the quadrature; both contain the exact moments.
TEST_F(AffineMoments, WholeStepAndOneStepOffBothContainTheExactMoments) {
  std::mt19937_64 rng(37);
  const CellPolynomial cell = random_cell(rng);
  const Enclosure phase_start{0.25, 0.25}, phase_end{0.75, 0.75};
  const double below_one = std::nextafter(1.0, 0.0);
  // Against the first pair, the entries change one thing at a time: the sign of a zero, an upper
  // start raised to the smallest subnormal, and a lower end one step below 1. The last moves both
  // ends of the end time below 1.
  const std::vector<std::pair<Enclosure, Enclosure>> times{{{0.0, 0.0}, {1.0, 1.0}},
                                                           {{-0.0, 0.0}, {1.0, 1.0}},
                                                           {{0.0, 5e-324}, {1.0, 1.0}},
                                                           {{0.0, 0.0}, {below_one, 1.0}},
                                                           {{0.0, 0.0}, {below_one, below_one}}};
  std::vector<AffineCellMoments> results;
  for (const auto& [start, end] : times) {
    const AffineCellMoments result =
        affine_moments_cell(tables_, cell, phase_start, phase_end, start, end, 0);
    ASSERT_TRUE(result.present);
    for_points_inside(
        {phase_start, phase_end, start, end},
        [&](const mpq_class& p0, const mpq_class& p1, const mpq_class& t0, const mpq_class& t1) {
          const std::array<mpq_class, 8> exact_m = exact_moments(cell, p0, p1, t0, t1);
          for (int k = 0; k < 8; ++k) {
            EXPECT_TRUE(ref::contains(result.moments[k], exact_m[k])) << k;
          }
        });
    results.push_back(result);
  }
  // -0 counts as 0: the same method and bits as the exact pair.
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(same_bits(results[0].moments[k], results[1].moments[k]));
  // The composed method's enclosures differ from the quadrature's.
  bool differs = false;
  // Entry 2 differs from entry 0 by just one subnormal step in the start, so different bits show
  // that another method was chosen, not that the integral changed noticeably.
  for (int k = 0; k < 8; ++k) differs |= !same_bits(results[0].moments[k], results[2].moments[k]);
  EXPECT_TRUE(differs);
}

TEST_F(AffineMoments, ConstantCellOverTheWholeStep) {
  const CellPolynomial cell{{0.3, 0, 0, 0, 0, 0, 0, 0}};
  const AffineCellMoments result =
      affine_moments_cell(tables_, cell, {0.1, 0.2}, {0.5, 0.6}, {0, 0}, {1, 1}, 0);
  ASSERT_TRUE(result.present);
  // Row 0 can stand for all eight, since the first column holds the same bits in each row. Every
  // moment is 0.3 * 1/8 = 0.0375, and the wide phases must not widen it, because a constant does
  // not depend on the phase.
  const Enclosure eighth = tables_.bernstein_monomial_moments[0][0];
  for (int k = 0; k < 8; ++k) {
    EXPECT_TRUE(same_bits(result.moments[k], interval_mul_outward({0.3, 0.3}, eighth))) << k;
  }
}

TEST_F(AffineMoments, InvalidInputsHaveNoResult) {
  const CellPolynomial cell{{0.5, 0.25, 0, 0, 0, 0, 0, 0.125}};
  CellPolynomial nan_cell = cell;
  nan_cell.c[3] = kNan;
  CellPolynomial huge_cell;
  // Each coefficient is finite, but their sum at phase 1 is 8e308, beyond the largest double of
  // about 1.8e308.
  huge_cell.c.fill(1e308);
  struct Case {
    const char* what;
    CellPolynomial cell;
    Piece piece;
  };
  // A valid piece, so the cases that use it can fail only because of their cell.
  const Piece good{{0.1, 0.1}, {0.9, 0.9}, {0.2, 0.2}, {0.6, 0.6}};
  const std::vector<Case> cases{
      {"phase below 0", cell, {{-1e-300, 0.1}, {0.9, 0.9}, {0.2, 0.2}, {0.6, 0.6}}},
      {"phase above 1", cell, {{0.1, 0.1}, {0.9, 1.0000000000000002}, {0.2, 0.2}, {0.6, 0.6}}},
      {"phase not finite", cell, {{0.1, 0.1}, {kNan, 0.9}, {0.2, 0.2}, {0.6, 0.6}}},
      {"time not finite", cell, {{0.1, 0.1}, {0.9, 0.9}, {0.2, kInf}, {0.6, 0.6}}},
      {"time above 1", cell, {{0.1, 0.1}, {0.9, 0.9}, {0.2, 0.2}, {0.6, 1.5}}},
      {"time start after end", cell, {{0.1, 0.1}, {0.9, 0.9}, {0.5, 0.5}, {0.25, 0.25}}},
      {"coefficient not finite", nan_cell, good},
      {"values overflow", huge_cell, good},
      {"values overflow over the whole step", huge_cell, {{1.0, 1.0}, {1.0, 1.0}, {0, 0}, {1, 1}}},
  };
  for (const Case& c : cases) {
    for (std::uint8_t vectorized : {0, 1}) {
      EXPECT_FALSE(cell_moments(tables_, c.cell, c.piece, vectorized).present) << c.what;
    }
  }
}

// Random and hostile cells and pieces: both kernels agree bit for bit,
// presence included.
TEST_F(AffineMoments, VectorKernelsGiveTheScalarBits) {
  if (!lanes::avx2_usable()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(41);
  // The scales reach from products that underflow to values near the top of the range. Even at
  // 3e306, the eight coefficients sum to at most 2.4e307, so the cell itself stays finite.
  const std::vector<double> scales{1.0, 1e-300, 1e150, 1e290, 3e306};
  for (int round = 0; round < 400; ++round) {
    CellPolynomial cell = random_cell(rng, scales[round % scales.size()]);
    // The overrides use different periods so that they meet in changing combinations. Later
    // assignments win: round 0 first sets the whole step and then ends with the inverted start.
    if (round % 7 == 0) cell.c[round % 8] = 0.0;
    if (round % 11 == 0) cell.c.fill(0.0);
    Piece piece = random_piece(rng, round % 3);
    if (round % 4 == 0) piece.time_start = {0.0, 0.0}, piece.time_end = {1.0, 1.0};
    if (round % 13 == 0) piece.time_start = {0.0, 0.0};  // complements and powers with zeros
    if (round % 17 == 0) piece.phase_start = piece.phase_end = {0.0, 0.0};
    if (round % 19 == 0) piece.time_start = {0.7, 0.3};  // inverted
    const AffineCellMoments scalar = cell_moments(tables_, cell, piece, 0);
    const AffineCellMoments vector = cell_moments(tables_, cell, piece, 1);
    // Presence is compared before the moments, because an absent result has no moments to compare.
    ASSERT_EQ(scalar.present, vector.present) << round;
    if (!scalar.present) continue;
    for (int k = 0; k < 8; ++k) {
      ASSERT_TRUE(same_bits(scalar.moments[k], vector.moments[k]))
          << round << " k " << k << " " << scalar.moments[k] << " " << vector.moments[k];
    }
  }
}

// One node's Bernstein groups with hostile operands: groups the vector code
// cannot reproduce fall back to the scalar formula, with the same bits.
TEST_F(AffineMoments, BernsteinGroupsFallBackToTheScalarFormula) {
  if (!lanes::avx2_usable()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(43);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double binomials[8] = {1, 7, 21, 35, 35, 21, 7, 1};
  // Supplies one operand of the chosen kind: ordinary, zero, zero with a negative lower end, huge,
  // unbounded, inverted by one step, NaN, or spanning almost the whole range. Two draws are made
  // whatever the kind, so the random sequence does not depend on which case is taken.
  auto hostile = [&](int kind) -> Enclosure {
    const double x = unit(rng), y = unit(rng);
    switch (kind) {
      case 0:
        return {std::min(x, y), std::max(x, y)};
      case 1:
        return {0.0, 0.0};
      case 2:
        return {-0.0, 0.0};
      case 3:
        return {1e300, 1e308};
      case 4:
        return {x, kInf};
      case 5:
        return {y, std::nextafter(y, 0.0)};
      case 6:
        return {kNan, x};
      default:
        return {-1e308, 1e308};
    }
  };
  for (int round = 0; round < 3000; ++round) {
    Enclosure g, t[8], s[8], acc[8];
    // With a spread of 8 all kinds are equally likely. With 40, numbers from 8 up become kind 0,
    // so 7 operands in 40 are unusual and a group often mixes them with ordinary lanes.
    const int spread = round % 3 == 0 ? 8 : 40;  // mostly ordinary lanes
    auto kind = [&] {
      const int k = static_cast<int>(rng() % spread);
      return k < 8 ? k : 0;
    };
    g = hostile(kind());
    for (int k = 0; k < 8; ++k)
      t[k] = hostile(kind()), s[k] = hostile(kind()), acc[k] = hostile(kind());
    Enclosure scalar[8], vector[8];
    // Both kernels add to their accumulators in place, so they need separate copies of the same
    // starting values.
    std::copy(acc, acc + 8, scalar);
    std::copy(acc, acc + 8, vector);
    // The kernels read flat doubles, so an Enclosure must be laid out as lower followed directly
    // by upper, and an array of them as alternating ends.
    const double* gp = &g.lower;
    // The scalar kernel handles four rows from k0 per call, so two calls match the single vector
    // call over all eight.
    for (unsigned k0 : {0u, 4u}) {
      lanes::moment_group_scalar(gp, &t[0].lower, &s[0].lower, binomials, &scalar[0].lower, k0);
    }
    lanes::accumulate_bernstein_rows_avx2(gp, &t[0].lower, &s[0].lower, binomials,
                                          &vector[0].lower);
    for (int k = 0; k < 8; ++k) {
      ASSERT_TRUE(same_bits(scalar[k], vector[k]))
          << round << " k " << k << " " << scalar[k] << " " << vector[k];
    }
  }
}

TEST_F(AffineMoments, CallsAllocateNothing) {
  std::mt19937_64 rng(47);
  const CellPolynomial cell = random_cell(rng);
  const Piece piece = random_piece(rng, 2);
  // The counter starts after the cell and piece exist, so only the calls under test fall within
  // its count.
  test::AllocationCounter counter;
  for (std::uint8_t vectorized : {0, 1}) {
    cell_moments(tables_, cell, piece, vectorized);
    affine_moments_cell(tables_, cell, {0.1, 0.2}, {0.4, 0.5}, {0, 0}, {1, 1}, vectorized);
  }
  // The bounds hold for any cell with coefficients in [-1, 1]: the absolute values sum to at most
  // 8, and weighted by their powers to at most 0 + 1 + ... + 7 = 28.
  fast_affine_moments(cell, 8.0, 28.0,
                      {piece.phase_start, piece.phase_end, piece.time_start, piece.time_end});
  build_affine_moment_tables();
  EXPECT_TRUE(counter.untouched());
}

// Value and slope bounds of one cell, rounded up generously.
std::pair<double, double> bounds_of(const CellPolynomial& cell) {
  // For phases in [0, 1], the polynomial is at most the sum of |c_j| and its derivative at most
  // the sum of j * |c_j|. Coefficients 0.5, -0.25 and 0.125 give 0.875 and 0.5. The factor 1 +
  // 1e-12 covers the rounding of these sums.
  double value = 0.0, slope = 0.0;
  for (int j = 0; j < 8; ++j) {
    value += std::abs(cell.c[j]);
    slope += j * std::abs(cell.c[j]);
  }
  return {value * (1 + 1e-12), slope * (1 + 1e-12)};
}

TEST(FastAffineMoments, ContainTheExactIntegrals) {
  std::mt19937_64 rng(53);
  for (int round = 0; round < 80; ++round) {
    const CellPolynomial cell = random_cell(rng, round % 2 == 0 ? 1.0 : 1e-5);
    const Piece piece = random_piece(rng, round % 3);
    const auto [value, slope] = bounds_of(cell);
    const std::optional<std::array<Enclosure, 8>> result = fast_affine_moments(
        cell, value, slope, {piece.phase_start, piece.phase_end, piece.time_start, piece.time_end});
    ASSERT_TRUE(result.has_value()) << round;
    for_points_inside(piece, [&](const mpq_class& p0, const mpq_class& p1, const mpq_class& t0,
                                 const mpq_class& t1) {
      const std::array<mpq_class, 8> exact_m = exact_moments(cell, p0, p1, t0, t1);
      for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(ref::contains((*result)[k], exact_m[k]))
            << "round " << round << " k " << k << " " << (*result)[k];
      }
    });
  }
}

TEST(FastAffineMoments, EdgeCases) {
  const CellPolynomial zero{};
  const AffinePiece whole{{0.1, 0.2}, {0.3, 0.3}, {0.0, 0.0}, {1.0, 1.0}};
  const std::optional<std::array<Enclosure, 8>> zeros = fast_affine_moments(zero, 0.0, 0.0, whole);
  ASSERT_TRUE(zeros.has_value());
  // A zero cell must give exact positive zeros at both ends, with no outward widening.
  for (const Enclosure& m : *zeros) EXPECT_TRUE(same_bits(m, Enclosure{0.0, 0.0}));

  const CellPolynomial cell{{0.5, -0.25, 0.125, 0, 0, 0, 0, 0}};
  struct Case {
    const char* what;
    CellPolynomial cell;
    double value, slope;
    AffinePiece piece;
  };
  CellPolynomial infinite = cell;
  infinite.c[7] = kInf;
  // In the second case the enclosures overlap between 0.3 and 0.35, so ordered times exist, but
  // the midpoints 0.4 and 0.225 are reversed and the fast form returns nothing. The first case
  // shows that even a zero cell does not excuse reversed times.
  const std::vector<Case> cases{
      {"time start after end", zero, 0, 0, {{0.1, 0.1}, {0.2, 0.2}, {0.5, 0.5}, {0.25, 0.25}}},
      {"midpoints out of order", cell, 1, 1, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.5}, {0.1, 0.35}}},
      {"coefficient not finite", infinite, 1, 1, whole},
      {"value bound not finite", cell, kInf, 1, whole},
      {"slope bound not finite", cell, 1, kNan, whole},
      {"phase above 1", cell, 1, 1, {{0.1, 1.5}, {0.3, 0.3}, {0.0, 0.0}, {1.0, 1.0}}},
      {"time below 0", cell, 1, 1, {{0.1, 0.2}, {0.3, 0.3}, {-0.5, 0.0}, {1.0, 1.0}}},
      {"end not finite", cell, 1, 1, {{0.1, 0.2}, {kNan, 0.3}, {0.0, 0.0}, {1.0, 1.0}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(fast_affine_moments(c.cell, c.value, c.slope, c.piece).has_value()) << c.what;
  }
  // An enclosure whose own ends are reversed raises an internal error, whereas the cases above
  // just return no result.
  EXPECT_THAT(
      [&] {
        fast_affine_moments(cell, 1, 1, {{0.4, 0.2}, {0.3, 0.3}, {0.0, 0.0}, {1.0, 1.0}});
      },
      test::ThrowsInternalError("fast moment enclosures are ordered"));
}

// Hostile frames through the table, both moment methods and the fast form:
// no internal error, only absent or wide results.
TEST(FastAffineMoments, HostileFramesRaiseNothing) {
  const AffineMomentTables tables = build_affine_moment_tables();
  const std::vector<std::vector<double>> frames{
      {kNan, 0, 1, 0.5, 0, 0, 0, 0},
      {kInf, -kInf, 0, 0, 1, 0, 0, 0},
      std::vector<double>(8, 1e308),
      {1e300, -1e300, 1e300, -1e300, 1e300, -1e300, 1e300, -1e300},
  };
  for (const std::vector<double>& samples : frames) {
    // Each frame has eight samples, and the table turns them into cells whose coefficients can be
    // infinite, NaN or huge.
    const PeriodicTable table = build_periodic_table(8, 8 * 64, samples);
    for (const CellPolynomial& cell : table.cells) {
      const auto run_all = [&] {
        for (std::uint8_t vectorized : {0, 1}) {
          // The whole step takes the composed method, and the narrower times on the next call take
          // the quadrature, so both methods meet each cell with both kernels.
          affine_moments_cell(tables, cell, {0.1, 0.2}, {0.7, 0.8}, {0, 0}, {1, 1}, vectorized);
          affine_moments_cell(tables, cell, {0.1, 0.2}, {0.7, 0.8}, {0.1, 0.1}, {0.9, 0.9},
                              vectorized);
        }
        // The bounds may themselves be infinite or NaN here, which the fast form has to answer
        // with an absent result rather than an error.
        const auto [value, slope] = bounds_of(cell);
        fast_affine_moments(cell, value, slope, {{0.1, 0.2}, {0.7, 0.8}, {0.1, 0.1}, {0.9, 0.9}});
      };
      EXPECT_NO_THROW(run_all());
    }
  }
}

}  // namespace
}  // namespace veltrane::interval
