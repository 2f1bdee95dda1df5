// Processor kind 8, Wavetable: the bank read at a tuned point phase with phase
// modulation and a frame position. Its moment-integrated law renders only on
// the checked graph path; the dispatch refuses it before any step.
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

// Reads one of the program's wavetable banks, picked by the descriptor's resource index, and
// yields one float per step. Build accepts the point law alone. Reset moves the phase to the
// start-phase control, and a note start does the same through reset when the restart control asks
// for it.
template <>
struct ProcessorBinding<ProcessorKind::Wavetable> : PresentProcessor {
  using State = WavetablePointState;
  static State build(const StateBuildContext& context) {
    // Any law other than the point law stops here, before a bank is looked up.
    if (context.descriptor->law != static_cast<std::uint8_t>(PhaseSourceLaw::LegacyPoint)) {
      base::internal_error("prepared source reconstruction");
    }
    const auto& banks = context.program->sources.wavetables;
    // The resource index must lie inside the bank list: with three banks, 0 to 2 pass and 3 is a
    // bounds failure.
    base::check_index(context.descriptor->resource, banks.size());
    base::check_index(kWavetableStartPhase, context.controls.size());
    return wavetable_source_new(banks[context.descriptor->resource],
                                static_cast<float>(context.rate),
                                static_cast<double>(context.controls[kWavetableStartPhase]));
  }
  static float step(State& state, const KernelArgs& args) {
    return wavetable_point_sample(state, args.inputs, args.controls);
  }
  static void reset(State& state, const NodeEventContext& context) {
    // Only the phase changes; the bank chosen at build is not looked up again.
    wavetable_set_phase(state, static_cast<double>(target(context, kWavetableStartPhase)));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    // Both the restart decision and the start phase go through target, so they come from the same
    // source of controls.
    if (wavetable_restarts_on_note(target(context, kWavetableRestartOnNote))) {
      reset(state, context);
    }
  }

 private:
  static float target(const NodeEventContext& context, std::size_t index) {
    // Targets come from the control block when there is one, else from the event values after a
    // bounds check.
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
};

}  // namespace veltrane::synth
