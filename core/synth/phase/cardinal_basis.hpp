// The fixed cardinal basis of the 20-point control window: the monomial
// coefficients, in the centred time t (point i at t = i - 9.5), of each
// point's Lagrange polynomial, stored as enclosures of the exact rationals;
// the test that lets a channel that does not move skip interpolation; and
// the mapping of the five trajectory polynomials onto the four lanes.
#pragma once

#include <array>
#include <cstdint>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

struct BasisPair {
  double lower;
  double upper;
};

using BasisColumn = std::array<BasisPair, kChannelCoefficients>;

// Column i holds l_i's coefficients of t^0 .. t^19.
const std::array<BasisColumn, kTrajectoryPoints>& midpoint_basis_table() noexcept;

// The pair as an enclosure; a pair that is not finite and ordered is an
// internal error.
interval::Enclosure midpoint_basis_entry(const BasisPair& pair);
// Column i (i <= 19, else an index failure).
CoefficientArray midpoint_basis_column(std::uint64_t i);

// Channel c (c <= 4, else an index failure) has point 0's value, not NaN, at
// every point.
bool trajectory_channel_is_constant(const PhaseTrajectory& trajectory, std::uint64_t c);
inline bool trajectory_channel_is_constant(const PhaseTrajectory& trajectory, TrajectoryChannel c) {
  return trajectory_channel_is_constant(trajectory, index_of(c));
}

// The five interpolated channels, in point order.
using TrajectoryPolynomials = std::array<CoefficientArray, kTrajectoryChannels>;
using LaneValues = std::array<interval::Enclosure, 4>;

// Coefficient k (k <= 19, else an index failure) of the four lanes: total
// phase (unwrapped phase plus offset / 2 pi, cycles), frequency, level,
// position.
LaneValues trajectory_node_channels(const TrajectoryPolynomials& polynomials, std::uint64_t k);

// 2 pi as the double the phase offsets are divided by.
inline constexpr double kOffsetTwoPi = 6.283185307179586;

}  // namespace veltrane::synth
