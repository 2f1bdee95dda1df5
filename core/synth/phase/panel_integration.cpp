/*
 * Computes eight moments of a wavetable mixture for the dense intervals by adaptive bisection of
 * [0, 1]. integrate_dense_intervals sets up the state the intervals share and calls
 * integrate_dense_interval for each in turn, which pops panels from a stack. A panel whose mixture
 * can be classified goes to admit_stable_panel; if that does not settle it, or there is no
 * classification, the table is enclosed over the panel, and failing that the panel is split.
 * Accepted contributions add up as enclosures. The work counters run on across intervals, so their
 * budgets are shared, and the first failure ends the call.
 */
#include "core/synth/phase/panel_integration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/cauchy_bound.hpp"
#include "core/synth/phase/affine_reader.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace veltrane::synth {
namespace panel_integration_detail {

using interval::Enclosure;
using interval::interval_add_outward;
using interval::interval_add_zero_aware;
using interval::interval_mul_outward;
using interval::interval_mul_zero_aware;
using interval::interval_sub_outward;
using interval::is_exact_zero;
using interval::point_enclosure;

constexpr std::string_view kDepthLimitText =
    "a panel depth limit above 52 would bisect past the panel stack";
constexpr std::string_view kPanelStackText = "a panel bisection stays within the panel stack";
constexpr std::string_view kRunSourceText = "an interval run reads its source and mixture";

// The true weights lie in [0, 1], so trimming what outward rounding added leaves a valid
// enclosure.
Enclosure clamp_unit(const Enclosure& x) noexcept {
  return {std::clamp(x.lower, 0.0, 1.0), std::clamp(x.upper, 0.0, 1.0)};
}

// Products with an exact zero operand are zero without evaluation; every
// result clamped into [0, 1].
Enclosure unit_product(const Enclosure& x, const Enclosure& y) noexcept {
  if (is_exact_zero(x) || is_exact_zero(y)) return {0.0, 0.0};
  return clamp_unit(interval_mul_outward(x, y));
}

std::uint8_t depth_limit_of(const MixtureIntegrationControls& controls) noexcept {
  return static_cast<std::uint8_t>(controls.depth_limit & 0xffu);
}

// What the admission sequence of a stable panel comes to.
enum class Admission : std::uint8_t { Admitted, Declined, Failed };

// The kind says which field counts: moments when Admitted, failure when Failed. Declined is the
// default and lets the caller try the boundary treatment, while Failed ends the integration.
struct AdmissionResult {
  Admission kind = Admission::Declined;
  Enclosures8 moments{};
  PhaseMixtureFailure failure = PhaseMixtureFailure::WorkBudgetExceeded;
};

AdmissionResult declined() noexcept { return {}; }
AdmissionResult failed(PhaseMixtureFailure failure) noexcept {
  AdmissionResult r;
  r.kind = Admission::Failed;
  r.failure = failure;
  return r;
}
AdmissionResult admitted(const Enclosures8& moments) noexcept {
  AdmissionResult r;
  r.kind = Admission::Admitted;
  r.moments = moments;
  return r;
}

// Adds to a counter the panel integration checks: one that would pass its
// maximum stays there.
bool saturating_add(std::uint32_t& counter, std::uint64_t amount) noexcept {
  if (checked_counter_add(counter, amount)) return true;
  counter = std::numeric_limits<std::uint32_t>::max();
  return false;
}

// Drops the overflow result, because its callers are already declining or failing the panel for
// another cause.
void add_refinements(PhaseMixtureWork& work, std::size_t kept) noexcept {
  saturating_add(work.taylor_preflight_refinements, kept);
}

// Holds references, so it is valid only during the integrate_dense_interval call that builds it.
// The counters and scratch belong to the caller and are changed through it.
struct PanelContext {
  const MixtureIntegrationRun& run;
  const ValidatedMixtureSource& source;
  const MixtureRateBinding& binding;
  std::uint64_t interval_index;
  PhaseMixtureWork& work;
  PanelScratch& scratch;
};

// The admission sequence of a stable panel [b, e] with mass weights w and
// allowances.
AdmissionResult admit_stable_panel(PanelContext& p, const MixtureClassification& classification,
                                   double b, double e, const Enclosures8& w,
                                   const Doubles8& allowances) {
  const ValidatedMixtureSource& source = p.source;
  const MixtureRateBinding& binding = p.binding;
  const WavetableMixtureTemplate& mixture = *binding.mixture;
  PhaseMixtureWork& work = p.work;
  PanelScratch& scratch = p.scratch;
  base::ensure(classification.component_count <= kMaximumMixtureComponents,
               "a classification lists at most four components");

  // The steps up to h decline before a component is counted, so a refusal here uses no component
  // budget.
  const auto bound = mixture_bound_fits(binding, classification,
                                        source.bases[index_of(ControlChannel::TotalPhase)].upper,
                                        source.bases[index_of(ControlChannel::Position)].upper,
                                        source.bases[index_of(ControlChannel::Frequency)].upper);
  if (!bound) return declined();
  const auto level = channel1_value_in_cell(source, p.interval_index, b, e);
  if (!level) return declined();
  const RoundingErrorBound h =
      rounding_error_bound({0.0, 0.0}, source.bases[index_of(ControlChannel::Level)], *level,
                           mixture.amplitude_bound, *bound, 0.0);
  if (!h.ok) return declined();
  // The error radii of the eight moments start from the rounding bound scaled by the weights; each
  // kept component adds its own share below.
  Enclosures8 running = point_enclosures8(upper_bound_times_scalar(w, h.bound));

  // Exact comparison is enough: 0.0 and 1.0 are the stack's starting values, and no split yields
  // both again.
  const bool whole = b == 0.0 && e == 1.0;
  // The scratch cell may still belong to an earlier panel; clearing the flag forces a rebuild for
  // this one.
  scratch.cell_built = false;
  std::array<const MixtureComponentModel*, 4> components{};
  std::size_t kept = 0;
  for (std::size_t c = 0; c < classification.component_count; ++c) {
    const MixtureComponent& component = classification.components[c];
    base::check_index(component.level, mixture.taylor.size());
    base::check_index(component.frame, mixture.taylor[component.level].size());
    const MixtureComponentModel& model = mixture.taylor[component.level][component.frame];
    // A zero component is counted but costs no attempt and takes no slot below. If the second of
    // three is zero, the first and third land in slots 0 and 1.
    if (model.derivative_bounds[0] == 0.0) {
      work.zero_components += 1;
      continue;
    }
    // Component attempts and hull reads share one budget. The sum is formed in 64 bits so that two
    // 32-bit counters cannot wrap it, and it is tested before the attempt is charged.
    if (std::uint64_t{work.component_attempts} + work.reader_hull_calls >=
        p.run.controls.component_budget) {
      add_refinements(work, kept);
      return failed(PhaseMixtureFailure::ComponentBudgetExceeded);
    }
    work.component_attempts += 1;
    // Built for the first nonzero component and reused by the rest. A result that tests true from
    // prepare_interval_cell is the failure case.
    if (!scratch.cell_built) {
      if (prepare_interval_cell(source, p.interval_index, b, e, w, scratch.cell)) {
        work.taylor_preparation_failures += 1;
        add_refinements(work, kept);
        return declined();
      }
      scratch.cell_built = true;
      if (whole) {
        // The plan is made from the cell's first expansion, so it has to follow the cell's
        // preparation. The completion record then points into the scratch block itself.
        scratch.cauchy_plan = interval::make_cauchy_phase_plan(scratch.cell.expansions[0]);
        scratch.whole = WholeIntervalCompletion{&scratch.cauchy_plan, &scratch.tail_powers};
      }
    }
    const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(component);
    const ComponentPreparationResult prepared =
        prepare_component(source, scratch.cell, model, descriptors, descriptors.size(),
                          whole ? &scratch.whole : nullptr, scratch.cell.expansions[0]);
    if (prepared.status != PreparationStatus::Prepared) {
      work.taylor_preparation_failures += 1;
      add_refinements(work, kept);
      return declined();
    }
    for (std::size_t k = 0; k < 8; ++k) {
      running[k] = interval_add_outward(running[k], point_enclosure(prepared.preparation.radii[k]));
    }
    scratch.preparations[kept] = prepared.preparation;
    components[kept] = &model;
    ++kept;
  }
  for (std::size_t k = 0; k < 8; ++k) {
    // Compares the lower end, so a panel is dropped here when its radius is surely too large. With
    // an allowance of 1, a radius enclosed by [0.9, 1.1] goes on.
    if (running[k].lower > allowances[k]) {
      add_refinements(work, kept);
      return declined();
    }
  }
  const WholeIntervalCompletion* completion =
      whole && scratch.cell_built ? &scratch.whole : nullptr;
  // With no component kept there is nothing to integrate at points; the completion below then runs
  // with a null cell and empty spans.
  if (kept > 0) {
    MixturePointPanel panel;
    panel.mass_weights = w;
    panel.allowances = allowances;
    panel.rounding_bound = h.bound;
    panel.level = *level;
    const MixturePointResult point =
        integrate_mixture_point(p.run, scratch.cell, classification, panel, work, completion);
    // There are three outcomes: an error ends the integration, a value settles the panel, and an
    // empty result leads to the polynomial fallback. A counter overflow turns any of them into
    // WorkBudgetExceeded.
    if (!point) {
      if (!saturating_add(work.taylor_preflight_refinements, kept)) {
        return failed(PhaseMixtureFailure::WorkBudgetExceeded);
      }
      return failed(point.error());
    }
    if (point->has_value()) {
      if (!saturating_add(work.taylor_completion_attempts, kept)) {
        return failed(PhaseMixtureFailure::WorkBudgetExceeded);
      }
      return admitted(**point);
    }
    if (!saturating_add(work.reader_polynomial_fallbacks, 1)) {
      return failed(PhaseMixtureFailure::WorkBudgetExceeded);
    }
  }
  Doubles8 completion_radii{};
  // Passes on the upper ends, which cover the whole error, where the early test above used the
  // lower ones.
  for (std::size_t k = 0; k < 8; ++k) completion_radii[k] = running[k].upper;
  const CompletionOutcome outcome = complete_with_anchors(
      p.run, scratch.cell_built ? &scratch.cell : nullptr,
      std::span<const ComponentPreparation>(scratch.preparations.data(), kept),
      std::span<const MixtureComponentModel* const>(components.data(), kept), kept,
      completion_radii, allowances, scratch.completion, work);
  switch (outcome.kind) {
    case CompletionKind::Completed:
      return admitted(outcome.moments);
    case CompletionKind::Failed:
      return failed(outcome.failure);
    case CompletionKind::Declined:
      break;
  }
  return declined();
}

// A channel passed to the classification as a single value: order 0 with a
// point coefficient.
std::optional<double> fixed_value(const ChannelView& view) noexcept {
  if (view.order != 0 || view.polynomial == nullptr) return std::nullopt;
  const Enclosure& c = view.polynomial->coefficients[0];
  if (!(c.lower == c.upper)) return std::nullopt;
  return c.lower;
}

}  // namespace panel_integration_detail

using namespace panel_integration_detail;

// Encloses the integral of each degree-7 Bernstein polynomial over [begin, end]. For each i it
// expands a product with i factors taken at end and 7 - i at begin, sums these over i, and brings
// in an eighth of the width. For [0, 0.5] the last sum is 0.5^7 = 1/128 and that width is 1/16;
// their product, 1/2048, is the integral of t^7.
Enclosures8 mass_weights(double begin, double end) noexcept {
  Enclosures8 sums{};
  if (begin == end) return sums;
  // Over the whole interval each integral is exactly 1/8, so no rounding is needed.
  if (begin == 0.0 && end == 1.0) {
    sums.fill({0.125, 0.125});
    return sums;
  }
  const Enclosure a = point_enclosure(begin);
  const Enclosure b = point_enclosure(end);
  for (std::size_t i = 0; i < 8; ++i) {
    std::array<Enclosure, 8> c{};
    c[0] = {1.0, 1.0};
    for (std::size_t j = 0; j < 7; ++j) {
      const Enclosure t = clamp_unit(j < i ? b : a);
      const Enclosure u = clamp_unit(interval_sub_outward({1.0, 1.0}, t));
      // Runs downward so that c[k - 1] still holds the value from before this factor; going up
      // would feed updated entries back in. c[0] has no lower neighbour and is updated last.
      for (std::size_t k = j + 1; k >= 1; --k) {
        c[k] = clamp_unit(interval_add_outward(unit_product(c[k], u), unit_product(c[k - 1], t)));
      }
      c[0] = unit_product(c[0], u);
    }
    for (std::size_t k = 0; k < 8; ++k) sums[k] = interval_add_outward(sums[k], c[k]);
  }
  const Enclosure difference = clamp_unit(interval_sub_outward(b, a));
  const double lo = difference.lower * 0.125;
  const double hi = difference.upper * 0.125;
  // The outward steps cover rounding when a very small width is scaled, and a NaN bound becomes
  // the whole line instead of a malformed interval.
  const Enclosure width = std::isnan(lo) || std::isnan(hi)
                              ? interval::kWholeLine
                              : Enclosure{base::next_down(lo), base::next_up(hi)};
  return clamped_mass_weights(sums, width);
}

DenseIntervalOutcome integrate_dense_interval(const MixtureIntegrationRun& run,
                                              const PhaseTrajectory& trajectory, std::uint64_t i,
                                              PhaseMixtureWork& work, PanelScratch& scratch) {
  base::ensure(run.source != nullptr && run.plan != nullptr && run.plan->mixture != nullptr,
               kRunSourceText);
  const ValidatedMixtureSource& source = *run.source;
  const MixtureRateBinding& binding = *run.plan;
  const MixtureIntegrationControls& controls = run.controls;
  const auto fail = [&](double b, double e, PhaseMixtureFailure failure) {
    return tl::unexpected(mixture_integration_error(i, b, e, work, failure));
  };
  const auto tolerances = split_integration_tolerance(controls);
  if (!tolerances) return fail(0.0, 1.0, PhaseMixtureFailure::AccuracyNotMet);
  const std::uint8_t depth_limit = depth_limit_of(controls);
  base::ensure(depth_limit <= kDeepestPanelLimit, kDepthLimitText);

  std::array<CandidatePanel, kPanelStackEntries>& stack = scratch.stack;
  std::size_t size = 1;
  stack[0] = CandidatePanel{0.0, 1.0, 0};
  Enclosures8 accumulator{};
  // The boundary ledger starts afresh for each dense interval, unlike the counters in work.
  BoundaryRadiusLedger ledger = make_boundary_ledger(*tolerances, controls.boundary_budget);
  const std::uint32_t start = work.candidate_panels;
  // The panel's frequency is widened by this amount on both sides. If it is infinite, NaN or
  // negative, no panel is classified and all take the boundary treatment.
  const double x = source.bases[index_of(ControlChannel::Frequency)].upper;
  const bool radius_valid = std::isfinite(x) && x >= 0.0;
  PanelContext context{run, source, binding, i, work, scratch};

  while (size > 0) {
    const CandidatePanel panel = stack[size - 1];
    --size;
    const double b = panel.begin;
    const double e = panel.end;
    if (work.candidate_panels >= controls.work_budget) {
      return fail(b, e, PhaseMixtureFailure::WorkBudgetExceeded);
    }
    work.candidate_panels += 1;
    const Enclosures8 w = mass_weights(b, e);
    // The allowances follow the panel's own weights, so the tolerance is shared out by what a
    // panel contributes and not by the number of panels.
    const Doubles8 allowances = lower_bound_times_eight(w, tolerances->interior_tolerance);

    bool boundary = true;
    const auto controls23 = channels23_values_in_cell(source, i, b, e);
    if (controls23 && radius_valid) {
      MixtureQuery query;
      query.frequency = (*controls23)[0];
      query.position = (*controls23)[1];
      // A frequency range of [2, 3] with x = 0.5 becomes about [1.5, 3.5].
      query.widened_frequency = interval_add_zero_aware(query.frequency, {-x, x});
      query.fixed_frequency = fixed_value(source.channels[index_of(ControlChannel::Frequency)]);
      query.fixed_position = fixed_value(source.channels[index_of(ControlChannel::Position)]);
      const auto classification = classify_frame_mixture_at_position(binding, query);
      if (classification) {
        work.stable_panels += 1;
        // This affects the count alone: a stable panel that is not accepted still goes through the
        // boundary treatment, without adding to boundary_panels.
        boundary = false;
        const AdmissionResult admission =
            admit_stable_panel(context, *classification, b, e, w, allowances);
        if (admission.kind == Admission::Failed) return fail(b, e, admission.failure);
        // Admitted moments still have to meet the allowances; otherwise the panel goes on to the
        // boundary treatment.
        if (admission.kind == Admission::Admitted &&
            radii_cover_enclosures(admission.moments, allowances)) {
          for (std::size_t k = 0; k < 8; ++k) {
            accumulator[k] = interval_add_zero_aware(accumulator[k], admission.moments[k]);
          }
          continue;
        }
      }
    }
    if (boundary) work.boundary_panels += 1;

    // The boundary treatment: the table enclosed over the panel's controls.
    if (std::uint64_t{work.component_attempts} + work.reader_hull_calls >=
        controls.component_budget) {
      return fail(b, e, PhaseMixtureFailure::ComponentBudgetExceeded);
    }
    work.reader_hull_calls += 1;
    // Kept for the depth test below, which reports a panel without a finite enclosure differently
    // from one that was merely too wide.
    bool enclosed = false;
    if (i < kDenseIntervals) {
      if (const auto window = read_trajectory_window(trajectory, i, b, e)) {
        const auto value = reconstruction_enclosure_read(
            binding.mixture->enclosures, window->values[index_of(TrajectoryLane::TotalPhase)],
            window->values[index_of(TrajectoryLane::Position)],
            window->values[index_of(TrajectoryLane::Frequency)], binding.sample_rate);
        if (value) {
          const Enclosures8 products = scale_by_enclosure(
              w, interval_mul_outward(*value, window->values[index_of(TrajectoryLane::Level)]));
          enclosed = std::all_of(products.begin(), products.end(),
                                 [](const Enclosure& y) { return bounds_are_finite(y); });
          // The ledger is asked about finite products only; if it refuses, the panel is split or
          // fails.
          if (enclosed && admit_boundary_panel(ledger, products)) {
            work.boundary_admitted_panels += 1;
            for (std::size_t k = 0; k < 8; ++k) {
              accumulator[k] = interval_add_zero_aware(accumulator[k], products[k]);
            }
            continue;
          }
        }
      }
    }
    // Tested after both treatments, so a panel at the limit is still tried before it fails. The
    // reason separates a missing enclosure, room left in the ledger at the deepest level, and a
    // full ledger.
    if (panel.depth >= depth_limit) {
      if (!enclosed) return fail(b, e, PhaseMixtureFailure::NonfiniteEnclosure);
      return fail(b, e,
                  ledger.count < ledger.capacity ? PhaseMixtureFailure::DepthLimit
                                                 : PhaseMixtureFailure::BoundaryBudgetExceeded);
    }
    const double m = 0.5 * b + 0.5 * e;
    // A midpoint equal to an end would push the same panel again, and the bisection would stop
    // shrinking it.
    if (m <= b || e <= m) return fail(b, e, PhaseMixtureFailure::PrecisionFloor);
    // A split removes one panel and adds two, a net growth of one per level, so the depth limit
    // also bounds the stack.
    base::ensure(size + 2 <= stack.size(), kPanelStackText);
    const auto depth = static_cast<std::uint8_t>(panel.depth + 1);
    // The right half goes in first, so the left half is popped next and panels are settled from
    // left to right.
    stack[size] = CandidatePanel{m, e, depth};
    stack[size + 1] = CandidatePanel{b, m, depth};
    size += 2;
  }

  IntervalMoments result;
  result.moments = accumulator;
  result.radii = enclosure_radii(accumulator);
  for (const double r : result.radii) {
    // The finite test is needed because a NaN radius would compare as not greater than the target.
    // The sum is checked again here since the earlier tests looked at single panels.
    if (!std::isfinite(r) || r > controls.accuracy_target) {
      return fail(0.0, 1.0, PhaseMixtureFailure::AccuracyNotMet);
    }
  }
  const auto midpoints = finite_moment_values(enclosure_midpoints(accumulator));
  if (!midpoints) return fail(0.0, 1.0, PhaseMixtureFailure::NonfiniteEnclosure);
  result.midpoints = *midpoints;
  result.panel_candidates = work.candidate_panels - start;
  return result;
}

MixtureIntegrationOutcome integrate_dense_intervals(const MixtureIntegrationRun& run,
                                                    const PhaseTrajectory& trajectory,
                                                    PhaseMixtureWork& work,
                                                    MixtureIntegrationScratch& scratch) {
  base::ensure(depth_limit_of(run.controls) <= kDeepestPanelLimit, kDepthLimitText);
  PanelScratch& panels = scratch.panels;
  // Cleared once per call and then kept across the 32 intervals, so state from an earlier sample
  // does not carry over.
  panels.completion = CompletionState{};
  init_completion_state(run, panels.completion);
  panels.tail_powers = interval::TailPowerCache{};
  const std::uint32_t before = work.candidate_panels;
  scratch.results = DenseIntervalResults{};
  for (std::uint64_t i = 0; i < kDenseIntervals; ++i) {
    DenseIntervalOutcome outcome = integrate_dense_interval(run, trajectory, i, work, panels);
    if (!outcome) return tl::unexpected(outcome.error());
    // Spreads the panels counted before this call evenly over the intervals and drops the
    // remainder: 70 earlier panels add 2 to each.
    outcome->panel_candidates += before / 32;
    scratch.results.intervals[i] = *outcome;
  }
  return work.candidate_panels;
}

}  // namespace veltrane::synth
