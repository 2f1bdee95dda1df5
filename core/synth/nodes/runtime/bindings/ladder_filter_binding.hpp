// The LadderFilter processor: the ladder node with binary32 controls and
// outputs around the binary64 ladder core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::LadderFilter> : PresentProcessor {
  using State = LadderFilterState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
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
  // The node of several voices side by side, each lane its own step's bits.
  // The lanes are left unset until written: zeroing all of them every
  // sample is waste.
  union LaneSlots {
    LaneSlots() noexcept {}
    LadderFilterLane items[filter::kLadderLaneCapacity];
  };
  static void step_lanes(std::span<State* const> states, std::span<const KernelArgs> args) {
    LaneSlots slots;
    LadderFilterLane* const lanes = slots.items;
    constexpr std::size_t kCapacity = filter::kLadderLaneCapacity;
    for (std::size_t first = 0; first < states.size(); first += kCapacity) {
      const std::size_t count = std::min(kCapacity, states.size() - first);
      for (std::size_t j = 0; j < count; ++j) {
        const KernelArgs& lane = args[first + j];
        lanes[j] = LadderFilterLane{states[first + j], lane.controls, lane.inputs, lane.frame->note,
                                    lane.outputs};
      }
      ladder_filter_step_lanes(std::span<const LadderFilterLane>(lanes, count));
    }
  }
  static void reset(State& state, const NodeEventContext&) noexcept { ladder_filter_reset(state); }
};

}  // namespace veltrane::synth
