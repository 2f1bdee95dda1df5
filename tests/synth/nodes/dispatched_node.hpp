// A node state built by the runtime's construction table, with the port and
// control vectors its binary32 dispatch reads, and its reset, note start and
// copy through the runtime's tables. Every step, reset, note start and copy
// runs inside a real-time scope.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth::test {

inline ProcessorDescriptor descriptor_of(ProcessorKind kind, std::uint8_t count = 0,
                                         std::uint8_t mode = 0, std::uint8_t law = 0) {
  ProcessorDescriptor d;
  d.kind = kind;
  d.count = count;
  d.mode = mode;
  d.law = law;
  return d;
}

struct DispatchedNode {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::vector<float> inputs;
  std::vector<float> outputs;
  std::array<bool, 128> connected{};
  ExecutableNode node;
  ProcessorState state;
  VoiceFrameInputs frame;
  float rate = 48000.0f;
  std::uint8_t clocked = 0;

  DispatchedNode(ProcessorDescriptor d, std::vector<float> c, std::size_t input_count,
                 std::size_t output_count, std::vector<std::size_t> cabled = {},
                 double voice_rate = 48000.0)
      : descriptor(d),
        controls(std::move(c)),
        inputs(input_count),
        outputs(output_count),
        rate(static_cast<float>(voice_rate)) {
    for (std::size_t port : cabled) connected[port] = true;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.rate = voice_rate;
    context.controls = controls;
    context.connected = std::span<const bool>(connected.data(), input_count);
    state = build_processor_state(context);
  }

  void step() {
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    args.frame = &frame;
    args.rate = rate;
    args.clocked = clocked;
    veltrane::test::RealTimeScope real_time;
    dispatch_processor_f32(state, args);
  }
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
  void reset() {
    veltrane::test::RealTimeScope real_time;
    reset_processor_state(state, event());
  }
  void start_note() {
    veltrane::test::RealTimeScope real_time;
    start_note_processor_state(state, event());
  }
  // This node's state becomes a checkpoint copy of `from`'s.
  void copy_from(const DispatchedNode& from) {
    veltrane::test::RealTimeScope real_time;
    copy_processor_state(state, from.state);
  }
};

}  // namespace veltrane::synth::test
