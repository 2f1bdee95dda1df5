// Processor kind 13, LadderFilter: the ladder node with binary32 controls and
// outputs around the binary64 ladder core.
#pragma once

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::LadderFilter> : PresentProcessor {
  using State = LadderFilterState;
  // The kernel writes this many leading output slots in full and reads none.
  static constexpr std::size_t written_outputs(const State&) noexcept {
    return kLadderFilterOutputs;
  }
  static State build(const StateBuildContext& context) noexcept {
    return ladder_filter_new(static_cast<float>(context.rate),
                             static_cast<LadderMode>(context.descriptor->mode));
  }
  static void step(State& state, const KernelArgs& args) {
    ladder_filter_step(state, args.controls, args.inputs, args.frame->note, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept { ladder_filter_reset(state); }
};

}  // namespace veltrane::synth
