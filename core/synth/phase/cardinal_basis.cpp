/*
 * Serves the fixed interpolation table as checked enclosures and combines interpolated channels
 * into lane values. midpoint_basis_column picks one point's coefficients and passes each pair
 * through midpoint_basis_entry. The constant-channel test and the lane mapping work on their own
 * arguments and do not read the table.
 */
#include "core/synth/phase/cardinal_basis.hpp"

#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace cardinal_basis_detail {

using interval::Enclosure;

constexpr std::array<BasisColumn, kTrajectoryPoints> kTable{{
#include "core/synth/phase/cardinal_basis_table.inc"
}};

}  // namespace cardinal_basis_detail

using namespace cardinal_basis_detail;

const std::array<BasisColumn, kTrajectoryPoints>& midpoint_basis_table() noexcept { return kTable; }

Enclosure midpoint_basis_entry(const BasisPair& pair) {
  // A NaN end fails here, as does a pair whose ends are swapped.
  base::ensure(std::isfinite(pair.lower) && pair.lower <= pair.upper && std::isfinite(pair.upper),
               "fixed midpoint basis has finite ordered endpoints");
  return {pair.lower, pair.upper};
}

CoefficientArray midpoint_basis_column(std::uint64_t i) {
  base::check_index(i, kTrajectoryPoints);
  CoefficientArray column;
  for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
    column[m] = midpoint_basis_entry(kTable[i][m]);
  }
  return column;
}

bool trajectory_channel_is_constant(const PhaseTrajectory& trajectory, std::uint64_t c) {
  base::check_index(c, kTrajectoryChannels);
  const auto channel = static_cast<TrajectoryChannel>(c);
  const double first = trajectory_value(trajectory.points[0], channel);
  if (std::isnan(first)) return false;
  for (std::size_t p = 1; p < kTrajectoryPoints; ++p) {
    // A NaN at a later point also fails this comparison, while 0.0 and -0.0 count as equal.
    if (!(trajectory_value(trajectory.points[p], channel) == first)) return false;
  }
  return true;
}

LaneValues trajectory_node_channels(const TrajectoryPolynomials& polynomials, std::uint64_t k) {
  base::check_index(k, kChannelCoefficients);
  const auto at = [&](TrajectoryChannel c) { return polynomials[index_of(c)][k]; };
  LaneValues lanes;
  // The offset can be divided and added one coefficient at a time because the sum is linear: an
  // offset of about 3.14159 in coefficient 0 adds about half a cycle.
  lanes[index_of(TrajectoryLane::TotalPhase)] = interval::interval_add_outward(
      at(TrajectoryChannel::UnwrappedPhase),
      interval::interval_div_outward(at(TrajectoryChannel::PhaseOffset),
                                     {kOffsetTwoPi, kOffsetTwoPi}));
  lanes[index_of(TrajectoryLane::Frequency)] = at(TrajectoryChannel::Frequency);
  lanes[index_of(TrajectoryLane::Level)] = at(TrajectoryChannel::Level);
  lanes[index_of(TrajectoryLane::Position)] = at(TrajectoryChannel::Position);
  return lanes;
}

}  // namespace veltrane::synth
