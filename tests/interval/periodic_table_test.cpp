/*
 * Checks the building of periodic tables in two layers. First the rows of the interpolation matrix
 * are compared with exact rational coefficients; then cells built from samples are evaluated
 * exactly at their eight taps, with a bound derived from those same rows. Cell e reads samples e-3
 * to e+4 around the period, and the wrap, short-frame and bad-sample tests all rest on that
 * window. The remaining tests cover the empty frame and the arguments that must throw.
 */
#include "core/interval/periodic_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;

// Coefficients of l_k, the Lagrange basis polynomial for the nodes -3 .. 4
// that is 1 at k - 3, exactly.
std::array<mpq_class, 8> exact_lagrange_row(int k) {
  // The product of the factors (x - v) over the other seven nodes is built up one factor at a
  // time, lowest power first, and divided by its value at node k at the end.
  std::array<mpq_class, 8> q;
  q.fill(0);
  q[0] = 1;
  int degree = 0;
  mpq_class denominator = 1;
  for (int j = 0; j < 8; ++j) {
    if (j == k) continue;
    const int v = j - 3;
    // Going from high to low powers keeps q[m - 1] at its old value until it has been used. The
    // factors x + 3 and x + 2 turn {1} into {3, 1} and then {6, 5, 1}.
    for (int m = degree + 1; m >= 1; --m) q[m] = q[m - 1] - v * q[m];
    q[0] = -v * q[0];
    ++degree;
    // The offset of 3 cancels in the difference of two nodes. For k = 3 the product is
    // 3*2*1*(-1)*(-2)*(-3)*(-4) = 144, so the leading coefficient is 1/144.
    denominator *= k - j;
  }
  for (mpq_class& c : q) c /= denominator;
  return q;
}

double round_to_nearest(const mpq_class& value) {
  // 53 bits is the precision of a double, so the one rounding happens here and the later
  // conversion is exact. mpq_get_d would truncate instead.
  ref::BigFloat rounded(53);
  mpfr_set_q(rounded.get(), value.get_mpq_t(), MPFR_RNDN);
  return mpfr_get_d(rounded.get(), MPFR_RNDN);
}

TEST(LagrangeBasisRow, RowsAreTheExactCoefficientsRoundedToNearest) {
  for (unsigned k = 0; k < 8; ++k) {
    const std::array<double, 8> row = lagrange_basis_row(k);
    const std::array<mpq_class, 8> reference = exact_lagrange_row(static_cast<int>(k));
    for (unsigned j = 0; j < 8; ++j) {
      // Zero entries may carry either sign; only their value is fixed.
      const double expected = round_to_nearest(reference[j]);
      EXPECT_TRUE(expected == 0.0 ? row[j] == 0.0 : ref::same_bits(row[j], expected))
          << "row " << k << " column " << j << ": " << row[j];
    }
  }
  // Reference rows: node 0 and node 4.
  const std::array<double, 8> node0 = lagrange_basis_row(3);
  const double expected0[8] = {1,
                               -0.25,
                               -1.3611111111111112,
                               0.3402777777777778,
                               0.3888888888888889,
                               -0.09722222222222222,
                               -0.027777777777777776,
                               0.006944444444444444};
  // The reference is typed in decimal, so a few units in the last place are allowed.
  for (unsigned j = 0; j < 8; ++j) EXPECT_DOUBLE_EQ(node0[j], expected0[j]) << j;
  const std::array<double, 8> node4 = lagrange_basis_row(7);
  const double expected4[8] = {0, -1.0 / 140, 0, 7.0 / 720, 0, -1.0 / 360, 0, 1.0 / 5040};
  // Each entry is a quotient of two exactly held integers, which IEEE division rounds correctly,
  // so equality can be demanded.
  for (unsigned j = 0; j < 8; ++j) EXPECT_EQ(node4[j], expected4[j]) << j;
  EXPECT_THAT([] { lagrange_basis_row(8); },
              veltrane::test::ThrowsInternalError("lagrange row index"));
}

std::vector<double> random_frame(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> samples(n);
  for (double& s : samples) s = value(rng);
  return samples;
}

// p(u) exactly, from the stored coefficients.
mpq_class evaluate_exact(const CellPolynomial& cell, int u) {
  mpq_class value = 0;
  for (int j = 7; j >= 0; --j) value = value * u + exact(cell.c[j]);
  return value;
}

// Each cell passes through its eight taps up to the rounding of its
// coefficients: each c_j is a sum of eight rounded products of a rounded
// matrix entry, off by at most about 10 units of 2^-53 of sum_k |M_kj y_k|.
void expect_reproduces_taps(const PeriodicTable& table, const std::vector<double>& samples) {
  const std::size_t n = samples.size();
  std::array<std::array<double, 8>, 8> matrix;
  for (unsigned k = 0; k < 8; ++k) matrix[k] = lagrange_basis_row(k);
  for (std::size_t e = 0; e < n; ++e) {
    const CellPolynomial& cell = table.cells[e];
    // At u = 0 only c[0] counts, so it must be the sample itself without rounding, which is why
    // the error sums below start at j = 1.
    EXPECT_TRUE(ref::same_bits(cell.c[0], samples[e])) << "cell " << e;
    std::array<double, 8> magnitude{};
    for (unsigned j = 1; j < 8; ++j) {
      for (unsigned k = 0; k < 8; ++k) {
        // Adding n * 8 keeps the unsigned index from wrapping below zero, even for n = 1. With n =
        // 8, e = 1 and k = 0 it gives 62 % 8 = 6, two places before the start.
        const double y = samples[(e + n * 8 - 3 + k) % n];
        magnitude[j] += std::fabs(matrix[k][j] * y);
      }
    }
    for (int u = -3; u <= 4; ++u) {
      double bound = 0;
      for (unsigned j = 1; j < 8; ++j) bound += std::pow(std::fabs(u), j) * magnitude[j];
      // 16 units leave some room above the estimate of 10. At u = 0 the bound is zero, so there
      // the value must be exact.
      bound *= 16 * 0x1p-53;
      const auto position = static_cast<std::size_t>(static_cast<long>(e + n * 8) + u) % n;
      const double sample = samples[position];
      // The difference is taken in rationals and converted last, so cancellation cannot hide or
      // add an error.
      const mpq_class error = evaluate_exact(cell, u) - exact(sample);
      EXPECT_LE(std::fabs(error.get_d()), bound) << "cell " << e << " u " << u;
    }
  }
}

TEST(BuildPeriodicTable, CellsReproduceTheirTapsAroundThePeriod) {
  // Lengths below 8 make a cell read the same sample more than once; with n = 1 all eight taps are
  // one sample.
  for (std::size_t n : {1u, 2u, 4u, 8u, 16u, 64u, 1024u}) {
    SCOPED_TRACE(n);
    const std::vector<double> samples = random_frame(n, n);
    const PeriodicTable table = build_periodic_table(n, n * 64, samples);
    ASSERT_EQ(table.cells.size(), n);
    EXPECT_EQ(table.cells.capacity(), n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.cells.data()) % 64, 0u);
    expect_reproduces_taps(table, samples);
    const PeriodicTableView view = view_of(table);
    // The view points into the table's own storage, so it must not outlive the table.
    EXPECT_EQ(view.cells, table.cells.data());
    EXPECT_EQ(view.count, n);
  }
}

TEST(BuildPeriodicTable, EmptyFrameGivesEmptyTable) {
  // Zero is accepted although it is not a power of two.
  const PeriodicTable table = build_periodic_table(0, 0, {});
  EXPECT_TRUE(table.cells.empty());
  EXPECT_EQ(view_of(table).count, 0u);
}

TEST(BuildPeriodicTable, LastCellWrapsToTheStart) {
  // A ramp makes each tap identifiable.
  std::vector<double> samples(8);
  for (std::size_t i = 0; i < 8; ++i) samples[i] = static_cast<double>(i * i + 1);
  const PeriodicTable table = build_periodic_table(8, 512, samples);
  const CellPolynomial& last = table.cells[7];
  // Taps of cell 7: samples 4, 5, 6, 7, 0, 1, 2, 3 at u = -3 .. 4.
  const std::size_t taps[8] = {4, 5, 6, 7, 0, 1, 2, 3};
  // At u = 1 the last cell must already give sample 0, which is 1, not a value past the end.
  for (int u = -3; u <= 4; ++u) {
    const mpq_class value = evaluate_exact(last, u);
    // The tolerance covers coefficient rounding, which powers of u up to 4^7 = 16384 magnify.
    EXPECT_NEAR(value.get_d(), samples[taps[u + 3]], 1e-11) << u;
  }
}

TEST(BuildPeriodicTable, BrokenCallerContractsAreInternalErrors) {
  const std::vector<double> seven(7, 1.0);
  EXPECT_THAT([&] { build_periodic_table(8, 512, seven); },
              veltrane::test::ThrowsInternalError("periodic table sample count"));
  const std::vector<double> six(6, 1.0);
  // The sample count matches the length here, so only the power-of-two rule can fail.
  EXPECT_THAT([&] { build_periodic_table(6, 384, six); },
              veltrane::test::ThrowsInternalError("periodic table length is a power of two"));
}

TEST(BuildPeriodicTable, HostileFramesBuildWithoutFaults) {
  constexpr std::size_t n = 32;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> frames;
  frames.push_back(std::vector<double>(n, 1e308));
  std::vector<double> alternating(n);
  for (std::size_t i = 0; i < n; ++i) alternating[i] = i % 2 ? -1e300 : 1e300;
  frames.push_back(alternating);
  for (double bad : {nan, inf, -inf}) {
    std::vector<double> frame = random_frame(n, 5);
    frame[10] = bad;
    frames.push_back(frame);
  }
  for (const std::vector<double>& frame : frames) {
    PeriodicTable table;
    ASSERT_NO_THROW(table = build_periodic_table(n, n * 64, frame));
    ASSERT_EQ(table.cells.size(), n);
  }
  // A non-finite sample spoils exactly the eight cells that read it.
  std::vector<double> frame = random_frame(n, 6);
  frame[10] = nan;
  const PeriodicTable table = build_periodic_table(n, n * 64, frame);
  for (std::size_t e = 0; e < n; ++e) {
    bool finite = true;
    // One coefficient that is not finite is enough to mark the cell as spoiled.
    for (double c : table.cells[e].c) finite = finite && std::isfinite(c);
    // Cell 6 reads sample 10 as its last tap, 6 + 4, and cell 13 as its first, 13 - 3.
    const bool reads_sample = e >= 6 && e <= 13;  // taps e-3 .. e+4
    EXPECT_EQ(finite, !reads_sample) << e;
  }
}

}  // namespace
}  // namespace veltrane::interval
