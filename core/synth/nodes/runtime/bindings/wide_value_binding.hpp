// The WideValue processor: the binary64 state of sample_hold,
// sample_hold_bank, sequential_switch and unit_delay. It has no binary32 step
// (the dispatch refuses it); the wide dispatch steps it natively.
#pragma once

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"
#include "core/synth/nodes/wide/wide_value.hpp"

namespace veltrane::synth {

// Routes building, wide stepping, copying and note events to the shared wide-value functions,
// which are told the node kind once, at build. Binary64 controls are preferred wherever they are
// present, with the binary32 ones as the fallback. The Refused form is why there is no `step`
// here.
template <>
struct ProcessorBinding<ProcessorKind::WideValue> : PresentProcessor {
  using State = WideValue;
  static constexpr KernelNeeds kKernel{.form = KernelOutputForm::Refused,
                                       .refusal = kWideValueRefusedText};
  // The descriptor's mode is the node kind number, its count the channels.
  static State build(const StateBuildContext& context) {
    return build_wide_value(static_cast<NodeKindTag>(context.descriptor->mode),
                            context.descriptor->count, context.controls, context.connected);
  }
  static void step_wide(State& state, const WideKernelArgs& args) {
    // An empty wide span means the caller has binary32 controls only, so those are used.
    if (!args.wide_controls.empty()) {
      process_wide_value(state, args.inputs, args.wide_controls, args.outputs);
    } else {
      process_wide_value(state, args.inputs, args.controls, args.outputs);
    }
  }
  static void copy(State& to, const State& from) { copy_wide_value_from(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    // A reset follows the same preference: wide values, then the recurrence's binary32 values,
    // then the event's plain values.
    if (context.controls != nullptr && context.controls->wide_values) {
      reset_wide_value(state, std::span<const double>(context.controls->wide_values->span()));
    } else {
      reset_wide_value(
          state, context.controls != nullptr ? context.controls->values.span() : context.values);
    }
  }
  static void start_note(State& state, const NodeEventContext& context) {
    const auto control = wide_value_note_control(state);
    // A state that names no note control ignores note starts.
    if (!control) return;
    // Without a recurrence the current value doubles as the target, and the wide span is empty.
    if (context.controls == nullptr) {
      start_note_wide_value(state, context.values[*control], context.values, {});
      return;
    }
    const ControlRecurrence& controls = *context.controls;
    // The note control is passed as its target, while the other controls go in as current values.
    start_note_wide_value(
        state, control_target_f32(controls, *control), controls.values.span(),
        controls.wide_values ? controls.wide_values->span() : std::span<const double>{});
  }
};

}  // namespace veltrane::synth
