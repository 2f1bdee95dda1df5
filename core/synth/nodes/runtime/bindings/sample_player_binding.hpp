// The SamplePlayer processor: a region of one of the program's samples,
// played once, looped with a seam or back and forth at a tuned speed.
#pragma once

#include "core/base/bounds.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SamplePlayer> : PresentProcessor {
  using State = SamplePlayerNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    const auto& samples = context.program->sources.samples;
    base::check_index(context.descriptor->resource, samples.size());
    return sample_player_node_new(samples[context.descriptor->resource], context.rate);
  }
  static void step(State& state, const KernelArgs& args) {
    sample_player_node_step(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    sample_player_node_reset(state);
  }
  // A note starts the player as a gate edge would, unless a cable drives the
  // gate.
  static void start_note(State& state, const NodeEventContext& context) {
    if (input_port_cable_free(*context.node, kSamplePlayerGateInput)) state.player.rearm = true;
  }
};

}  // namespace veltrane::synth
