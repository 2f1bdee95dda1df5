// The trajectory model of one output sample: the control window checked,
// its still channels found, and rigorous bounds on the floating-point error
// of evaluating each lane's 20-point interpolant anywhere in the sample; and
// its expansion into four lane polynomials in the centred coordinate
// u = t - 1/2 (point p at t = p - 9). Fixed-size records, no allocation:
// runs once per output sample on the rendering thread.
#pragma once

#include <array>
#include <optional>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/cardinal_basis.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

struct TrajectoryModel {
  const PhaseTrajectory* trajectory = nullptr;
  // Finite, not negative, in lane order.
  std::array<double, 4> lane_errors{};
  // Channel c (point order) has the same value at all 20 points.
  std::array<bool, kTrajectoryChannels> constant{};

  double error(TrajectoryLane lane) const noexcept { return lane_errors[index_of(lane)]; }
};

// Entry m holds the coefficient of u^m of each lane, in lane order.
struct TrajectoryExpansion {
  std::array<LaneValues, kChannelCoefficients> entries{};
};

// The Lagrange weights of the 20 points over t in [0, 1] (point p at
// t = p - 9), each with a bound on the error of forming it factor by factor
// in double arithmetic.
struct TrajectoryWeights {
  std::array<interval::Enclosure, kTrajectoryPoints> value{};
  std::array<double, kTrajectoryPoints> error{};
};
TrajectoryWeights trajectory_lagrange_weights() noexcept;

// Nothing when a value is not finite (or the uniform increment is not) or
// a bound cannot be formed.
std::optional<TrajectoryModel> model_phase_trajectory(const PhaseTrajectory& trajectory) noexcept;

// Nothing when a coefficient bound is not finite.
std::optional<TrajectoryExpansion> expand_phase_trajectory(const TrajectoryModel& model) noexcept;

}  // namespace veltrane::synth
