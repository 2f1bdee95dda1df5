/*
 * Drives a stage-switching synth node one sample at a time and checks the stage, value, gate and
 * report outputs it writes. A rig owns the control, input and output buffers and the node state; a
 * test edits a buffer, calls step or pulse, then reads the outputs. Stage, direction and clock
 * latch live in the state between steps, so the order of edits and steps matters. Separate tests
 * cover the clamping of settings, the restart, the double form and running inside a real-time
 * scope.
 */
#include "core/synth/nodes/control/sequential_switch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/base/internal_error.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kSequentialSwitchNaN = std::numeric_limits<float>::quiet_NaN();

// A 16-channel switch node: controls (8 shared, then a gain per channel),
// inputs (clock, reset, enable, address, then one per channel), outputs
// (value, index, changed, wrapped, then one gate per channel).
struct SwitchRig {
  std::vector<float> controls;
  std::array<float, 20> inputs{};
  std::array<float, 20> outputs{};
  SequentialSwitchState state;

  // The four flags say which of the leading inputs are wired: the first is the clock and the
  // fourth the address. With the third flag false, an enable input of 0 still disables the node,
  // which is why the constructor raises it to 1.
  SwitchRig(float stages, float direction,
            std::array<bool, 4> connected = {true, true, false, false})
      : controls{stages, 0, direction, 0.5f, 0, 1, 1, 0} {
    controls.resize(24, 1.0f);
    inputs[2] = 1;
    // Channel i carries (i + 1) x 10, so the value output identifies the stage: 30 can come from
    // stage 2 alone while gains are 1 and the offset is 0.
    for (int i = 0; i < 16; ++i) inputs[4 + i] = static_cast<float>(i + 1) * 10.0f;
    // Built after the resize, so that the span covers all 24 controls and points at the vector's
    // final storage.
    state = sequential_switch_new(std::span<const float>(controls),
                                  std::span<const bool>(connected.data(), connected.size()));
  }

  void step() {
    // Cleared first, so a nonzero output was written by this step and is not left from the one
    // before.
    std::fill(outputs.begin(), outputs.end(), 0.0f);
    sequential_switch_step(state, inputs, std::span<const float>(controls), outputs);
  }
  // A full clock pulse: high for one sample (reports), then low.
  void pulse() {
    inputs[0] = 1;
    step();
    // The low step below overwrites the outputs, so the reports of the rising edge are kept here
    // and put back at the end.
    const std::array<float, 20> high = outputs;
    // The clock must be seen low to release the latch; without this step the next pulse would not
    // be a new edge.
    inputs[0] = 0;
    step();
    outputs = high;
  }
  float index() const { return outputs[1]; }
  float changed() const { return outputs[2]; }
  float wrapped() const { return outputs[3]; }
};

TEST(SequentialSwitchTest, ClockSequences) {
  struct Case {
    const char* name;
    float stages;
    float direction;
    // One entry per pulse, taken after it. The node starts at stage 0, so a forward run over four
    // stages begins with 1.
    std::vector<float> stages_seen;
    std::vector<float> wrapped;
  };
  // Forward wraps on the move from 3 to 0, and reverse on its very first pulse, from 0 to 3.
  // Ping-pong turns round at the ends without repeating them and never reports a wrap.
  const Case cases[] = {
      {"forward", 4, 0, {1, 2, 3, 0, 1}, {0, 0, 0, 1, 0}},
      {"reverse", 4, 1, {3, 2, 1, 0, 3}, {1, 0, 0, 0, 1}},
      {"ping-pong", 4, 2, {1, 2, 3, 2, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0}},
      {"ping-pong over two stages", 2, 2, {1, 0, 1, 0}, {0, 0, 0, 0}},
      {"direction 3 reads forward", 3, 3, {1, 2, 0}, {0, 0, 1}},
      {"a single stage stays", 1, 0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchRig rig(c.stages, c.direction);
    for (std::size_t n = 0; n < c.stages_seen.size(); ++n) {
      SCOPED_TRACE(n);
      rig.pulse();
      EXPECT_EQ(rig.index(), c.stages_seen[n]);
      EXPECT_EQ(rig.wrapped(), c.wrapped[n]);
      EXPECT_EQ(rig.changed(), c.stages > 1 ? 1.0f : 0.0f);
      const auto stage = static_cast<std::size_t>(c.stages_seen[n]);
      EXPECT_EQ(rig.outputs[0], rig.inputs[4 + stage]);
      // Checks all 16 gates, so channels beyond the active stage count must stay at 0 too.
      for (std::size_t gate = 0; gate < 16; ++gate) {
        EXPECT_EQ(rig.outputs[4 + gate], gate == stage ? 1.0f : 0.0f) << gate;
      }
    }
  }
}

TEST(SequentialSwitchTest, CuttingActiveStagesWrapsTheStage) {
  SwitchRig rig(8, 0);
  for (int n = 0; n < 5; ++n) rig.pulse();
  ASSERT_EQ(rig.index(), 5);
  // Stage 5 does not exist among three stages, and 5 mod 3 = 2. The clock is low here, so the move
  // comes from the control edit alone; it reports a change but no wrap.
  rig.controls[0] = 3;
  rig.step();
  EXPECT_EQ(rig.index(), 2);
  EXPECT_EQ(rig.changed(), 1);
  EXPECT_EQ(rig.wrapped(), 0);
  // The change report lasts one sample: the same controls on the next step give 0.
  rig.step();
  EXPECT_EQ(rig.changed(), 0);
  // A single stage moved there by the cut reports the change once.
  rig.controls[0] = 1;
  rig.step();
  EXPECT_EQ(rig.index(), 0);
  EXPECT_EQ(rig.changed(), 1);
}

TEST(SequentialSwitchTest, ResetEnableAndAddress) {
  SwitchRig rig(4, 0, {true, true, false, false});
  rig.controls[1] = 2;  // reset stage
  rig.pulse();
  ASSERT_EQ(rig.index(), 1);
  // Disabled: the stage holds, value and gates stay 0, a clock is consumed.
  rig.inputs[2] = 0;
  // The whole pulse passes while the node is disabled, so its edge is used up and does not advance
  // the stage later. Slot 5 is the gate of the held stage 1.
  rig.pulse();
  EXPECT_EQ(rig.index(), 1);
  EXPECT_EQ(rig.outputs[0], 0);
  EXPECT_EQ(rig.outputs[5], 0);
  // A reset acts even while disabled.
  rig.inputs[1] = 1;
  rig.step();
  EXPECT_EQ(rig.index(), 2);
  EXPECT_EQ(rig.changed(), 1);
  EXPECT_EQ(rig.outputs[0], 0);
  // Reset and clock rising together: the reset wins.
  rig.inputs[2] = 1;
  // Reset has to go low for one step before it can rise again together with the clock.
  rig.inputs[1] = 0;
  rig.step();
  rig.inputs[0] = 1;
  rig.inputs[1] = 1;
  rig.step();
  // Had the clock acted as well, the index would be 3. The reset lands on the stage already
  // selected, so no change is reported.
  EXPECT_EQ(rig.index(), 2);
  EXPECT_EQ(rig.changed(), 0);
  EXPECT_EQ(rig.outputs[0], 30);
}

TEST(SequentialSwitchTest, AddressSelectsTheRoundedStage) {
  struct Case {
    float address;
    float stage;
  };
  // Halves round up here: 2.5 gives 3, where rounding to even would give 2. Results are held to
  // 0..4 for five stages, so 99 gives 4 and -0.5 gives 0, and NaN selects stage 0.
  const Case cases[] = {{2.5f, 3}, {1.49f, 1}, {-0.5f, 0}, {kSequentialSwitchNaN, 0},
                        {99, 4},   {4.4f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    SwitchRig rig(5, 0, {true, false, false, true});
    rig.inputs[3] = c.address;
    rig.step();
    EXPECT_EQ(rig.index(), c.stage);
    // The address wins over the clock.
    rig.pulse();
    EXPECT_EQ(rig.index(), c.stage);
  }
}

TEST(SequentialSwitchTest, UnwiredClockNeverAdvancesAndThresholdsApply) {
  SwitchRig unwired(4, 0, {false, false, false, false});
  unwired.pulse();
  EXPECT_EQ(unwired.index(), 0);

  SwitchRig rig(4, 0);
  rig.controls[3] = 2;  // threshold
  // The width is split evenly around the threshold: 2 + 1 / 2 = 2.5 and 2 - 1 / 2 = 1.5.
  rig.controls[4] = 1;  // width: latch at 2.5, release below 1.5
  rig.inputs[0] = 2.4f;
  rig.step();
  EXPECT_EQ(rig.index(), 0);
  // Reaching the upper limit exactly is enough to latch.
  rig.inputs[0] = 2.5f;
  rig.step();
  EXPECT_EQ(rig.index(), 1);
  // Exactly 1.5 does not release the latch, so the following 2.5 is no new edge. The drop to 1.4
  // further down does release it.
  rig.inputs[0] = 1.5f;
  rig.step();
  rig.inputs[0] = 2.5f;
  rig.step();
  EXPECT_EQ(rig.index(), 1);
  rig.inputs[0] = 1.4f;
  rig.step();
  rig.inputs[0] = 2.5f;
  rig.step();
  EXPECT_EQ(rig.index(), 2);
}

TEST(SequentialSwitchTest, ValueUsesChannelGainOutputGainAndOffset) {
  SwitchRig rig(4, 0);
  rig.controls[6] = -2;     // output gain
  rig.controls[7] = 0.5f;   // output offset
  rig.controls[8 + 1] = 3;  // channel 1 gain
  // Moves to stage 1, whose input is 20, so the expected value is 20 x 3 x -2 + 0.5 = -119.5.
  rig.pulse();
  EXPECT_EQ(rig.outputs[0], 20.0f * 3.0f * -2.0f + 0.5f);
}

TEST(SequentialSwitchTest, SettingsReading) {
  struct Case {
    const char* name;
    std::array<double, 5> controls;
    // What both readers must give after sanitising. The stage count is held to 1..16, the reset
    // stage to the last active stage, the threshold to -16..16 and the width to 0..32. A
    // non-finite threshold falls back to 0.5 and a non-finite width to 0.
    SequentialSwitchSettings expected;
  };
  const Case cases[] = {
      {"20.9 stages read as 16", {20.9, 3, 1, 0.5, 0}, {16, 3, SwitchDirection::Reverse, 0.5f, 0}},
      {"NaN stages read as 1",
       {std::nan(""), 3, 2, 0.5, 0},
       {1, 0, SwitchDirection::PingPong, 0.5f, 0}},
      {"reset stage below the count", {4, 9, 0, 0.5, 0}, {4, 3, SwitchDirection::Forward, 0.5f, 0}},
      {"negative bytes read 0", {-3, -1, -1, 0.5, 0}, {1, 0, SwitchDirection::Forward, 0.5f, 0}},
      {"direction 300 reads forward",
       {4, 0, 300, 0.5, 0},
       {4, 0, SwitchDirection::Forward, 0.5f, 0}},
      {"threshold and width sanitised", {4, 0, 0, 20, -1}, {4, 0, SwitchDirection::Forward, 16, 0}},
      {"non-finite threshold and width",
       {4, 0, 0, std::nan(""), INFINITY},
       {4, 0, SwitchDirection::Forward, 0.5f, 0}},
      {"width clamped to 32", {4, 0, 0, -20, 40}, {4, 0, SwitchDirection::Forward, -16, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same case narrowed to float, so the two readers can be held to one set of expected
    // settings.
    const std::array<float, 5> narrow{
        static_cast<float>(c.controls[0]), static_cast<float>(c.controls[1]),
        static_cast<float>(c.controls[2]), static_cast<float>(c.controls[3]),
        static_cast<float>(c.controls[4])};
    for (const SwitchSettingsReading& reading :
         {read_switch_settings_f64(c.controls), read_switch_settings_f32(narrow)}) {
      const SequentialSwitchSettings s = sanitize_sequential_switch_settings(reading);
      EXPECT_EQ(s.stage_count, c.expected.stage_count);
      EXPECT_EQ(s.reset_stage, c.expected.reset_stage);
      EXPECT_EQ(s.direction, c.expected.direction);
      EXPECT_EQ(s.threshold, c.expected.threshold);
      EXPECT_EQ(s.width, c.expected.width);
    }
  }
  // The reader needs five controls; a span of four must throw instead of being read past its end.
  const std::array<float, 4> four{};
  EXPECT_THROW(read_switch_settings_f32(four), base::InternalError);
}

TEST(SequentialSwitchTest, RestartReturnsToTheResetStage) {
  SwitchRig rig(4, 2);
  rig.controls[1] = 1;
  for (int n = 0; n < 4; ++n) rig.pulse();  // 1, 2, 3, 2: now heading down
  ASSERT_EQ(rig.index(), 2);
  // This edge takes the stage from 2 to 1, still heading down, and sets the clock latch. The
  // restart then has to turn the direction upwards and clear the latch.
  rig.inputs[0] = 1;  // latch held high across the restart
  rig.step();
  sequential_switch_restart(rig.state, std::span<const float>(rig.controls));
  EXPECT_EQ(rig.state.stage, 1);
  EXPECT_TRUE(rig.state.upwards);
  EXPECT_FALSE(rig.state.clock_latch);
  EXPECT_TRUE(sequential_switch_restarts_on_note(0.5f));
  EXPECT_FALSE(sequential_switch_restarts_on_note(0.4f));
}

TEST(SequentialSwitchTest, WideFormMatchesAndKeepsPrecision) {
  SwitchRig rig(4, 0);
  SequentialSwitchState wide = rig.state;
  std::vector<double> inputs(rig.inputs.begin(), rig.inputs.end());
  std::vector<double> controls(rig.controls.begin(), rig.controls.end());
  std::vector<double> outputs(20);
  // Float cannot hold this value, so the exact comparison below fails if the signal passes through
  // float anywhere on its way.
  inputs[4 + 1] = 0.1 + 1e-12;
  inputs[0] = 1;
  sequential_switch_step(wide, inputs, std::span<const double>(controls), outputs);
  EXPECT_EQ(outputs[1], 1);
  EXPECT_EQ(outputs[0], 0.1 + 1e-12);
  // Fewer slots than the node writes must throw before anything lands outside the buffer.
  std::vector<double> too_few_outputs(3);
  EXPECT_THROW(
      sequential_switch_step(wide, inputs, std::span<const double>(controls), too_few_outputs),
      base::InternalError);
}

TEST(SequentialSwitchTest, StepsAndRestartsAllocateNothing) {
  // Built before the scope opens, because its control vector allocates.
  SwitchRig rig(16, 2);
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 100; ++n) {
    // The count runs from 1 to 16 and drops back to 1, so growing and cutting the stages are both
    // exercised while the clock runs.
    rig.controls[0] = static_cast<float>(1 + n % 16);
    rig.pulse();
  }
  sequential_switch_restart(rig.state, std::span<const float>(rig.controls));
}

}  // namespace
}  // namespace veltrane::synth
