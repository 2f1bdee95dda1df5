/*
 * Integrates a steady tone over a run of dense intervals in closed form, with outward-rounded
 * bounds on every moment. The entry point first checks that the trajectory and frame weights are
 * constant, then charges the work counters, collects the sounding frames and bounds the error of
 * the signal values. The table reader gets the first try; if it declines, the harmonic series
 * fills the scratch table and a final pass widens and admits the intervals together. Running out
 * of a budget is an error, while a bound that cannot be established is a decline, and the two must
 * stay distinct through each step.
 */
#include "core/synth/phase/affine_carrier.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/bernstein_fourier.hpp"
#include "core/interval/trig.hpp"
#include "core/synth/phase/affine_reader.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace veltrane::synth {
namespace affine_carrier_detail {

using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_add_zero_aware;
using interval::interval_div_outward;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::interval_scale_outward;
using interval::interval_sub_outward;
using interval::is_exact_zero;
using interval::point_enclosure;

constexpr double kCarrierTwoPi = 6.283185307179586;
constexpr std::uint32_t kCounterMaximum = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kBindingEntryText = "a classified frame lies inside its rate binding";

PhaseMixtureIntegrationError carrier_error(std::uint64_t i, const PhaseMixtureWork& work,
                                           PhaseMixtureFailure failure) noexcept {
  return mixture_integration_error(i, 0.0, 1.0, work, failure);
}

// x - y, skipped when y is exactly zero.
Enclosure minus(const Enclosure& x, const Enclosure& y) noexcept {
  return is_exact_zero(y) ? x : interval_sub_outward(x, y);
}

// The upper end of |x - p| for a point p.
double distance_to(const Enclosure& x, double p) noexcept {
  return magnitude_interval(interval_sub_outward(x, {p, p})).upper;
}

// A computed point (c, s) on the unit circle with an error radius: the true cosine and sine each
// lie within r of c and s. The defaults are angle zero, exactly.
struct Phasor {
  double c = 1.0;
  double s = 0.0;
  double r = 0.0;
};

// The point phasor of 2 pi `turns` and the radius that covers it.
std::optional<Phasor> phasor_of(const Enclosure& turns) {
  const auto pair = interval::interval_sin_cos_turns(turns);
  if (!pair) return std::nullopt;
  Phasor p;
  p.c = 0.5 * pair->cosine.lower + 0.5 * pair->cosine.upper;
  p.s = 0.5 * pair->sine.lower + 0.5 * pair->sine.upper;
  if (!std::isfinite(p.c) || !std::isfinite(p.s) || std::abs(p.c) > 1.0 || std::abs(p.s) > 1.0) {
    return std::nullopt;
  }
  // The sum of the two distances is at least the Euclidean distance, so r bounds the error of the
  // phasor as one complex number. The rotation in integrate_carrier_harmonics relies on that.
  const double spread = interval_add_outward(point_enclosure(distance_to(pair->cosine, p.c)),
                                             point_enclosure(distance_to(pair->sine, p.s)))
                            .upper;
  // The cap loses nothing: the true phasor has length 1 and the point at most sqrt(2), so they are
  // never more than about 2.42 apart.
  p.r = std::min(4.0, spread);
  if (!std::isfinite(p.r) || !(p.r >= 0.0)) return std::nullopt;
  return p;
}

// A true cosine or sine stays within [-1, 1], so clipping drops no possible value and keeps a
// large radius from inflating later products. For x = 0.9 and r = 0.2 the result is [0.7, 1].
Enclosure clamped_unit_interval(double x, double r) noexcept {
  const Enclosure y = interval_add_outward(point_enclosure(x), {-r, r});
  return {std::clamp(y.lower, -1.0, 1.0), std::clamp(y.upper, -1.0, 1.0)};
}

// The trajectory of a steady tone: a uniform, finite phase ramp whose other
// four channels equal point 0's at every point.
bool steady_trajectory(const PhaseTrajectory& trajectory) noexcept {
  // The phase itself is only tested for being finite, because its straightness rests on the
  // uniform flag. The other channels are compared exactly, so even the smallest modulation
  // declines.
  if (!trajectory.uniform || !std::isfinite(trajectory.increment)) return false;
  const TrajectoryPoint& first = trajectory.points[0];
  for (const TrajectoryPoint& point : trajectory.points) {
    if (!std::isfinite(point.unwrapped_phase) || !std::isfinite(point.phase_offset) ||
        !std::isfinite(point.level) || !std::isfinite(point.position) ||
        !std::isfinite(point.frequency)) {
      return false;
    }
    if (point.phase_offset != first.phase_offset || point.level != first.level ||
        point.position != first.position || point.frequency != first.frequency) {
      return false;
    }
  }
  return true;
}

// With a slope of exactly zero the weight equals its offset everywhere, which lets
// gather_carrier_components use the offset alone.
bool constant_weight(const AffineMixtureWeight& weight) noexcept {
  return is_exact_zero(weight.slope) && bounds_are_finite(weight.offset);
}

// A component that the binding does not hold is a broken invariant between classification and
// binding, so it is not reported as a decline.
const PeriodicTableEntry& binding_entry(const MixtureRateBinding& binding,
                                        const MixtureComponent& component) {
  const PeriodicTableEntry* entry = mixture_entry_view(binding, component.level, component.frame);
  base::ensure(entry != nullptr, kBindingEntryText);
  return *entry;
}

}  // namespace affine_carrier_detail

using namespace affine_carrier_detail;

// An absent result means declined and an unexpected one means failed. Declines before the
// affine_attempts charge leave `work` as it was; later ones keep what has been charged by then.
std::optional<MixtureIntegrationOutcome> affine_carrier_integrate(
    const AffineCarrierContext& context, const PhaseTrajectory& trajectory, std::uint64_t start,
    std::uint64_t end, PhaseMixtureWork& work) {
  // Interval numbers index the moment table and the results directly, so the range must be
  // non-empty and end within kDenseIntervals.
  if (!(start < end && end <= kDenseIntervals)) {
    return tl::unexpected(carrier_error(start, work, PhaseMixtureFailure::InvalidInterval));
  }
  const MixtureIntegrationContext& integration = *context.integration;
  const MixtureIntegrationControls& controls = integration.controls;
  const MixtureRateBinding& binding = *integration.plan;
  // Only whether the tolerance can be split matters here; the split itself is not used.
  if (!split_integration_tolerance(controls)) return std::nullopt;
  if (!steady_trajectory(trajectory)) return std::nullopt;

  const TrajectoryPoint& first = trajectory.points[0];
  AffinePhaseCarrier carrier;
  // The phase is taken at the sample's start point, not at point 0, because the harmonic loop
  // treats carrier.phase as the start of interval 0 and counts its rotations from there.
  const double p9 = trajectory.points[kSampleStartPoint].unwrapped_phase;
  // The offset is in radians and the phase in turns, so the division by 2 pi brings them together:
  // an offset of pi adds half a turn. A zero offset skips the arithmetic and keeps the phase an
  // exact point.
  carrier.phase = first.phase_offset == 0.0
                      ? Enclosure{p9, p9}
                      : interval_add_zero_aware(
                            {p9, p9}, interval_div_outward(point_enclosure(first.phase_offset),
                                                           {kCarrierTwoPi, kCarrierTwoPi}));
  if (!bounds_are_finite(carrier.phase)) return std::nullopt;
  carrier.increment = trajectory.increment;
  carrier.level = first.level;
  carrier.position = first.position;
  carrier.frequency = first.frequency;

  // Position and frequency do not move during the sample, so the query's enclosures are single
  // points and the widened frequency equals the plain one.
  MixtureQuery query;
  query.position = {carrier.position, carrier.position};
  query.frequency = {carrier.frequency, carrier.frequency};
  query.widened_frequency = query.frequency;
  query.fixed_position = carrier.position;
  query.fixed_frequency = carrier.frequency;
  const auto classification = classify_frame_mixture_at_position(binding, query);
  if (!classification) return std::nullopt;
  base::ensure(classification->component_count <= kMaximumMixtureComponents,
               "a classification lists at most four components");
  // If every frame is silent the carrier declines here, before any counter is charged.
  bool sounding = false;
  for (std::size_t j = 0; j < classification->component_count; ++j) {
    const MixtureComponent& component = classification->components[j];
    if (!constant_weight(component.frame_weight) || !constant_weight(component.level_weight)) {
      return std::nullopt;
    }
    sounding = sounding || binding_entry(binding, component).magnitude != 0.0;
  }
  if (!sounding) return std::nullopt;

  if (!checked_counter_add(work.affine_attempts, 1)) return work_budget_exceeded(start, work);
  // Each interval is charged as one stable panel before any integration, and a failure names the
  // first interval that did not fit. With a budget of 10, 4 panels already spent and a range of 0
  // to 8, six intervals are charged and the error names interval 6.
  for (std::uint64_t j = start; j < end; ++j) {
    if (work.candidate_panels >= controls.work_budget) return work_budget_exceeded(j, work);
    if (!checked_counter_add(work.candidate_panels, 1) ||
        !checked_counter_add(work.stable_panels, 1)) {
      return work_budget_exceeded(j, work);
    }
  }

  CarrierComponents components;
  const CarrierStep gathered =
      gather_carrier_components(context, carrier.level, *classification, start, work, components);
  // The outer test passes on a budget failure, the inner one turns a false step into a decline.
  // Merging them would hide an exhausted budget from the caller.
  if (!gathered) return tl::unexpected(gathered.error());
  if (!*gathered) return std::nullopt;

  // Both integration routes need this allowance, so it comes before either of them.
  const CarrierValueAllowance allowance = carrier_value_allowance(context, *classification);
  if (!allowance.eligible) return std::nullopt;

  MixtureIntegrationScratch& scratch = *context.scratch;
  // An absent read falls through to the harmonic series; anything else, an error included, is
  // final.
  if (auto read = read_affine_cells(integration, carrier, *classification, start, end, allowance.d,
                                    scratch)) {
    return read;
  }

  const Enclosure d = point_enclosure(allowance.d);
  // Each of the eight degree-7 Bernstein polynomials is non-negative and integrates to 1/8 over
  // the unit interval. A signal error of at most d therefore moves a moment by at most d / 8,
  // rounded up here: d = 8e-9 gives about 1e-9.
  const double v = is_exact_zero(d) ? 0.0 : interval_mul_outward({0.125, 0.125}, d).upper;
  if (!std::isfinite(v) || !(v >= 0.0)) return std::nullopt;

  const CarrierStep series = integrate_carrier_harmonics(context, carrier, components, start, end,
                                                         work, scratch.carrier_moments);
  if (!series) return tl::unexpected(series.error());
  if (!*series) return std::nullopt;
  return admit_carrier_intervals(scratch.carrier_moments, v, controls.accuracy_target, start, end,
                                 work, scratch.results);
}

// Expects the entry point's checks: at most kMaximumMixtureComponents components, which keeps the
// writes to `items` in bounds, and weights whose slopes are exactly zero.
CarrierStep gather_carrier_components(const AffineCarrierContext& context, double level,
                                      const MixtureClassification& classification,
                                      std::uint64_t start, PhaseMixtureWork& work,
                                      CarrierComponents& components) {
  const MixtureIntegrationContext& integration = *context.integration;
  const MixtureRateBinding& binding = *integration.plan;
  components = CarrierComponents{};
  for (std::size_t j = 0; j < classification.component_count; ++j) {
    const MixtureComponent& component = classification.components[j];
    const PeriodicTableEntry& entry = binding_entry(binding, component);
    // Silent frames are counted separately and use none of the component budget.
    if (entry.magnitude == 0.0) {
      if (!checked_counter_add(work.zero_components, 1)) return work_budget_exceeded(start, work);
      continue;
    }
    const auto over_budget = [&] {
      return tl::unexpected(
          carrier_error(start, work, PhaseMixtureFailure::ComponentBudgetExceeded));
    };
    // Component attempts and reader hull calls draw on one shared budget. The sum is formed in 64
    // bits so that two large counters cannot wrap below the limit, and the first test keeps the
    // increment that follows from wrapping.
    if (work.component_attempts >= kCounterMaximum ||
        std::uint64_t{work.component_attempts} + work.reader_hull_calls >=
            integration.controls.component_budget) {
      return over_budget();
    }
    work.component_attempts += 1;
    if (work.affine_component_attempts >= kCounterMaximum) return over_budget();
    work.affine_component_attempts += 1;
    // The product of tone level, frame weight and level weight holds for the whole sample, so it
    // is computed once per frame.
    const Enclosure weight = interval_mul_zero_aware(
        interval_mul_zero_aware(point_enclosure(level), component.frame_weight.offset),
        component.level_weight.offset);
    if (!bounds_are_finite(weight)) return false;
    components.items[components.count++] = CarrierComponent{&entry, weight};
  }
  return true;
}

// Any bound that cannot be found returns the default, which is not eligible; its d of zero is then
// no claim of exactness, so `eligible` must be tested first.
CarrierValueAllowance carrier_value_allowance(const AffineCarrierContext& context,
                                              const MixtureClassification& classification) {
  const MixtureIntegrationContext& integration = *context.integration;
  const MixtureRateBinding& binding = *integration.plan;
  const DerivativeBundle& bundle = *context.bundle;
  const auto bound = mixture_bound_fits(binding, classification,
                                        bundle.bases[index_of(ControlChannel::TotalPhase)].upper,
                                        bundle.bases[index_of(ControlChannel::Position)].upper,
                                        bundle.bases[index_of(ControlChannel::Frequency)].upper);
  if (!bound) return {};
  const auto level = channel_one_over_interval(bundle, *context.seeds, 0, 0.0, 1.0);
  if (!level) return {};
  const RoundingErrorBound h =
      rounding_error_bound({0.0, 0.0}, bundle.bases[index_of(ControlChannel::Level)], *level,
                           binding.mixture->amplitude_bound, *bound, 0.0);
  if (!h.ok) return {};
  return CarrierValueAllowance{true, h.bound};
}

// For harmonic k with summed coefficient C, the phase inside interval j is its starting phase plus
// a linear part. Moment m is therefore twice the real part of C times the phasor at the start of
// interval j times the kernel moment m. The kernel depends on k and the step but not on j, so
// harmonics form the outer loop and intervals the inner one.
CarrierStep integrate_carrier_harmonics(const AffineCarrierContext& context,
                                        const AffinePhaseCarrier& carrier,
                                        const CarrierComponents& components, std::uint64_t start,
                                        std::uint64_t end, PhaseMixtureWork& work,
                                        std::array<Enclosures8, kDenseIntervals>& table) {
  const MixtureIntegrationContext& integration = *context.integration;
  const WavetableMixtureTemplate& mixture = *integration.plan->mixture;
  const double amplitude = interval_mul_outward(magnitude_interval(point_enclosure(carrier.level)),
                                                point_enclosure(mixture.amplitude_bound))
                               .upper;
  if (!std::isfinite(amplitude)) return false;
  // The series tolerance is a sixteenth of the accuracy target, divided by the amplitude and
  // rounded down: a target of 1e-6 at amplitude 4 gives about 1.56e-8. The floor of 1 stops a
  // quiet tone from loosening it further.
  const double epsilon =
      interval_div_outward(
          interval_div_outward(point_enclosure(integration.controls.accuracy_target), {16.0, 16.0}),
          point_enclosure(std::max(amplitude, 1.0)))
          .lower;
  if (!(epsilon > 0.0) || !std::isfinite(epsilon)) return false;
  const Enclosure two_pi{base::next_down(2.0 * interval::pi_enclosure.lower),
                         base::next_up(2.0 * interval::pi_enclosure.upper)};
  // One dense interval advances the phase by 1/32 of the trajectory's increment, so an increment
  // of 0.5 turns gives 0.015625 turns per interval. Theta is the same step in radians.
  const Enclosure step =
      carrier.increment == 0.0
          ? Enclosure{0.0, 0.0}
          : interval_div_outward(point_enclosure(carrier.increment), {32.0, 32.0});
  const Enclosure theta = interval_mul_zero_aware(two_pi, step);
  if (!bounds_are_finite(step) || !bounds_are_finite(theta)) return false;

  // Rows accumulate over the harmonics, so leftovers from an earlier use of the scratch table must
  // be cleared first.
  for (Enclosures8& row : table) row = Enclosures8{};
  std::size_t longest = 0;
  for (std::size_t j = 0; j < components.count; ++j) {
    longest = std::max(longest, components.items[j].entry->harmonics().size());
  }
  for (std::size_t e = 0; e < longest; ++e) {
    // Element e holds harmonic e + 1, so the series has no constant term.
    const auto k = static_cast<double>(e + 1);
    Enclosure c_re{0.0, 0.0};
    Enclosure c_im{0.0, 0.0};
    for (std::size_t j = 0; j < components.count; ++j) {
      const auto harmonics = components.items[j].entry->harmonics();
      // Frames may carry different numbers of harmonics; a shorter one simply stops contributing.
      if (harmonics.size() <= e) continue;
      const Enclosure& weight = components.items[j].weight;
      // Coefficients are summed over the frames before any phase work, so each harmonic needs one
      // kernel and one chain of rotations however many frames sound.
      c_re = interval_add_zero_aware(
          c_re, interval_mul_zero_aware(weight, point_enclosure(harmonics[e].re)));
      c_im = interval_add_zero_aware(
          c_im, interval_mul_zero_aware(weight, point_enclosure(harmonics[e].im)));
    }
    if (!bounds_are_finite(c_re) || !bounds_are_finite(c_im)) return false;
    if (is_exact_zero(c_re) && is_exact_zero(c_im)) continue;
    if (!checked_counter_add(work.affine_harmonics, 1)) return work_budget_exceeded(start, work);

    const interval::BernsteinFourierResult kernel =
        interval::bernstein_fourier_moments(interval_scale_outward(theta, k), epsilon);
    // Terms are charged before the moments are checked, so a series that fails to deliver still
    // pays for its work.
    if (!checked_counter_add(work.affine_series_terms, kernel.term_count)) {
      return work_budget_exceeded(start, work);
    }
    if (!kernel.moments) return false;
    const interval::BernsteinFourierSums& moments = *kernel.moments;

    // Each harmonic starts from a fresh phasor of k times the phase, so rotation error builds up
    // only across intervals and not from one harmonic to the next.
    auto phasor = phasor_of(interval_scale_outward(carrier.phase, k));
    if (!phasor) return false;
    const auto rotation = phasor_of(interval_scale_outward(step, k));
    if (!rotation) return false;
    double c = phasor->c;
    double s = phasor->s;
    double r = phasor->r;
    const double cr = rotation->c;
    const double sr = rotation->s;
    const double r_rot = rotation->r;

    // The phasor belongs to interval 0, so the loop starts there even when `start` is later. With
    // start = 3 it rotates three times before the first row is written.
    for (std::uint64_t j = 0; j < end; ++j) {
      if (j >= start) {
        if (!std::isfinite(r) || !(r >= 0.0)) return false;
        const Enclosure pc = clamped_unit_interval(c, r);
        const Enclosure ps = clamped_unit_interval(s, r);
        // The complex product of coefficient and phasor, written out in real and imaginary parts.
        const Enclosure re =
            minus(interval_mul_zero_aware(c_re, pc), interval_mul_zero_aware(c_im, ps));
        const Enclosure im = interval_add_zero_aware(interval_mul_zero_aware(c_re, ps),
                                                     interval_mul_zero_aware(c_im, pc));
        Enclosures8& row = table[j];
        for (std::size_t m = 0; m < 8; ++m) {
          const Enclosure term = minus(interval_mul_zero_aware(re, moments[m].re),
                                       interval_mul_zero_aware(im, moments[m].im));
          // The factor 2 accounts for the conjugate harmonic at -k, whose real part is the same
          // for a real signal.
          row[m] = interval_add_zero_aware(row[m], interval_scale_outward(term, 2.0));
        }
        for (const Enclosure& x : row) {
          if (!bounds_are_finite(x)) return false;
        }
      }
      // No rotation follows the last interval, as nothing would read it.
      if (j + 1 < end) {
        // ic and is enclose the exact product of the two computed points, so the distance to the
        // rounded and clamped next point covers both rounding and clamping.
        const Enclosure ic = interval_sub_outward(interval_mul_outward({c, c}, {cr, cr}),
                                                  interval_mul_outward({s, s}, {sr, sr}));
        const Enclosure is = interval_add_outward(interval_mul_outward({c, c}, {sr, sr}),
                                                  interval_mul_outward({s, s}, {cr, cr}));
        const double next_c = std::clamp(c * cr - s * sr, -1.0, 1.0);
        const double next_s = std::clamp(s * cr + c * sr, -1.0, 1.0);
        const double drift = interval_add_outward(point_enclosure(distance_to(ic, next_c)),
                                                  point_enclosure(distance_to(is, next_s)))
                                 .upper;
        if (!std::isfinite(drift) || !(drift >= 0.0)) return false;
        // True phasors have length 1, so errors r and r_rot grow to at most r + r_rot + r * r_rot
        // in the product, plus the drift. Two radii of 1e-15 give about 2e-15 before drift.
        const Enclosure grown = interval_add_outward(
            interval_add_outward(interval_add_outward(point_enclosure(r), point_enclosure(r_rot)),
                                 interval_mul_outward(point_enclosure(r), point_enclosure(r_rot))),
            point_enclosure(drift));
        r = std::min(4.0, grown.upper);
        // c and s change only after both new parts and the drift have been computed from the old
        // pair.
        c = next_c;
        s = next_s;
      }
    }
  }
  return true;
}

// Admission is all or nothing. A decline can leave earlier records already filled, so `results` is
// meaningful only when an outcome is returned.
std::optional<MixtureIntegrationOutcome> admit_carrier_intervals(
    const std::array<Enclosures8, kDenseIntervals>& table, double v, double accuracy_target,
    std::uint64_t start, std::uint64_t end, PhaseMixtureWork& work, DenseIntervalResults& results) {
  results = DenseIntervalResults{};
  for (std::uint64_t i = start; i < end; ++i) {
    IntervalMoments& record = results.intervals[i];
    for (std::size_t m = 0; m < 8; ++m) {
      // The harmonic sums bound the ideal signal's moments; adding [-v, v] extends them to the
      // error allowed for its values.
      const Enclosure widened = interval_add_zero_aware(table[i][m], {-v, v});
      if (!bounds_are_finite(widened)) return std::nullopt;
      record.moments[m] = widened;
    }
    record.radii = enclosure_radii(record.moments);
    for (const double radius : record.radii) {
      // A radius equal to the target still passes.
      if (!std::isfinite(radius) || radius > accuracy_target) return std::nullopt;
    }
    const auto midpoints = finite_moment_values(enclosure_midpoints(record.moments));
    if (!midpoints) return std::nullopt;
    record.midpoints = *midpoints;
    // Matches the single candidate panel charged for each interval by the entry point.
    record.panel_candidates = 1;
  }
  // Counted once for the whole range after every interval has passed, so a decline adds nothing
  // here.
  if (!checked_counter_add(work.affine_admitted_intervals, end - start)) {
    return work_budget_exceeded(start, work);
  }
  // Reports the running panel total in `work`, including panels charged before this call.
  return MixtureIntegrationOutcome(work.candidate_panels);
}

}  // namespace veltrane::synth
