// Independent references for the trajectory and channel tests: the cardinal
// basis and each lane's interpolant as exact rationals (GMP), the
// Lagrange-form value and rate in high precision (MPFR), the plain double
// evaluation the trajectory model bounds, and a few smooth trajectories.
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <array>
#include <cstdint>
#include <limits>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth::ref {

using phase_test::kInf;
using phase_test::kNan;
inline constexpr TrajectoryLane kLanes[] = {TrajectoryLane::TotalPhase, TrajectoryLane::Frequency,
                                            TrajectoryLane::Level, TrajectoryLane::Position};

using ExactPolynomial = std::array<mpq_class, kChannelCoefficients>;

// Column i: the coefficients of t^0 .. t^19 of the Lagrange polynomial of
// point i over the nodes t_j = j - 9.5.
const std::array<ExactPolynomial, kTrajectoryPoints>& exact_cardinal_basis();

// Total phase divides the offset by this double, not by 2 pi itself.
mpq_class exact_two_pi();

// The lane's polynomial in u = t - 1/2, as the window defines it: the
// uniform phase ramp, a constant channel's value, or the 20-point
// interpolant of the point values.
ExactPolynomial exact_lane_polynomial(const PhaseTrajectory& trajectory, TrajectoryLane lane);

// sum over n >= k of C(n, k) c_n u^(n - k): the Taylor coefficient of order k.
mpq_class exact_taylor_coefficient(const ExactPolynomial& p, unsigned k, const mpq_class& u);

// The lane's value and rate at stencil position t (point p at p - 9), by the
// Lagrange form in MPFR with the same uniform and constant cases.
void lane_value_and_rate(const PhaseTrajectory& trajectory, TrajectoryLane lane, double t,
                         mpfr_t value, mpfr_t rate);

// The lane evaluated in plain double arithmetic at t: the Lagrange weights
// formed factor by factor, then summed point by point.
double lane_in_double(const PhaseTrajectory& trajectory, TrajectoryLane lane, double t);

// Evaluation of an interval polynomial at a rational point with exact
// arithmetic: the exact range of all polynomials inside the coefficients.
bool polynomial_encloses(const CoefficientArray& coefficients, const mpq_class& u,
                         const mpq_class& value);

enum class TrajectoryShape : std::uint8_t { Vibrato, Ramp, PositionStep, Uniform };
PhaseTrajectory smooth_trajectory(TrajectoryShape shape, std::uint32_t seed);

}  // namespace veltrane::synth::ref
