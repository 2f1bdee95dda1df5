// The Wavetable processor: the bank read at a tuned point phase with phase
// modulation and a frame position, or the moment-integrated read of the
// "moment20" law. That law renders only on the checked graph path (the
// checked node step, wide/dispatch/wide_dispatch.cpp); the ordinary
// dispatch refuses it before any step.
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/players/moment_wavetable.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

// Runs a wavetable source in one of two shapes, picked by the descriptor's law when the state is
// built: the point state held in the base part, or an engaged `moment` for Moment20. After that,
// `reset` and `copy` look at whether `moment` is engaged rather than at the law. `step` reads the
// point part only, so a moment state has to be stepped elsewhere.
inline constexpr std::string_view kWavetableReconstructedText =
    "internal error: entered unreachable code: compiler restricts Reconstructed20 to FM";
inline constexpr std::string_view kWavetableCopyLawText =
    "internal error: entered unreachable code: checkpoint program binds source law";

template <>
struct ProcessorBinding<ProcessorKind::Wavetable> : PresentProcessor {
  using State = WavetableSourceState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue};
  static State build(const StateBuildContext& context) {
    // Both laws take the start phase, so its index is checked before the law is looked at.
    base::check_index(kWavetableStartPhase, context.controls.size());
    const auto rate = static_cast<float>(context.rate);
    const auto start = static_cast<double>(context.controls[kWavetableStartPhase]);
    const std::uint8_t law = context.descriptor->law;
    if (law == static_cast<std::uint8_t>(PhaseSourceLaw::Reconstructed20)) {
      base::internal_error(kWavetableReconstructedText);
    }
    State state;
    // Only the base part is assigned here; `moment` stays as default construction left it, which
    // later marks the state as a point source.
    if (!moment(law)) {
      const auto& banks = context.program->sources.wavetables;
      base::check_index(context.descriptor->resource, banks.size());
      static_cast<WavetablePointState&>(state) =
          wavetable_source_new(banks[context.descriptor->resource], rate, start);
      return state;
    }
    // With no prepared resources each table pointer is null. The geometry pointer is also null for
    // an index at or past `kMaxResourceWavetables`, which keeps the lookup inside its array.
    const PreparedNodeResources* resources = context.resources;
    const std::size_t wavetable = context.descriptor->resource;
    state.rate = rate;
    state.moment = wavetable_moment_source_new(
        rate, start, resources != nullptr ? &resources->phase_tables : nullptr,
        resources != nullptr ? &resources->moment_tables : nullptr,
        resources != nullptr && wavetable < kMaxResourceWavetables
            ? &resources->mixture_geometries[wavetable]
            : nullptr,
        interval::packed_kernel_level() != 0 ? 1 : 0);
    return state;
  }
  static float step(State& state, const KernelArgs& args) {
    return wavetable_point_sample(state, args.inputs, args.controls);
  }
  static void copy(State& to, const State& from) {
    // Checked before the branch on `from.moment`: if only one side were engaged, the copy would
    // either dereference a missing target or leave a moment source in `to` beside a point state.
    base::ensure(static_cast<bool>(to.moment) == static_cast<bool>(from.moment),
                 kWavetableCopyLawText);
    if (from.moment) {
      copy_wavetable_moment_source(*to.moment, *from.moment);
      return;
    }
    static_cast<WavetablePointState&>(to) = from;
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    // Only the moment law reports storage outside the state; a shape without a descriptor reports
    // none.
    if (shape.descriptor == nullptr || !moment(shape.descriptor->law)) return {};
    return wavetable_moment_storage();
  }
  static void reset(State& state, const NodeEventContext& context) {
    const auto start = static_cast<double>(target(context, kWavetableStartPhase));
    if (state.moment) {
      reset_moment_source_phase(*state.moment, start);
      return;
    }
    wavetable_set_phase(state, start);
  }
  static void start_note(State& state, const NodeEventContext& context) {
    if (wavetable_restarts_on_note(target(context, kWavetableRestartOnNote))) {
      reset(state, context);
    }
  }

 private:
  static bool moment(std::uint8_t law) noexcept {
    return law == static_cast<std::uint8_t>(PhaseSourceLaw::Moment20);
  }
  static float target(const NodeEventContext& context, std::size_t index) {
    // The recurrence's target takes precedence over the plain value.
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
};

}  // namespace veltrane::synth
