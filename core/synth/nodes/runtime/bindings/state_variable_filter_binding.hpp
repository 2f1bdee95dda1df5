// The StateVariableFilter processor: binary32 controls and outputs,
// binary64 integrators.
#pragma once

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Runs the state-variable filter in the binary32 dispatch. The state is built from the sample rate
// alone, and the controls reach it afresh at each step. step also reads the note from the frame,
// so it must be called with a frame present; reset ignores the event's controls.
template <>
struct ProcessorBinding<ProcessorKind::StateVariableFilter> : PresentProcessor {
  using State = StateVariableFilterState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, 0, 0, kStateVariableFilterControls};
  static State build(const StateBuildContext& context) noexcept {
    return state_variable_filter_new(context.rate);
  }
  static void step(State& state, const KernelArgs& args) {
    state_variable_filter_step(state, args.controls, args.inputs, args.frame->note, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    state_variable_filter_reset(state);
  }
};

}  // namespace veltrane::synth
