// The PreciseStateVariableFilter processor: the binary64 state-variable
// node. It runs only in the wide dispatch, so the binary32 dispatch has no
// step for it.
#pragma once

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::PreciseStateVariableFilter> : PresentProcessor {
  using State = PreciseStateVariableFilterState;
  static constexpr KernelNeeds kKernel{.form = KernelOutputForm::Refused,
                                       .refusal = kNativeFilterRefusedText};
  static State build(const StateBuildContext& context) noexcept {
    return precise_state_variable_filter_new(context.rate);
  }
  // The wide dispatch sends only nodes keeping binary64 controls here.
  static void step_wide(State& state, const WideKernelArgs& args) {
    const double note = args.frame != nullptr ? args.frame->note : 0.0;
    precise_state_variable_filter_step(state, args.wide_controls, args.inputs, note, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    precise_state_variable_filter_reset(state);
  }
};

}  // namespace veltrane::synth
