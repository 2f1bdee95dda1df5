// The two views of one output sample's control trajectory that the mixture
// integration reads: the derivative bundle (four control channels as
// polynomials in the centred coordinate u in [-1/2, 1/2], with their slope
// coefficients and base enclosures) and the trajectory window (the five
// channels interpolated over any part of the sample, with their rates); and
// the small polynomial routines the integration kernels share. Fixed-size
// records; nothing allocates. Every failure is reported as absence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/phase/trajectory.hpp"

namespace veltrane::synth {

struct DerivativeBundle {
  // In channel order.
  std::array<interval::Enclosure, kControlChannels> bases{};
  std::array<ChannelPolynomial, kControlChannels> channels{};
};

// Up to three coefficient arrays (the rest zero), their orders and count.
struct PackedPolynomialSet {
  std::array<CoefficientArray, 3> arrays{};
  std::array<std::uint64_t, 3> orders{};
  std::uint64_t count = 0;
};

// Rates are derivatives with respect to the stencil position; both in lane
// order (total phase, frequency, level, position).
struct TrajectoryWindow {
  LaneValues rates{};
  LaneValues values{};
};

// The highest k in 2..19 with a bound that is not 0 (NaN counts), else 1
// when c_1 is not exactly zero, else 0.
std::uint64_t channel_order(const CoefficientArray& coefficients) noexcept;

std::optional<DerivativeBundle> build_derivative_bundle(const TrajectoryModel& model);

// One to three arrays with every bound finite.
std::optional<PackedPolynomialSet> pack_channel_polynomials(
    std::span<const CoefficientArray> arrays) noexcept;

// s p with o added to the constant term; every bound in and out finite.
std::optional<CoefficientArray> map_coefficient_array(
    const interval::Enclosure& s, const interval::Enclosure& o,
    const CoefficientArray& coefficients) noexcept;

// Channel 1 over [lower, upper] of dense interval i, read through `seeds`
// (filled on first use).
std::optional<interval::Enclosure> channel_one_over_interval(const DerivativeBundle& bundle,
                                                             ValueProductTable& seeds,
                                                             std::uint64_t i, double lower,
                                                             double upper);

// [a, b] of dense interval i; absent unless 0 <= a <= b <= 1 (-0 passes).
std::optional<TrajectoryWindow> read_trajectory_window(const PhaseTrajectory& trajectory,
                                                       std::uint64_t i, double a,
                                                       double b) noexcept;
// The window over the positions `t` (inside [0, 1], 0 at point 9).
TrajectoryWindow interpolate_trajectory(const PhaseTrajectory& trajectory,
                                        const interval::Enclosure& t) noexcept;

}  // namespace veltrane::synth
