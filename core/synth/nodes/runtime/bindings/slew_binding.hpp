// The Slew processor: the slew limiter on its rise/fall follower.
#pragma once

#include "core/synth/nodes/control/slew.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Slew> : PresentProcessor {
  using State = SlewState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    return slew_new(static_cast<float>(context.rate),
                    static_cast<SlewMode>(context.descriptor->mode), context.controls);
  }
  static void step(State& state, const KernelArgs& args) {
    slew_step(state, args.inputs, args.controls, args.outputs);
  }
  // Native in the wide dispatch, on the binary64 controls when the node has
  // them.
  static void step_wide(State& state, const WideKernelArgs& args) {
    if (!args.wide_controls.empty()) {
      slew_step(state, args.inputs, args.wide_controls, args.outputs);
    } else {
      slew_step(state, args.inputs, args.controls, args.outputs);
    }
  }
  // Restarts from the binary64 controls when the node has them.
  static void reset(State& state, const NodeEventContext& context) {
    if (context.controls != nullptr && context.controls->wide_values) {
      slew_restart(state, std::span<const double>(context.controls->wide_values->span()));
    } else {
      slew_restart(state,
                   context.controls != nullptr ? context.controls->values.span() : context.values);
    }
  }
  // "Reset on note" is control 3.
  static void start_note(State& state, const NodeEventContext& context) {
    const float target =
        context.controls != nullptr ? control_target_f32(*context.controls, 3) : context.values[3];
    if (slew_restarts_on_note(target)) reset(state, context);
  }
};

}  // namespace veltrane::synth
