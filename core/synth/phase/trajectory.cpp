/*
 * Turns a window of 20 control points first into a bound on the rounding error of evaluating it in
 * doubles, then into interval polynomials. model_phase_trajectory comes first, because
 * expand_phase_trajectory reads the constant flags and the trajectory pointer it stores. Both
 * stages sort a channel the same way: the uniform phase ramp first, then a constant, then the
 * 20-point interpolant. That order has to stay the same in both, or the error bound would describe
 * a different curve from the coefficients. Error terms go through the up_ helpers, so rounding in
 * the analysis itself cannot make a bound too small.
 */
#include "core/synth/phase/trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace veltrane::synth {
namespace trajectory_detail {

using base::next_down;
using base::next_up;
using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_div_outward;
using interval::interval_mul_outward;
using interval::interval_sub_outward;
using interval::point_enclosure;

// The error analysis takes every operation's result as the upper end of its
// outward interval.
double up_add(double a, double b) noexcept { return interval_add_outward({a, a}, {b, b}).upper; }
double up_mul(double a, double b) noexcept { return interval_mul_outward({a, a}, {b, b}).upper; }
double up_div(double a, double b) noexcept { return interval_div_outward({a, a}, {b, b}).upper; }

// Largest absolute value in x, so [-1, 0.5] counts as 1. The error formulas need one magnitude
// that holds for the whole sample.
double mag(const Enclosure& x) noexcept { return std::max(std::fabs(x.lower), std::fabs(x.upper)); }

// x times a double, each end rounded one step further out.
Enclosure times_double(const Enclosure& x, double v) noexcept {
  // A negative v swaps the ends, hence the min and max below: [1, 2] times -3 gives about [-6,
  // -3]. Zero times an infinite end is NaN, and only the whole line still encloses the result
  // then.
  const double p = x.lower * v;
  const double q = x.upper * v;
  if (std::isnan(p) || std::isnan(q)) return interval::kWholeLine;
  return {next_down(std::min(p, q)), next_up(std::max(p, q))};
}

bool all_finite(const PhaseTrajectory& trajectory) noexcept {
  for (const TrajectoryPoint& point : trajectory.points) {
    for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
      if (!std::isfinite(trajectory_value(point, static_cast<TrajectoryChannel>(c)))) return false;
    }
  }
  // The increment is read only for a uniform ramp, so its value does not matter otherwise.
  return !trajectory.uniform || std::isfinite(trajectory.increment);
}

bool fully_constant(const PhaseTrajectory& trajectory,
                    const std::array<bool, kTrajectoryChannels>& constant) noexcept {
  // Channel 0 is left out of the loop because it alone may move and still count: a uniform phase
  // has a closed form. This relies on UnwrappedPhase having index 0.
  for (std::size_t c = 1; c < kTrajectoryChannels; ++c) {
    if (!constant[c]) return false;
  }
  return constant[0] || trajectory.uniform;
}

using Weights = TrajectoryWeights;

}  // namespace trajectory_detail

using namespace trajectory_detail;

TrajectoryWeights trajectory_lagrange_weights() noexcept {
  TrajectoryWeights weights;
  for (std::size_t j = 0; j < kTrajectoryPoints; ++j) {
    Enclosure l{1.0, 1.0};
    double e = 0.0;
    for (std::size_t k = 0; k < kTrajectoryPoints; ++k) {
      if (k == j) continue;
      const double offset = static_cast<double>(k) - static_cast<double>(kSampleStartPoint);
      const double gap = static_cast<double>(j) - static_cast<double>(k);
      const Enclosure d = interval_sub_outward({0.0, 1.0}, {offset, offset});
      // One Lagrange factor (t - t_k) / (j - k) over the whole sample. For j = 9 and k = 8 the
      // offset is -1, so d is about [1, 2], the gap is 1 and g is about [1, 2].
      const Enclosure g = interval_div_outward(d, {gap, gap});
      const double md = mag(d);
      const double distance = std::fabs(gap);
      // Rounding error of the subtraction, scaled by the division. The subnormal term covers
      // results too small for the relative bound to hold.
      const double f = up_div(up_add(up_mul(kUnitRoundoff, md), kSmallestSubnormal), distance);
      const double f1 =
          up_div(up_add(up_add(md, up_mul(kUnitRoundoff, md)), kSmallestSubnormal), distance);
      // Adds the division's own rounding, taken relative to f1, the largest quotient that could
      // have been computed.
      const double o = up_add(f, up_add(up_mul(kUnitRoundoff, f1), kSmallestSubnormal));
      const double ml = mag(l);
      const double mg = mag(g);
      // Error of a product of two inexact numbers: each magnitude times the other's error, plus
      // both errors multiplied. It must use l and e from before this factor, so l is updated last.
      const double new_error = up_add(up_add(up_mul(ml, o), up_mul(mg, e)), up_mul(e, o));
      const double product = up_mul(up_add(ml, e), up_add(mg, o));
      e = up_add(new_error, up_add(up_mul(kUnitRoundoff, product), kSmallestSubnormal));
      l = interval_mul_outward(l, g);
    }
    weights.value[j] = l;
    weights.error[j] = e;
  }
  return weights;
}

namespace trajectory_detail {

struct ChannelBound {
  Enclosure value{};
  double error = 0.0;
};

ChannelBound channel_bound(const PhaseTrajectory& trajectory, const TrajectoryModel& model,
                           const Weights& weights, std::size_t c) noexcept {
  // The ramp start + t * step needs no weights. With start 0.25 and step 0.01 the value is about
  // [0.25, 0.26]; a negative step extends below the start instead. The error covers one product
  // and one addition.
  if (c == index_of(TrajectoryChannel::UnwrappedPhase) && trajectory.uniform) {
    const double step = trajectory.increment;
    const Enclosure range{next_down(std::min(0.0, step)), next_up(std::max(0.0, step))};
    const Enclosure value = interval_add_outward(
        point_enclosure(trajectory_value(trajectory, kSampleStartPoint, c)), range);
    const double o = up_add(up_mul(kUnitRoundoff, mag(range)), kSmallestSubnormal);
    return {value,
            up_add(o, up_add(up_mul(kUnitRoundoff, up_add(mag(value), o)), kSmallestSubnormal))};
  }
  // A constant is read directly rather than interpolated, so it carries no error at all.
  if (model.constant[c]) {
    const double v = trajectory_value(trajectory, 0, c);
    return {{v, v}, 0.0};
  }
  ChannelBound bound;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double v = trajectory_value(trajectory, p, c);
    const Enclosure term = times_double(weights.value[p], v);
    const double carried = up_mul(std::fabs(v), weights.error[p]);
    const double term_error = up_add(
        carried, up_add(up_mul(kUnitRoundoff, up_add(mag(term), carried)), kSmallestSubnormal));
    // The partial sum is widened before the rounding term is formed, because that term is relative
    // to the new sum. bound.error still holds the old error there and is replaced last.
    bound.value = interval_add_outward(bound.value, term);
    const double sum = up_add(bound.error, term_error);
    const double rounding =
        up_add(up_mul(kUnitRoundoff, up_add(up_add(mag(bound.value), bound.error), term_error)),
               kSmallestSubnormal);
    bound.error = up_add(sum, rounding);
  }
  return bound;
}

}  // namespace trajectory_detail

using namespace trajectory_detail;

std::optional<TrajectoryModel> model_phase_trajectory(const PhaseTrajectory& trajectory) noexcept {
  if (!all_finite(trajectory)) return std::nullopt;
  TrajectoryModel model;
  // Only the address is kept, so the trajectory must outlive the model and stay unchanged until
  // the expansion has been made.
  model.trajectory = &trajectory;
  for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
    model.constant[c] = trajectory_channel_is_constant(trajectory, c);
  }
  // A still window needs no weights: every channel is then constant or the
  // uniform phase ramp.
  const Weights weights =
      fully_constant(trajectory, model.constant) ? Weights{} : trajectory_lagrange_weights();
  std::array<ChannelBound, kTrajectoryChannels> bounds;
  for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
    bounds[c] = channel_bound(trajectory, model, weights, c);
  }
  const ChannelBound& phase = bounds[index_of(TrajectoryChannel::UnwrappedPhase)];
  const ChannelBound& offset = bounds[index_of(TrajectoryChannel::PhaseOffset)];
  // The offset is divided by kOffsetTwoPi before it joins the phase, and its error is scaled with
  // it. The division and the final addition each add a rounding term of their own.
  const Enclosure total = interval_add_outward(
      phase.value, interval_div_outward(offset.value, {kOffsetTwoPi, kOffsetTwoPi}));
  const double offset_error = up_add(
      up_div(offset.error, kOffsetTwoPi),
      up_add(up_mul(kUnitRoundoff, up_div(up_add(mag(offset.value), offset.error), kOffsetTwoPi)),
             kSmallestSubnormal));
  const double s = up_add(phase.error, offset_error);
  model.lane_errors[index_of(TrajectoryLane::TotalPhase)] =
      up_add(s, up_add(up_mul(kUnitRoundoff, up_add(mag(total), s)), kSmallestSubnormal));
  model.lane_errors[index_of(TrajectoryLane::Frequency)] =
      bounds[index_of(TrajectoryChannel::Frequency)].error;
  model.lane_errors[index_of(TrajectoryLane::Level)] =
      bounds[index_of(TrajectoryChannel::Level)].error;
  model.lane_errors[index_of(TrajectoryLane::Position)] =
      bounds[index_of(TrajectoryChannel::Position)].error;
  for (double error : model.lane_errors) {
    // Written as a negated comparison so that NaN is refused as well as a negative bound.
    if (!(error >= 0.0) || !std::isfinite(error)) return std::nullopt;
  }
  return model;
}

std::optional<TrajectoryExpansion> expand_phase_trajectory(const TrajectoryModel& model) noexcept {
  const PhaseTrajectory& trajectory = *model.trajectory;
  const bool still = fully_constant(trajectory, model.constant);
  TrajectoryPolynomials polynomials{};
  for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
    CoefficientArray& a = polynomials[c];
    const double start = trajectory_value(trajectory, kSampleStartPoint, c);
    if (c == index_of(TrajectoryChannel::UnwrappedPhase) && trajectory.uniform) {
      // With t = u + 1/2 the ramp becomes (start + increment / 2) + increment * u. Start 0.2 and
      // increment 0.01 give a[0] near 0.205 and a[1] = 0.01, which is 0.2 again at u = -1/2.
      const double half = 0.5 * trajectory.increment;
      a[0] = interval_add_outward(point_enclosure(start), {next_down(half), next_up(half)});
      a[1] = {trajectory.increment, trajectory.increment};
      continue;
    }
    if (model.constant[c]) {
      const double v = trajectory_value(trajectory, 0, c);
      a[0] = {v, v};
      continue;
    }
    if (still) continue;
    for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
      // Interpolating differences from the start value keeps the coefficients tight: for values
      // near 100 that vary by 0.01, the width of a basis entry is multiplied by 0.01 and not by
      // 100.
      const Enclosure deviation = interval_sub_outward(
          point_enclosure(trajectory_value(trajectory, p, c)), point_enclosure(start));
      const BasisColumn& column = midpoint_basis_table()[p];
      for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
        a[m] = interval_add_outward(
            a[m], interval_mul_outward({column[m].lower, column[m].upper}, deviation));
      }
    }
    // Restores the start value taken out above. This works because an interpolation basis
    // reproduces a constant exactly, so only the u^0 coefficient changes.
    a[0] = interval_add_outward(a[0], point_enclosure(start));
  }
  TrajectoryExpansion expansion;
  for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
    expansion.entries[m] = trajectory_node_channels(polynomials, m);
    for (const Enclosure& lane : expansion.entries[m]) {
      if (!std::isfinite(lane.lower) || !std::isfinite(lane.upper)) return std::nullopt;
    }
  }
  return expansion;
}

}  // namespace veltrane::synth
