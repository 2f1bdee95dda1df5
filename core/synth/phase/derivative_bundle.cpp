/*
 * Turns a phase trajectory into enclosures of its control channels, as polynomials over a whole
 * sample or as values and rates over a slice of it. build_derivative_bundle expands a model once
 * into channel polynomials, slopes and base enclosures, from which channel_one_over_interval
 * evaluates the level. read_trajectory_window instead interpolates the stored trajectory points
 * directly, through interpolate_trajectory. The remaining functions scale, offset and pack
 * coefficient arrays. Functions with an optional result return it empty when their finiteness
 * checks fail.
 */
#include "core/synth/phase/derivative_bundle.hpp"

#include <algorithm>
#include <cmath>

#include "core/synth/phase/cardinal_basis.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"

namespace veltrane::synth {
namespace bundle_detail {

using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_div_outward;
using interval::interval_mul_outward;
using interval::is_exact_zero;
using interval::point_enclosure;

// A single-point enclosure: the stored double is used as the exact divisor.
constexpr Enclosure kTwoPiPoint{kOffsetTwoPi, kOffsetTwoPi};

bool all_finite(const CoefficientArray& coefficients) noexcept {
  return std::all_of(coefficients.begin(), coefficients.end(), bounds_are_finite);
}

}  // namespace bundle_detail

using namespace bundle_detail;

// Finds the highest coefficient that is not exactly zero; an enclosure such as [0, 1e-300] still
// counts. The unsigned loop stops at 2 and order 1 is tested apart, so k cannot wrap below zero.
std::uint64_t channel_order(const CoefficientArray& coefficients) noexcept {
  for (std::uint64_t k = kChannelCoefficients - 1; k >= 2; --k) {
    if (coefficients[k].lower != 0.0 || coefficients[k].upper != 0.0) return k;
  }
  return is_exact_zero(coefficients[1]) ? 0 : 1;
}

std::optional<DerivativeBundle> build_derivative_bundle(const TrajectoryModel& model) {
  const std::optional<TrajectoryExpansion> expansion = expand_phase_trajectory(model);
  if (!expansion) return std::nullopt;
  std::array<CoefficientArray, kControlChannels> coefficients;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    // The expansion is stored by power and then lane, while the polynomials want one array per
    // channel, so the copy swaps the two indices.
    const std::size_t lane = index_of(lane_of(static_cast<ControlChannel>(c)));
    for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
      coefficients[c][m] = expansion->entries[m][lane];
    }
  }
  DerivativeBundle bundle;
  bundle.channels = build_channel_polynomials(coefficients);
  std::array<SlopeProductTable, kControlChannels> slopes{};
  std::array<SlopeChannelView, kControlChannels> views;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    // The views hold addresses into bundle.channels and slopes, so both must stay in place until
    // channel_base_enclosures has run. The slope cells are read only after that call.
    views[c] = {&bundle.channels[c], &slopes[c], bundle.channels[c].order};
  }
  bundle.bases = channel_base_enclosures(model.lane_errors, {-0.5, 0.5}, views);
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    for (std::size_t n = 1; n <= bundle.channels[c].order; ++n) {
      const ProductCell& cell = slopes[c].cells[n - 1];
      // The derivative of order n sits at index n - 1. A cell that was not filled leaves the
      // polynomial's existing entry as it is.
      if (cell.filled) bundle.channels[c].derivatives[n - 1] = cell.value;
    }
    if (!bounds_are_finite(bundle.bases[c])) return std::nullopt;
  }
  return bundle;
}

std::optional<PackedPolynomialSet> pack_channel_polynomials(
    std::span<const CoefficientArray> arrays) noexcept {
  // The set takes one to three arrays; none, or more than three, gives an empty result.
  if (arrays.empty() || arrays.size() > 3) return std::nullopt;
  PackedPolynomialSet set;
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (!all_finite(arrays[i])) return std::nullopt;
    set.arrays[i] = arrays[i];
    set.orders[i] = channel_order(arrays[i]);
  }
  set.count = arrays.size();
  return set;
}

std::optional<CoefficientArray> map_coefficient_array(
    const Enclosure& s, const Enclosure& o, const CoefficientArray& coefficients) noexcept {
  if (!bounds_are_finite(s) || !bounds_are_finite(o) || !all_finite(coefficients))
    return std::nullopt;
  // Applies s * p + o to the polynomial. The offset goes in after scaling and touches only the
  // constant term: 2 + 3x with s = 2 and o = 1 becomes 5 + 6x.
  CoefficientArray out = scale_enclosures20(coefficients, s);
  out[0] = interval::interval_add_zero_aware(out[0], o);
  if (!all_finite(out)) return std::nullopt;
  return out;
}

std::optional<Enclosure> channel_one_over_interval(const DerivativeBundle& bundle,
                                                   ValueProductTable& seeds, std::uint64_t i,
                                                   double lower, double upper) {
  const std::optional<Enclosure> u = cell_centred_time(i, lower, upper);
  if (!u) return std::nullopt;
  const ChannelPolynomial& level = bundle.channels[index_of(ControlChannel::Level)];
  const ValueChannelView view{&level, &seeds, level.order};
  Enclosure value = channel_value_from_products(view, 0, *u);
  // Multiplying by one rounds the ends outward once more. An exact zero skips this so that it
  // stays free of width.
  if (!is_exact_zero(value)) value = interval_mul_outward(value, {1.0, 1.0});
  if (!bounds_are_finite(value)) return std::nullopt;
  return value;
}

std::optional<TrajectoryWindow> read_trajectory_window(const PhaseTrajectory& trajectory,
                                                       std::uint64_t i, double a,
                                                       double b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  // The slice [a, b] is a fraction of interval i and must be ordered and inside [0, 1]; a = b is
  // allowed and asks for a single instant.
  if (!(a >= 0.0 && b >= 0.0 && a <= 1.0 && a <= b && b <= 1.0)) return std::nullopt;
  const auto index = static_cast<double>(i);
  // Interval i covers 1/32 of the sample, so i = 16 with [0, 0.5] becomes about [0.5, 0.515625].
  // Outward rounding can step just past 0 or 1, which the clamp undoes.
  Enclosure t = interval_div_outward(interval_add_outward({index, index}, {a, b}), {32.0, 32.0});
  t = {std::min(std::max(t.lower, 0.0), 1.0), std::min(std::max(t.upper, 0.0), 1.0)};
  return interpolate_trajectory(trajectory, t);
}

// Interpolates each channel with the Lagrange polynomial through all trajectory points, and gets
// the rate from that polynomial's derivative. Constant channels and a uniform phase have exact
// short forms, so they avoid the width that the weighted sums would add.
TrajectoryWindow interpolate_trajectory(const PhaseTrajectory& trajectory,
                                        const Enclosure& t) noexcept {
  std::array<bool, kTrajectoryChannels> constant;
  bool still = true;
  for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
    constant[c] = trajectory_channel_is_constant(trajectory, c);
    const bool exempt = c == index_of(TrajectoryChannel::UnwrappedPhase) && trajectory.uniform;
    still = still && (constant[c] || exempt);
  }
  std::array<Enclosure, kTrajectoryPoints> weight{};
  std::array<Enclosure, kTrajectoryPoints> slope{};
  // If no channel needs interpolation the weights stay zero, and the channel loop below does not
  // read them.
  if (!still) {
    for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
      // Nodes are counted from the sample's start point, so that point lies at t = 0 and its
      // successor at t = 1.
      const double node = static_cast<double>(p) - static_cast<double>(kSampleStartPoint);
      Enclosure w{1.0, 1.0};
      Enclosure dw{0.0, 0.0};
      for (std::size_t q = 0; q < kTrajectoryPoints; ++q) {
        if (q == p) continue;
        const double m = static_cast<double>(q) - static_cast<double>(kSampleStartPoint);
        const Enclosure gap{node - m, node - m};
        const Enclosure g = interval_div_outward(interval::interval_sub_outward(t, {m, m}), gap);
        // This is the product rule, and it needs w before the new factor goes in, so dw must be
        // updated first. With node 0 and m = 1, w goes from 1 to 1 - t and dw from 0 to -1.
        dw = interval_add_outward(interval_mul_outward(dw, g), interval_div_outward(w, gap));
        w = interval_mul_outward(w, g);
      }
      weight[p] = w;
      slope[p] = dw;
    }
  }
  std::array<Enclosure, kTrajectoryChannels> value;
  std::array<Enclosure, kTrajectoryChannels> rate;
  for (std::size_t c = 0; c < kTrajectoryChannels; ++c) {
    if (c == index_of(TrajectoryChannel::UnwrappedPhase) && trajectory.uniform) {
      // A uniform phase is a straight line: its value at the start point plus the increment times
      // t, with the increment as the rate.
      const double step = trajectory.increment;
      value[c] =
          interval_add_outward(point_enclosure(trajectory_value(trajectory, kSampleStartPoint, c)),
                               interval_mul_outward({step, step}, t));
      rate[c] = {step, step};
      continue;
    }
    if (constant[c]) {
      const double v = trajectory_value(trajectory, 0, c);
      value[c] = {v, v};
      rate[c] = {0.0, 0.0};
      continue;
    }
    Enclosure sum{0.0, 0.0};
    Enclosure slope_sum{0.0, 0.0};
    for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
      const Enclosure v = point_enclosure(trajectory_value(trajectory, p, c));
      sum = interval_add_outward(sum, interval_mul_outward(weight[p], v));
      slope_sum = interval_add_outward(slope_sum, interval_mul_outward(slope[p], v));
    }
    value[c] = sum;
    rate[c] = slope_sum;
  }
  const auto phase = index_of(TrajectoryChannel::UnwrappedPhase);
  const auto offset = index_of(TrajectoryChannel::PhaseOffset);
  TrajectoryWindow window;
  // The offset is divided by two pi before it joins the phase. The rate takes the same division,
  // so it stays the derivative of the value.
  window.values[index_of(TrajectoryLane::TotalPhase)] =
      interval_add_outward(value[phase], interval_div_outward(value[offset], kTwoPiPoint));
  window.rates[index_of(TrajectoryLane::TotalPhase)] =
      interval_add_outward(rate[phase], interval_div_outward(rate[offset], kTwoPiPoint));
  const std::array<std::pair<TrajectoryLane, TrajectoryChannel>, 3> plain{
      {{TrajectoryLane::Frequency, TrajectoryChannel::Frequency},
       {TrajectoryLane::Level, TrajectoryChannel::Level},
       {TrajectoryLane::Position, TrajectoryChannel::Position}}};
  for (const auto& [lane, c] : plain) {
    window.values[index_of(lane)] = value[index_of(c)];
    window.rates[index_of(lane)] = rate[index_of(c)];
  }
  return window;
}

}  // namespace veltrane::synth
