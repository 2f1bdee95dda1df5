// The Filter processor: the single-precision resonant state-variable node.
#pragma once

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Wraps the single-output filter node: the descriptor's mode and the rate go in at build, and each
// step returns one float from the controls, inputs and the frame's note.
template <>
struct ProcessorBinding<ProcessorKind::Filter> : PresentProcessor {
  using State = FilterNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue};
  static State build(const StateBuildContext& context) noexcept {
    // Step passes neither rate nor mode, so the kernel depends on what the state takes in here.
    return filter_node_new(static_cast<float>(context.rate),
                           static_cast<FilterMode>(context.descriptor->mode));
  }
  static float step(State& state, const KernelArgs& args) {
    return filter_node_step(state, args.controls, args.inputs, args.frame->note);
  }
  static void reset(State& state, const NodeEventContext&) noexcept { filter_node_reset(state); }
};

}  // namespace veltrane::synth
