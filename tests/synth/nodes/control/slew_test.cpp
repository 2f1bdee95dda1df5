/*
 * Checks a follower that moves its value towards a target at limited speed, either by a fixed
 * amount per sample or by a fixed fraction of the remaining distance. The tests build a state for
 * a sample rate and mode, then pass it through a small step helper that returns the five outputs
 * of one sample. The state carries the value and the reset latch from step to step, while controls
 * and inputs are handed in afresh. Float and double signals share the same state type, and exact
 * comparisons guard the precision of each form.
 */
#include "core/synth/nodes/control/slew.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kSlewNaN = std::numeric_limits<float>::quiet_NaN();

// Controls: rise, fall, reset value, reset on note, gain, offset.
using Controls = std::array<float, 6>;
// Inputs: target, reset, bypass, hold, rise_offset, fall_offset.
template <class Value>
using Inputs = std::array<Value, 6>;
// Slots: value after gain and offset, raw follower value, rising, falling, moving.
template <class Value>
using Outputs = std::array<Value, 5>;

// Value picks the signal width of the node. Controls stay float in the tests and are widened for
// the double form, which is exact, so both forms see the same settings.
template <class Value>
Outputs<Value> step(SlewState& state, const Inputs<Value>& inputs, const Controls& controls) {
  Outputs<Value> outputs{};
  if constexpr (std::is_same_v<Value, float>) {
    slew_step(state, inputs, controls, outputs);
  } else {
    const std::array<double, 6> wide_controls{controls[0], controls[1], controls[2],
                                              controls[3], controls[4], controls[5]};
    slew_step(state, inputs, wide_controls, outputs);
  }
  return outputs;
}

// A linear rise of 24 at 48000 Hz is 24 / 48000 = 0.0005 per sample, so the distance from 0 to 1
// takes 2000 samples.
TEST(SlewTest, LinearRiseReachesExactlyOneAfter2000Samples) {
  const Controls controls{24, 36, 0, 0, 1, 0};
  SlewState state = slew_new(48000, SlewMode::Linear, controls);
  const Inputs<float> inputs{1, 0, 0, 0, 0, 0};
  for (int n = 1; n <= 2000; ++n) {
    const Outputs<float> out = step(state, inputs, controls);
    ASSERT_EQ(out[2], 1) << n;  // rising
    ASSERT_EQ(out[4], 1) << n;  // moving
    if (n < 2000) {
      // Independent reference: n steps of 24 / 48000.
      ASSERT_EQ(out[1], static_cast<float>(n * (24.0L / 48000.0L))) << n;
    } else {
      // The last step must land on the target itself, with no overshoot and no rounding remainder,
      // or the follower would still report movement on the next sample.
      EXPECT_EQ(out[1], 1.0f);
    }
  }
  // One sample after arrival the value holds and all three motion flags are 0; sample 2000 itself
  // still counted as moving.
  const Outputs<float> still = step(state, inputs, controls);
  EXPECT_EQ(still[1], 1.0f);
  EXPECT_EQ(still[2], 0);
  EXPECT_EQ(still[3], 0);
  EXPECT_EQ(still[4], 0);
}

TEST(SlewTest, ExponentialStepMovesByItsFactor) {
  const Controls controls{120, 250, 0, 0, 1, 0};
  SlewState state = slew_new(48000, SlewMode::Exponential, controls);
  // In this mode the controls are time constants in milliseconds: 120 ms is 5760 samples, so each
  // step covers 1 - e^(-1/5760), about 1.736e-4 of what is left.
  const long double factor = 1.0L - std::exp(-1000.0L / (120.0L * 48000.0L));
  const Inputs<double> inputs{1, 0, 0, 0, 0, 0};
  // The measured fraction loses a few digits to the subtraction; a linear
  // approximation of the exponential would miss by c / 2, about 1e-4.
  double previous = 0.0;
  for (int n = 0; n < 100; ++n) {
    const Outputs<double> out = step(state, inputs, controls);
    // The share of the remaining distance covered by this one step, which should be the same at
    // each n.
    const long double moved = (static_cast<long double>(out[1]) - previous) / (1.0L - previous);
    ASSERT_NEAR(static_cast<double>(moved / factor), 1.0, 1e-9) << n;
    previous = out[1];
  }
  // Falling uses the fall time constant.
  const double top = previous;
  // With the target at 0 the remaining distance is the value itself. 250 ms is 12000 samples, so
  // the step removes 1 - e^(-1/12000) of it.
  const Outputs<double> down = step(state, Inputs<double>{0, 0, 0, 0, 0, 0}, controls);
  const long double fall = 1.0L - std::exp(-1000.0L / (250.0L * 48000.0L));
  EXPECT_NEAR(static_cast<double>((top - static_cast<long double>(down[1])) / top / fall), 1.0,
              1e-9);
  EXPECT_EQ(down[3], 1);
}

TEST(SlewTest, GatesAndOffsets) {
  struct Case {
    const char* name;
    Inputs<float> inputs;
    Controls controls;
    // Follower value before gain and offset. With a rise offset of 24 the rate is 24 + 24 = 48,
    // and 48 / 48000 adds 0.001.
    float raw;
    // Follower value times gain plus offset, such as 1 x -2 + 0.25 = -1.75.
    float value;
    float moving;
  };
  // Every case starts from the reset value 0.5 with a target of 1.
  const Case cases[] = {
      {"bypass takes the target at once", {1, 0, 1, 0, 0, 0}, {24, 36, 0.5f, 0, 1, 0}, 1, 1, 1},
      {"bypass wins over hold", {1, 0, 1, 1, 0, 0}, {24, 36, 0.5f, 0, 1, 0}, 1, 1, 1},
      {"hold keeps the value", {1, 0, 0, 1, 0, 0}, {24, 36, 0.5f, 0, 1, 0}, 0.5f, 0.5f, 0},
      {"rise offset adds to the rate",
       {1, 0, 0, 0, 24, 0},
       {24, 36, 0.5f, 0, 1, 0},
       0.5f + 0.001f,
       0.5f + 0.001f,
       1},
      {"gain and offset on the value",
       {1, 0, 1, 0, 0, 0},
       {24, 36, 0.5f, 0, -2, 0.25f},
       1,
       -1.75f,
       1},
      {"non-finite target reads 0", {kSlewNaN, 0, 1, 0, 0, 0}, {24, 36, 0.5f, 0, 1, 0}, 0, 0, 1},
      {"target clamped to 1e6", {3e6f, 0, 1, 0, 0, 0}, {24, 36, 0.5f, 0, 1, 0}, 1e6f, 1e6f, 1},
      {"reset edge publishes the reset value",
       {1, 1, 1, 0, 0, 0},
       {24, 36, -4, 0, 1, 0},
       -4,
       -4,
       1},
      {"rate 0 stays", {1, 0, 0, 0, 0, 0}, {0, 36, 0.5f, 0, 1, 0}, 0.5f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is built with a reset value of 0.5 whatever the case holds. A case's own controls
    // first arrive with the step, so the jump to -4 shows that the reset value is read at that
    // moment.
    SlewState state = slew_new(48000, SlewMode::Linear, Controls{24, 36, 0.5f, 0, 1, 0});
    const Outputs<float> out = step(state, c.inputs, c.controls);
    EXPECT_FLOAT_EQ(out[1], c.raw);
    EXPECT_FLOAT_EQ(out[0], c.value);
    EXPECT_EQ(out[4], c.moving);
  }
}

TEST(SlewTest, ResetPublishesOnceAndHoldStillSeesResetEdges) {
  const Controls controls{24, 36, 0.25f, 0, 1, 0};
  SlewState state = slew_new(48000, SlewMode::Linear, controls);
  step(state, Inputs<float>{1, 0, 1, 0, 0, 0}, controls);  // at 1 by bypass
  // A reset edge during hold still jumps; a reset that stays high does not
  // repeat it, and the held value stays.
  Outputs<float> out = step(state, Inputs<float>{1, 1, 0, 1, 0, 0}, controls);
  EXPECT_EQ(out[1], 0.25f);
  // A downward jump by reset, here from 1 to 0.25, counts as falling for that sample.
  EXPECT_EQ(out[3], 1);
  out = step(state, Inputs<float>{1, 1, 0, 1, 0, 0}, controls);
  EXPECT_EQ(out[1], 0.25f);
  EXPECT_EQ(out[4], 0);
  // Released from hold with reset still high, it moves on.
  out = step(state, Inputs<float>{1, 1, 0, 0, 0, 0}, controls);
  // Reset is level-high but has no new edge, so the normal rise applies: 24 / 48000 = 0.0005.
  EXPECT_FLOAT_EQ(out[1], 0.25f + 0.0005f);
}

TEST(SlewTest, RestartIgnoresOffsetsAndClearsTheLatch) {
  Controls controls{24, 36, 0, 1, 1, 0};
  SlewState state = slew_new(48000, SlewMode::Linear, controls);
  // Leaves a set reset latch and a rise offset of 24 behind, the two things the restart must not
  // carry on.
  step(state, Inputs<float>{1, 1, 1, 0, 24, 0}, controls);  // reset latch set
  controls[0] = 48;
  controls[2] = 0.75f;
  slew_restart(state, std::span<const float>(controls));
  EXPECT_EQ(state.follower.value, 0.75);
  // The rate is the control alone; with the earlier offset added it would be 72.
  EXPECT_EQ(state.follower.rise, 48.0f);
  EXPECT_FALSE(state.follower.reset_latch);
  // With the latch clear, a high reset is an edge again.
  const Outputs<float> out = step(state, Inputs<float>{0, 1, 0, 0, 0, 0}, controls);
  // The target is 0, so holding 0.75 shows that the reset edge acted. Nothing moved, since the
  // restart had already put the value there.
  EXPECT_EQ(out[1], 0.75f);
  EXPECT_EQ(out[4], 0);
  EXPECT_TRUE(slew_restarts_on_note(0.5f));
  EXPECT_FALSE(slew_restarts_on_note(0.4f));
}

TEST(SlewTest, BinaryTwinKeepsDoublePrecisionAndControlFormsAgree) {
  const Controls controls{1e-3f, 36, 0, 0, 3, 0.1f};
  SlewState wide = slew_new(48000, SlewMode::Linear, controls);
  // Copied before the first step, so both runs start alike and differ just in whether controls
  // arrive as double or float.
  SlewState wide_f32_controls = wide;
  const Inputs<double> inputs{1, 0, 0, 0, 0, 0};
  Outputs<double> a{}, b{};
  for (int n = 0; n < 3; ++n) {
    a = step(wide, inputs, controls);
    slew_step(wide_f32_controls, std::span<const double>(inputs), std::span<const float>(controls),
              std::span<double>(b));
  }
  EXPECT_EQ(a, b);
  // The reference starts from 1e-3f widened, because that is the value the control really holds.
  // Each step adds about 2e-8, hence the tiny tolerance.
  EXPECT_NEAR(a[1], 3.0 * static_cast<double>(1e-3f) / 48000.0, 1e-22);
  // The target passes at full precision, and gain and offset act in double.
  const Outputs<double> bypassed = step(wide, Inputs<double>{0.1 + 1e-12, 0, 1, 0, 0, 0}, controls);
  EXPECT_EQ(bypassed[1], 0.1 + 1e-12);
  EXPECT_EQ(bypassed[0], (0.1 + 1e-12) * 3.0 + static_cast<double>(0.1f));
}

TEST(SlewTest, TooFewSlotsStop) {
  SlewState state = slew_new(48000, SlewMode::Linear, Controls{});
  std::array<float, 6> inputs{};
  // One slot short of the six controls. Inputs and outputs have their full size, so the controls
  // are what stops the step.
  std::array<float, 5> controls{};
  std::array<float, 5> outputs{};
  EXPECT_THROW(slew_step(state, inputs, controls, outputs), base::InternalError);
}

TEST(SlewTest, StepsEditsAndRestartsAllocateNothing) {
  Controls controls{24, 36, 0, 1, 1, 0};
  SlewState linear = slew_new(48000, SlewMode::Linear, controls);
  SlewState exponential = slew_new(48000, SlewMode::Exponential, controls);
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) {
    // The rise changes on each step, starting at 0, so the work done for a changed control also
    // runs inside the scope.
    controls[0] = static_cast<float>(n);
    step(linear, Inputs<float>{1, 0, 0, 0, 0, 0}, controls);
    step(exponential, Inputs<double>{-1, 0, 0, 0, 0, 0}, controls);
  }
  slew_restart(linear, std::span<const float>(controls));
  slew_restart(exponential, std::span<const float>(controls));
}

}  // namespace
}  // namespace veltrane::synth
