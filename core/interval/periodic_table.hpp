// Periodic signal tables: one frame of n samples (n a power of two) as n
// cells, cell e holding the degree-7 polynomial through the samples at
// e-3 .. e+4 (around the period) in powers of the local coordinate u in
// [0, 1]. Built off the audio thread; read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace veltrane::interval {

// p(u) = c[0] + c[1] u + ... + c[7] u^7; one cache line per cell.
struct alignas(64) CellPolynomial {
  std::array<double, 8> c;
};
static_assert(sizeof(CellPolynomial) == 64);

// Exactly n cells at a 64-byte boundary; cell e covers positions [e, e + 1).
struct PeriodicTable {
  std::vector<CellPolynomial> cells;
};

// Borrowed cells of one table.
struct PeriodicTableView {
  const CellPolynomial* cells = nullptr;
  std::size_t count = 0;
};

PeriodicTableView view_of(const PeriodicTable& table) noexcept;

// Builds the table of a frame. `planned_bytes` (n x 64) is accepted and not
// used. The sample count must equal n and n must be 0 or a power of two, else
// an internal error. Samples are not checked: a non-finite sample makes the
// eight cells that read it non-finite.
PeriodicTable build_periodic_table(std::size_t n, std::size_t planned_bytes,
                                   std::span<const double> samples);

// The same cells written into storage the caller holds (one cell per sample):
// for tables whose cells share an allocation with other data. A sample count
// other than the cell count, or one that is not 0 or a power of two, is an
// internal error.
void fill_periodic_table(std::span<CellPolynomial> cells, std::span<const double> samples);

// Row k (0 .. 7, else an internal error) of the Lagrange matrix for the nodes
// u = -3 .. 4: the coefficients of the basis polynomial that is 1 at u = k - 3,
// in ascending powers.
std::array<double, 8> lagrange_basis_row(unsigned k);

}  // namespace veltrane::interval
