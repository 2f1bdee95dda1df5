/*
 * Runs a control sample through a fixed chain: window push, trajectory, moment integration,
 * prefilter, optional dense alignment and return stage, ending in a value with bounds.
 * render_moment20_sample_checked reads the source and leaves the successors in the scratch block;
 * commit_moment20_sample copies them into the source, and has to follow a successful render with
 * the same scratch before the next render. Point values and enclosures travel side by side, and
 * from the prefilter on the errors tell which of the two failed. The remaining functions build,
 * reset and copy the state.
 */
#include "core/synth/phase/moment_source.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/interval/packed_lanes.hpp"
#include "core/synth/phase/integrator.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define VT_MOMENT_SSE 1
#else
#include "platform/cpu/float_control.hpp"
#define VT_MOMENT_SSE 0
#endif

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using E = MomentSourceError;

MomentSourceError bounds_error(MomentFailureStage stage, const PhaseMixtureWork& work) {
  return MomentSourceError{E::Bounds{std::move(stage), work}};
}

// The window's continuous phase path and controls as the trajectory the
// integration reads.
void build_trajectory(const PhaseControlWindow& window, double increment,
                      PhaseTrajectory& trajectory) noexcept {
  const auto phases = unwrap_window_phases(window);
  // Compares for exact equality with the increment the push returned, so one differing or NaN
  // increment in the window makes the path non-uniform.
  trajectory.uniform =
      std::all_of(window.records.begin(), window.records.end(),
                  [&](const PhaseControlRecord& r) { return r.increment == increment; });
  trajectory.increment = increment;
  for (std::size_t k = 0; k < kTrajectoryPoints; ++k) {
    const PhaseControlRecord& record = window.records[k];
    TrajectoryPoint& point = trajectory.points[k];
    point.unwrapped_phase = phases[k];
    point.phase_offset = record.phase_offset;
    point.level = record.level;
    point.position = record.position;
    point.frequency = record.frequency;
  }
}

}  // namespace

MixtureIntegrationControls moment_source_controls(std::uint8_t avx2_kernels) noexcept {
  MixtureIntegrationControls controls;
  controls.accuracy_target = kMomentAccuracyTarget;
  controls.boundary_fraction = kMomentBoundaryFraction;
  controls.work_budget = kMomentWorkBudget;
  controls.component_budget = kMomentComponentBudget;
  controls.boundary_budget = kMomentBoundaryBudget;
  // The panel integration treats a limit above 52 as an internal error, so a larger constant here
  // would stop renders instead of deepening them.
  controls.depth_limit = kMomentDepthLimit;
  controls.avx2_kernels = avx2_kernels;
  return controls;
}

Moment20SourceState new_moment20_source(float sample_rate, double start_phase,
                                        std::uint64_t representation, PhaseTablesRef tables,
                                        MomentPrefilterRef prefilter) {
  // The packed kernels settle their processor check on first use; that
  // happens here, on the control side, rather than in the first read.
  (void)interval::lanes::avx2_usable();
  Moment20SourceState state;
  state.plan = prepare_phase_reconstruction_plan(sample_rate, start_phase, representation,
                                                 std::move(tables));
  state.prefilter = std::move(prefilter);
  state.bounds = new_decimator_bound_state();
  return state;
}

bool moment_arithmetic_supported() noexcept {
#if VT_MOMENT_SSE
  // The low six bits are the sticky flags: 0x1FA0, with the inexact flag raised, still passes,
  // while 0x9F80 (flush-to-zero) and 0x1FC0 (denormals-are-zero) fail.
  return (_mm_getcsr() & 0xFFC0u) == 0x1F80u;
#else
  return cpu::is_default_float_control(cpu::read_float_control_state());
#endif
}

double moment_output_radius(double v, double lower, double upper) noexcept {
  // Outward subtraction may leave a tiny nonzero width even here, so the exact case is answered
  // first.
  if (lower == v && upper == v) return 0.0;
  const Enclosure r = interval::interval_sub_outward({v, v}, {lower, upper});
  if (r.lower >= 0.0) return r.upper;
  if (r.upper <= 0.0) return -r.lower;
  // Here v lies inside the bounds: v = 1 in [0.5, 2] gives a difference of about [-1, 0.5] and a
  // radius of about 1. For v = 3 against [1, 2] the first test above already returned about 2.
  return std::max(r.upper, -r.lower);
}

tl::expected<Moment20Sample, MomentSourceError> render_moment20_sample_checked(
    const Moment20SourceState& state, const PhaseControlSample& sample,
    const MixtureIntegrationControls& controls, const MixtureRateBinding& bank,
    Moment20Scratch& scratch) {
  base::ensure(state.bounds != nullptr && state.plan.decimator.state != nullptr &&
                   static_cast<bool>(state.prefilter),
               "prepared moment prefilter");
  // The push has to come before build_trajectory, which reads the new record from this updated
  // copy.
  scratch.window = state.plan.window;
  const double increment =
      push_phase_control_sample(scratch.window, state.plan.sample_rate, sample);
  build_trajectory(scratch.window, increment, scratch.trajectory);

  Moment20Sample out;
  out.staged = state.staged;
  // An alias into the result, so the counters gathered by the integration are at hand for the
  // errors of later stages.
  PhaseMixtureWork& work = out.work;
  const MixtureIntegrationOutcome integrated =
      integrate_phase_mixture(controls, scratch.trajectory, bank, work, scratch.integration);
  if (!integrated) return tl::unexpected(MomentSourceError{E::Integration{integrated.error()}});

  const MomentInputs moments(scratch.integration.results.intervals.data(), kDenseIntervals);
  const auto filtered =
      moment_prefilter_block(*state.prefilter, state.history, moments, scratch.prefilter);
  if (!filtered) {
    const std::uint64_t index = filtered.error().interval_index;
    // Kind 1 concerns the enclosures and kind 0 the point values; they become different error
    // types with the same interval index.
    if (filtered.error().kind == 1) {
      return tl::unexpected(bounds_error({MomentFailureStage::Prefilter{index}}, work));
    }
    return tl::unexpected(MomentSourceError{E::Prefilter{index, work}});
  }

  // Both views switch together below, so the return stage gets points and enclosures that come
  // from the same stage.
  std::span<const double, kDenseIntervals> points = scratch.prefilter.points;
  std::span<const Enclosure, kDenseIntervals> enclosures = scratch.prefilter.enclosures;
  if (state.staged) {
    const auto aligned = dense_alignment_stage(state.stage, scratch.prefilter.points,
                                               scratch.prefilter.enclosures, scratch.alignment);
    if (!aligned) {
      // An alignment failure is reported as a failure at the input of the return stage.
      const PhaseReturnFailure failure{PhaseReturnStage::Input, aligned.error().index};
      if (aligned.error().which == 0)
        return tl::unexpected(MomentSourceError{E::Return{failure, work}});
      return tl::unexpected(bounds_error({MomentFailureStage::Return{failure}}, work));
    }
    points = scratch.alignment.points;
    enclosures = scratch.alignment.enclosures;
  }

  const auto returned =
      phase_return_stage(state.plan.decimator, *state.bounds, points, enclosures, scratch.output);
  if (!returned) {
    const PhaseReturnError& error = returned.error();
    if (error.chain == 0) return tl::unexpected(MomentSourceError{E::Return{error.failure, work}});
    return tl::unexpected(bounds_error({MomentFailureStage::Return{error.failure}}, work));
  }
  const double v = scratch.output.value;
  const double lo = scratch.output.lower;
  const double hi = scratch.output.upper;
  if (!std::isfinite(v) || !std::isfinite(lo) || !std::isfinite(hi)) {
    return tl::unexpected(bounds_error({MomentFailureStage::Output{}}, work));
  }
  const double radius = moment_output_radius(v, lo, hi);
  // Three finite numbers can still give an infinite radius: v = 1e308 with a lower end of -1e308
  // overflows the subtraction.
  if (!std::isfinite(radius)) {
    return tl::unexpected(bounds_error({MomentFailureStage::Output{}}, work));
  }
  out.value = v;
  out.lower = lo;
  out.upper = hi;
  // Takes in v even when it lies outside the bounds: v = 1 with [1.1, 1.2] gives [1, 1.2].
  out.hull = {std::min(v, lo), std::max(v, hi)};
  out.sample = v;
  out.radius = radius;
  return out;
}

void commit_moment20_sample(Moment20SourceState& state, const Moment20Scratch& scratch) noexcept {
  state.plan.window = scratch.window;
  state.history = scratch.prefilter.history;
  *state.plan.decimator.state = scratch.output.decimator;
  *state.bounds = scratch.output.bounds;
  // Without the stage the render does not write scratch.alignment, so its successor would not
  // belong to this sample.
  if (state.staged) state.stage = scratch.alignment.successor;
}

void reset_moment20_source(Moment20SourceState& state, double start_phase) noexcept {
  reset_phase_reconstruction_plan(state.plan, start_phase);
  // The fresh history has both ring positions at 0, which meets the equality
  // moment_prefilter_block tests.
  state.history = MomentPrefilterHistory{};
  if (state.bounds) *state.bounds = DecimatorBoundState{};
  state.stage = DenseAlignmentBlock{};
}

void copy_moment20_source(Moment20SourceState& to, const Moment20SourceState& from) {
  base::ensure(to.bounds != nullptr && from.bounds != nullptr,
               "internal error: entered unreachable code: checkpoint program binds source law");
  // The staged flag is not copied below, so the two sources must already agree on whether the
  // alignment block takes part.
  base::ensure(to.staged == from.staged, "assertion failed: checkpoint alignment");
  copy_phase_reconstruction_plan(to.plan, from.plan);
  to.history = from.history;
  *to.bounds = *from.bounds;
  to.stage = from.stage;
}

}  // namespace veltrane::synth
