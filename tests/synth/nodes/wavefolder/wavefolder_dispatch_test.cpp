// The wavefolder as the node runtime builds, steps, resets, restarts and
// copies it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// Owns the storage that the build context and KernelArgs point into. A step writes inputs[0] and
// returns outputs[1], the folded signal before mix, gain and offset.
struct Node {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::vector<float> inputs = std::vector<float>(6);
  std::vector<float> outputs = std::vector<float>(4);
  std::array<bool, 6> connected{};
  ExecutableNode node;
  ProcessorState state;
  VoiceFrameInputs frame;

  explicit Node(std::vector<float> c) : controls(std::move(c)) {
    descriptor.kind = ProcessorKind::Wavefolder;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    context.connected = connected;
    state = build_processor_state(context);
  }
  float step(float x) {
    inputs[0] = x;
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    args.frame = &frame;
    dispatch_processor_f32(state, args);
    return outputs[1];
  }
  // Passes the node's own controls with the event, which is how note start gets to see control 6.
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
};

TEST(WavefolderDispatchTest, StepsResetsRestartsAndCopies) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::Wavefolder));
  // Drive and threshold are 1 and the inputs stay below 1, so the fold is the identity and each
  // output is the mean of the previous and current input. Nodes a and b differ just in control 6.
  Node a({1, 0, 1, 1, 1, 0, 1});
  Node b({1, 0, 1, 1, 1, 0, 0});
  Node copy({1, 0, 1, 1, 1, 0, 1});
  veltrane::test::RealTimeScope real_time;
  a.step(0.8f);
  b.step(0.8f);
  // The copy continues from its source's interval end.
  copy_processor_state(copy.state, a.state);
  EXPECT_EQ(copy.step(0.4f), a.step(0.4f));
  // (0.8 + 0.4) / 2 = 0.6, while a node still starting from 0 would give 0.2.
  EXPECT_FLOAT_EQ(a.outputs[1], 0.6f);
  // Note start clears the history only when control 6 is high.
  start_note_processor_state(a.state, a.event());
  start_note_processor_state(b.state, b.event());
  EXPECT_FLOAT_EQ(a.step(0.4f), 0.2f);
  EXPECT_FLOAT_EQ(b.step(0.4f), 0.6f);
  // Voice reset always clears it.
  reset_processor_state(b.state, b.event());
  // The last input was 0.4, so without the reset this step would give 0.4.
  EXPECT_FLOAT_EQ(b.step(0.4f), 0.2f);
}

}  // namespace
}  // namespace veltrane::synth
