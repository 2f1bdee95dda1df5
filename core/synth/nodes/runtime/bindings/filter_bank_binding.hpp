// The FilterBank processor: fourteen bands on one input, levelled, summed
// and mixed with the dry input.
#pragma once

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::FilterBank> : PresentProcessor {
  using State = FilterBankNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, 0, 0, kFilterBankControls};
  static State build(const StateBuildContext& context) noexcept {
    return filter_bank_node_new(static_cast<float>(context.rate));
  }
  static void step(State& state, const KernelArgs& args) {
    filter_bank_node_step(state, args.controls, args.inputs, args.frame->note, args.outputs);
  }
  // The admitted step: the same outputs, each sanitised before it is stored,
  // so the dispatch does not read them back.
  static void step_sanitized(State& state, const KernelArgs& args) {
    filter_bank_node_step_sanitized(state, args.controls, args.inputs, args.frame->note,
                                    args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    filter_bank_node_reset(state);
  }
  // The kernel writes every output slot and reads none.
  static constexpr std::size_t written_outputs(const State&) noexcept { return kFilterBankOutputs; }
};

}  // namespace veltrane::synth
