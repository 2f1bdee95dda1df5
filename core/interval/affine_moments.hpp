// Affine moments of periodic cells: rigorous enclosures of the eight degree-7
// Bernstein moments m_k = integral over [t0, t1] of p(phi(t)) B_k(t) dt of
// one cell polynomial p along a phase phi that is affine in time. A piece
// covering the whole step composes p with the phase and integrates against
// exact monomial moments; any other piece uses the 8-point Gauss-Legendre
// rule, exact for the degree-14 integrand. Both have scalar and AVX2 kernels
// with the same results. Nothing here allocates.
#pragma once

#include <array>
#include <cstdint>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

// Constant tables of the moments, built once into a slot the caller owns.
struct AffineMomentTables {
  // [k][j] encloses the integral over [0, 1] of t^j B_k(t).
  std::array<std::array<Enclosure, 8>, 8> bernstein_monomial_moments;
  std::array<Enclosure, 8> gauss_nodes;    // on [0, 1], ascending
  std::array<Enclosure, 8> gauss_weights;  // summing to 1
  std::array<Enclosure, 15> reciprocals;   // entry n - 1 encloses 1 / n
};

struct AffineCellMoments {
  bool present = false;
  std::array<Enclosure, 8> moments{};
};

// Row k (0 .. 7, else an internal error) of the monomial moments.
std::array<Enclosure, 8> bernstein_monomial_moment_row(unsigned k);

AffineMomentTables build_affine_moment_tables();

// The moments of `cell` over the piece from `time_start` to `time_end` of the
// unit step, the cell's local phase running affinely from `phase_start` to
// `phase_end`. `vectorized` selects the AVX2 kernels (used only where the
// processor has AVX2; the results are the same). Absent for phases or times
// outside [0, 1], non-finite inputs, a time start after the time end, or a
// value that overflows.
AffineCellMoments affine_moments_cell(const AffineMomentTables& tables, const CellPolynomial& cell,
                                      const Enclosure& phase_start, const Enclosure& phase_end,
                                      const Enclosure& time_start, const Enclosure& time_end,
                                      std::uint8_t vectorized);

}  // namespace veltrane::interval
