// The SequentialSwitch processor: the binary32 sequential switch.
#pragma once

#include "core/synth/nodes/control/sequential_switch.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Wires the sequential switch into the dispatch and lets a note put it back to its restart state.
// build needs the connected inputs as well as the controls, whereas a restart works from the
// control values alone. start_note goes through reset, so both events restart the switch in the
// same way.
template <>
struct ProcessorBinding<ProcessorKind::SequentialSwitch> : PresentProcessor {
  using State = SequentialSwitchState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    return sequential_switch_new(context.controls, context.connected);
  }
  static void step(State& state, const KernelArgs& args) {
    sequential_switch_step(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext& context) {
    // The restart gets the whole value list, taken from the control set when there is one and from
    // the event's own values otherwise.
    sequential_switch_restart(
        state, context.controls != nullptr ? context.controls->values.span() : context.values);
  }
  static void start_note(State& state, const NodeEventContext& context) {
    const float target =
        context.controls != nullptr
            ? control_target_f32(*context.controls, kSequentialSwitchNoteResetControl)
            : context.values[kSequentialSwitchNoteResetControl];
    if (sequential_switch_restarts_on_note(target)) reset(state, context);
  }
};

}  // namespace veltrane::synth
