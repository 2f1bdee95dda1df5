// The ControlSequencer processor: three value rows over up to 32 steps;
// the count byte is the node's step count.
#pragma once

#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/sequencer/control_sequencer.hpp"

namespace veltrane::synth {

// Runs the step sequencer from state built with the descriptor's step count, the initial controls
// and the connection information. A note start first tests one control and then goes through
// reset, so a note restart and an explicit reset follow the same path.
template <>
struct ProcessorBinding<ProcessorKind::ControlSequencer> : PresentProcessor {
  using State = ControlSequencerState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    return control_sequencer_new(context.rate, context.descriptor->count, context.controls,
                                 context.connected);
  }
  static void step(State& state, const KernelArgs& args) {
    control_sequencer_step(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext& context) {
    // The restart reads the control block's current values when there is a block, and the event's
    // own values otherwise.
    control_sequencer_restart(
        state, context.controls != nullptr ? context.controls->values.span() : context.values);
  }
  static void start_note(State& state, const NodeEventContext& context) {
    // The decision uses the control's target, whereas the restart it may trigger reads the block's
    // values.
    const float target =
        context.controls != nullptr
            ? control_target_f32(*context.controls, kControlSequencerNoteResetControl)
            : context.values[kControlSequencerNoteResetControl];
    if (control_sequencer_restarts_on_note(target)) reset(state, context);
  }
};

}  // namespace veltrane::synth
