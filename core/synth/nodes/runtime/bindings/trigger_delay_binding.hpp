// The TriggerDelay processor: exactly timed pulses on up to 32 lanes;
// the count byte is the node's lane count.
#pragma once

#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/trigger_delay/trigger_delay.hpp"

namespace veltrane::synth {

// Feeds the multi-lane trigger delay from the dispatch. The lane count and the connected inputs
// are settled at build, with the sample rate narrowed to binary32, and step handles the lanes
// together in one call. Reset restarts the delay unconditionally; a note start does the same only
// when its control asks for it.
template <>
struct ProcessorBinding<ProcessorKind::TriggerDelay> : PresentProcessor {
  using State = TriggerDelayState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) noexcept {
    return trigger_delay_new(static_cast<float>(context.rate), context.descriptor->count,
                             context.connected);
  }
  static void step(State& state, const KernelArgs& args) {
    trigger_delay_step(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    trigger_delay_restart(state);
  }
  static void start_note(State& state, const NodeEventContext& context) {
    // The note-reset decision uses the control's target if a control set exists, and the event's
    // plain value otherwise.
    const float target = context.controls != nullptr
                             ? control_target_f32(*context.controls, kTriggerDelayNoteResetControl)
                             : context.values[kTriggerDelayNoteResetControl];
    if (trigger_delay_restarts_on_note(target)) trigger_delay_restart(state);
  }
};

}  // namespace veltrane::synth
