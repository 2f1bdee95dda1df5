/*
 * Turns power-of-two sample frames into cell polynomials by multiplying eight neighbouring samples
 * with a Lagrange coefficient matrix. The matrix is computed once per fill, and building a table
 * is a checked allocation followed by that fill.
 */
#include "core/interval/periodic_table.hpp"

#include <bit>

#include "core/base/internal_error.hpp"

namespace veltrane::interval {

PeriodicTableView view_of(const PeriodicTable& table) noexcept {
  // The view holds a bare pointer, so it is valid only while the table lives and its vector does
  // not reallocate.
  return {table.cells.data(), table.cells.size()};
}

std::array<double, 8> lagrange_basis_row(unsigned k) {
  base::ensure(k <= 7, "lagrange row index");
  std::array<double, 8> q{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double d = 1.0;
  unsigned degree = 0;
  for (unsigned j = 0; j < 8; ++j) {
    if (j == k) continue;
    const double v = static_cast<double>(j) - 3.0;
    // Multiply q by (u - v), highest degree first so each step reads the old
    // coefficients.
    for (unsigned m = degree + 1; m >= 1; --m) q[m] = q[m - 1] - v * q[m];
    q[0] = -v * q[0];
    ++degree;
    // Both nodes are shifted by 3, so index differences equal node differences. For k = 3 the
    // product is 3 * 2 * 1 * -1 * -2 * -3 * -4 = 144.
    d *= static_cast<double>(static_cast<int>(k) - static_cast<int>(j));
  }
  for (double& coefficient : q) coefficient /= d;
  return q;
}

void fill_periodic_table(std::span<CellPolynomial> cells, std::span<const double> samples) {
  const std::size_t n = cells.size();
  base::ensure(n == samples.size(), "periodic table sample count");
  // Taps wrap with the mask n - 1, which is only the period for powers of two.
  base::ensure(n == 0 || std::has_single_bit(n), "periodic table length is a power of two");
  std::array<std::array<double, 8>, 8> matrix;
  for (unsigned k = 0; k < 8; ++k) matrix[k] = lagrange_basis_row(k);

  const std::size_t mask = n - 1;
  for (std::size_t e = 0; e < n; ++e) {
    std::array<double, 8> y;
    // Unsigned wraparound makes the mask work below zero: with e = 0, k = 0 and n = 8, -3 becomes
    // index 5.
    for (std::size_t k = 0; k < 8; ++k) y[k] = samples[(e - 3 + k) & mask];
    CellPolynomial& cell = cells[e];
    // Tap 3 sits at u = 0, so the sample is copied without rounding.
    cell.c[0] = y[3];
    for (std::size_t j = 1; j < 8; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < 8; ++k) sum += matrix[k][j] * y[k];
      cell.c[j] = sum;
    }
  }
}

PeriodicTable build_periodic_table(std::size_t n, std::size_t /*planned_bytes*/,
                                   std::span<const double> samples) {
  // Checked before the resize, so a mismatch allocates nothing.
  base::ensure(n == samples.size(), "periodic table sample count");
  base::ensure(n == 0 || std::has_single_bit(n), "periodic table length is a power of two");
  PeriodicTable table;
  table.cells.resize(n);
  fill_periodic_table(table.cells, samples);
  return table;
}

}  // namespace veltrane::interval
