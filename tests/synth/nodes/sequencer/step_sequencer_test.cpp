// The step sequencer through the dispatch: external and internal clocks,
// wrapping on a shorter count, the step count a NaN modulation leaves, and
// a copied node continuing as its source.
#include "core/synth/nodes/sequencer/step_sequencer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/synth/nodes/dispatched_node.hpp"

namespace veltrane::synth {
namespace {

// Steps 0..31 play pitches 10, 11, 12, ...
std::vector<float> sequencer_controls(float hz, float steps, float fraction) {
  std::vector<float> controls{hz, steps, fraction};
  for (int i = 0; i < 32; ++i) controls.push_back(10.0f + static_cast<float>(i));
  return controls;
}

test::DispatchedNode sequencer(float hz, float steps, float fraction, bool clocked) {
  test::DispatchedNode node(test::descriptor_of(ProcessorKind::StepSequencer),
                            sequencer_controls(hz, steps, fraction), 2, 2,
                            clocked ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  node.clocked = clocked ? 1 : 0;
  node.inputs[1] = 1.0f;  // enable
  return node;
}

TEST(StepSequencer, ExternalClockStartsAtStepZeroAndGateFollowsTheClock) {
  test::DispatchedNode node = sequencer(4, 8, 0.5f, true);
  struct Sample {
    float clock;
    float pitch;
    float gate;
  };
  // Low before the first edge; the first rise plays step 0, later rises
  // advance; a held-high clock does not.
  const Sample samples[] = {{0, 10, 0},    {1, 10, 1},    {1, 10, 1},    {0, 10, 0},
                            {0.7f, 11, 1}, {0.2f, 11, 0}, {0.5f, 12, 1}, {0, 12, 0}};
  for (const Sample& s : samples) {
    node.inputs[0] = s.clock;
    node.step();
    EXPECT_EQ(node.outputs[0], s.pitch) << s.clock;
    EXPECT_EQ(node.outputs[1], s.gate) << s.clock;
  }
  // After a reset (and after every note start) the next rise plays step 0.
  for (const bool note : {false, true}) {
    note ? node.start_note() : node.reset();
    node.inputs[0] = 1;
    node.step();
    EXPECT_EQ(node.outputs[0], 10);
    node.inputs[0] = 0;
    node.step();
    node.inputs[0] = 1;
    node.step();
    EXPECT_EQ(node.outputs[0], 11);
    node.inputs[0] = 0;
    node.step();
  }
  // Enable low: the current pitch, gate 0, and the clock edge is not taken.
  node.inputs[1] = 0;
  node.inputs[0] = 1;
  node.step();
  EXPECT_EQ(node.outputs[0], 11);
  EXPECT_EQ(node.outputs[1], 0);
}

TEST(StepSequencer, InternalClockStepsEvery12000SamplesWithHalfGate) {
  test::DispatchedNode node = sequencer(4, 8, 0.5f, false);
  for (int k = 0; k < 3 * 12000; ++k) {
    node.step();
    ASSERT_EQ(node.outputs[0], 10.0f + static_cast<float>(k / 12000)) << k;
    ASSERT_EQ(node.outputs[1], k % 12000 < 6000 ? 1.0f : 0.0f) << k;
  }
  // Rate 0: no gate and no movement.
  node.controls[0] = 0;
  for (int k = 0; k < 20000; ++k) {
    node.step();
    ASSERT_EQ(node.outputs[0], 13.0f);
    ASSERT_EQ(node.outputs[1], 0.0f);
  }
}

TEST(StepSequencer, ShorterCountWrapsAndANaNCountPlaysStepZero) {
  // 40 Hz at 8000: 200 samples per step.
  test::DispatchedNode node = sequencer(40, 8, 0.5f, false);
  node.rate = 8000.0f;
  for (int k = 0; k < 5 * 200; ++k) node.step();
  node.step();
  EXPECT_EQ(node.outputs[0], 15);
  node.controls[1] = 4;  // index 5 wraps to 1
  node.step();
  EXPECT_EQ(node.outputs[0], 11);
  // A modulated count that went NaN saturates to 0 and plays as one step.
  node.controls[1] = std::numeric_limits<float>::quiet_NaN();
  for (int k = 0; k < 1000; ++k) {
    node.step();
    ASSERT_EQ(node.outputs[0], 10) << k;
  }
  node.controls[1] = 8;
  for (int k = 0; k < 1000; ++k) node.step();
  EXPECT_NE(node.outputs[0], 10);
}

TEST(StepSequencer, ACopyContinuesAsItsSource) {
  for (const bool clocked : {false, true}) {
    test::DispatchedNode source = sequencer(40, 5, 0.3f, clocked);
    test::DispatchedNode copy = sequencer(40, 5, 0.3f, clocked);
    for (int k = 0; k < 1234; ++k) {
      source.inputs[0] = (k / 50) % 2 == 0 ? 1.0f : 0.0f;
      source.step();
    }
    copy.copy_from(source);
    for (int k = 0; k < 3000; ++k) {
      source.inputs[0] = copy.inputs[0] = (k / 70) % 2 == 0 ? 1.0f : 0.0f;
      source.step();
      copy.step();
      ASSERT_EQ(copy.outputs, source.outputs) << k;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
