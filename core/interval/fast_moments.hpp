// Fast affine moments: the eight degree-7 Bernstein moments of one cell
// polynomial along an affine phase piece, by the 8-point Gauss-Legendre rule
// in plain binary64 (exact for the degree-14 integrand) plus a rigorous
// allowance for rounding and for the radii of the inputs.
#pragma once

#include <array>
#include <optional>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

// The cell's local phase at both ends of the piece and the piece within the
// unit time step, all within [0, 1].
struct AffinePiece {
  Enclosure phase_start;
  Enclosure phase_end;
  Enclosure time_start;
  Enclosure time_end;
};

// m_k encloses the integral over the piece of p(phase(t)) B_k(t), with
// `value_bound` >= sum |c_j| and `slope_bound` >= sum j |c_j| over the table's
// cells. No result when an input is out of range or not finite, or a value
// overflows; the piece's enclosures must each be ordered (internal error).
std::optional<std::array<Enclosure, 8>> fast_affine_moments(const CellPolynomial& cell,
                                                            double value_bound, double slope_bound,
                                                            const AffinePiece& piece);

}  // namespace veltrane::interval
