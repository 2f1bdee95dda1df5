// The Granular processor: a cloud of windowed grains over one of the
// program's samples, with the program's shared window table when it has one.
#pragma once

#include "core/base/bounds.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Granular> : PresentProcessor {
  using State = GranularNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    const auto& samples = context.program->sources.samples;
    base::check_index(context.descriptor->resource, samples.size());
    std::shared_ptr<const PreparedGrainWindow> window;
    if (context.resources != nullptr) {
      window = prepared_grain_window(*context.resources, context.node_index);
    }
    return granular_new(samples[context.descriptor->resource], context.rate,
                        context.descriptor->count, context.seed, std::move(window));
  }
  static void step(State& state, const KernelArgs& args) {
    granular_step(state, args.inputs, args.controls, args.outputs);
  }
  static void copy(State& to, const State& from) { granular_copy(to, from); }
  static void reset(State& state, const NodeEventContext&) noexcept { granular_reset(state); }
  // A note starts the cloud as a gate rise would, unless a cable drives the
  // gate.
  static void start_note(State& state, const NodeEventContext& context) {
    if (input_port_cable_free(*context.node, kGranularGateInput)) state.cloud.rearm = true;
  }
  // The grain slots, the window descriptors and the memo.
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    if (shape.descriptor == nullptr) return {};
    return {granular_owned_bytes(shape.descriptor->count),
            granular_owned_allocations(shape.descriptor->count)};
  }
};

}  // namespace veltrane::synth
