// The SampleHoldBank processor: the binary32 sample-and-hold bank.
#pragma once

#include "core/synth/nodes/control/sample_hold_bank.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Connects a bank of sample-and-hold lanes to the binary32 dispatch. The descriptor's count and
// the list of connected inputs are fixed in at build, so step passes on only signals and controls.
// A reset clears the bank unconditionally, while a note start does so only if its control says so.
template <>
struct ProcessorBinding<ProcessorKind::SampleHoldBank> : PresentProcessor {
  using State = SampleHoldBank32;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) noexcept {
    return sample_hold_bank_new<float>(context.descriptor->count, context.connected);
  }
  static void step(State& state, const KernelArgs& args) {
    sample_hold_bank_process(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    sample_hold_bank_reset(state);
  }
  // "Reset hold bank on note" is control 0.
  static void start_note(State& state, const NodeEventContext& context) {
    // The control's target is used when a control set exists; otherwise the plain value list must
    // hold at least one entry.
    const float target =
        context.controls != nullptr ? control_target_f32(*context.controls, 0) : context.values[0];
    if (sample_hold_bank_resets_on_note(target)) sample_hold_bank_reset(state);
  }
};

}  // namespace veltrane::synth
