/*
 * Drives the sample-and-hold bank sample by sample and checks what its lanes capture, track and
 * report. A rig owns one bank with its ports and controls and hides the precision from the tests.
 * A table of single-lane scenarios runs in float and double, and further tests cover shared clocks
 * and resets, defaults, limits, port bounds and allocation. Held values and latches persist in the
 * bank between steps, so the order of samples within a test matters.
 */
#include "core/synth/nodes/control/sample_hold_bank.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/base/internal_error.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One lane's settings as authored controls: mode, threshold, width, gain,
// offset, reset value.
struct LaneControls {
  float mode = 0;
  float threshold = 0.5f;
  float width = 0;
  float gain = 1;
  float offset = 0;
  float reset_value = 0;
};

// A bank node with its port and control vectors, stepped in either precision:
// binary32 through the node adapter, binary64 through the kernel.
template <class Value>
struct BankRig {
  SampleHoldBankState<Value> bank;
  std::vector<Value> inputs;
  std::vector<float> controls;
  std::vector<Value> outputs;

  // Leaves every input at 0 except enable. Ports after the end of connected count as unwired, and
  // lanes after the end of settings get no controls at all, which some tests rely on. connected
  // may hold at most 128 entries, the size of the flag array.
  BankRig(std::size_t lanes, std::vector<bool> connected, std::vector<LaneControls> settings)
      : inputs(3 + 3 * lanes, Value(0)), controls(1, 1.0f), outputs(2 + 4 * lanes, Value(0)) {
    inputs[2] = Value(1);  // enabled
    // vector<bool> packs its bits and cannot be viewed as a span of bool, so the flags are first
    // copied into a plain array.
    std::array<bool, 128> flags{};
    std::copy(connected.begin(), connected.end(), flags.begin());
    bank = sample_hold_bank_new<Value>(static_cast<std::uint8_t>(lanes),
                                       std::span<const bool>(flags.data(), connected.size()));
    for (const LaneControls& lane : settings) {
      controls.insert(controls.end(), {lane.mode, lane.threshold, lane.width, lane.gain,
                                       lane.offset, lane.reset_value});
    }
  }

  // The accessors follow the port layout: three shared inputs, then signal, clock and reset per
  // lane; two summary outputs, then raw, value, sampled and tracking per lane. For lane 1 the
  // clock is input 4 + 3 = 7 and raw is output 2 + 4 = 6.
  Value& signal(std::size_t lane) { return inputs[3 + 3 * lane]; }
  Value& lane_clock(std::size_t lane) { return inputs[4 + 3 * lane]; }
  Value& lane_reset(std::size_t lane) { return inputs[5 + 3 * lane]; }
  Value raw(std::size_t lane) const { return outputs[2 + 4 * lane]; }
  Value value(std::size_t lane) const { return outputs[3 + 4 * lane]; }
  Value sampled(std::size_t lane) const { return outputs[4 + 4 * lane]; }
  Value tracking(std::size_t lane) const { return outputs[5 + 4 * lane]; }

  void step() {
    // An output that the bank does not write then reads 0 and not the value of the previous step.
    std::fill(outputs.begin(), outputs.end(), Value(0));
    if constexpr (std::is_same_v<Value, float>) {
      sample_hold_bank_process(bank, inputs, controls, outputs);
    } else {
      // The kernel takes its settings from the bank and gets enable as a flag, so the rig first
      // reads the controls in and applies the 0.5 limit itself; the lane ports start after the
      // three shared inputs.
      sample_hold_bank_read_settings(bank, std::span<const float>(controls));
      const SampleHoldBankFrame<double> frame{inputs[0], inputs[1], inputs[2] >= 0.5,
                                              std::span<const double>(inputs).subspan(3)};
      sample_hold_bank_step(bank, frame, std::span<double>(outputs));
    }
  }
};

// One lane, sample by sample: what goes in and what the lane reports.
struct LaneSample {
  float clock;  // the common clock, or the lane's own when it is connected
  float reset;  // the lane's reset (used when connected)
  float signal;
  float enable;
  float raw;
  float sampled;
  float tracking;
};

// The samples run in order on one bank, so each row depends on the latch and held value left by
// the rows before it. own_clock and own_reset say whether the lane's clock and reset ports count
// as wired.
struct LaneScenario {
  const char* name;
  LaneControls settings;
  bool own_clock;
  bool own_reset;
  std::vector<LaneSample> samples;
};

// In the first scenario raw starts at the reset value -3, the rise at sample 1 captures 11, and
// the steady high at sample 2 keeps it. In the disabled scenario the clock is already high when
// enable returns, so 2 is not captured; the clock must fall before the rise that takes 4. With
// threshold 0.5 and width 0.5 the limits are 0.75 and 0.25, and 0.25 itself still counts as high.
const std::vector<LaneScenario>& lane_scenarios() {
  static const std::vector<LaneScenario> scenarios = {
      {"rising captures once per rise",
       {.mode = 0, .reset_value = -3},
       false,
       false,
       {{0, 0, 10, 1, -3, 0, 0},
        {1, 0, 11, 1, 11, 1, 0},
        {1, 0, 12, 1, 11, 0, 0},
        {0, 0, 13, 1, 11, 0, 0},
        {1, 0, 14, 1, 14, 1, 0}}},
      {"falling captures on the fall",
       {.mode = 1},
       false,
       false,
       {{1, 0, 10, 1, 0, 0, 0}, {0, 0, 11, 1, 11, 1, 0}, {0, 0, 12, 1, 11, 0, 0}}},
      {"both captures on rise and fall",
       {.mode = 2},
       false,
       false,
       {{0, 0, 10, 1, 0, 0, 0},
        {1, 0, 11, 1, 11, 1, 0},
        {1, 0, 12, 1, 11, 0, 0},
        {0, 0, 13, 1, 13, 1, 0},
        {0, 0, 14, 1, 13, 0, 0}}},
      {"track high follows while the clock is high",
       {.mode = 3},
       false,
       false,
       {{0, 0, 1, 1, 0, 0, 0},
        {1, 0, 2, 1, 2, 1, 1},
        {1, 0, 3, 1, 3, 1, 1},
        {0, 0, 4, 1, 3, 0, 0}}},
      {"track low follows while the clock is low",
       {.mode = 4},
       false,
       false,
       {{0, 0, 1, 1, 1, 1, 1}, {1, 0, 2, 1, 1, 0, 0}, {0, 0, 3, 1, 3, 1, 1}}},
      {"mode bytes of 5 and above read as rising",
       {.mode = 7},
       false,
       false,
       {{0, 0, 1, 1, 0, 0, 0}, {1, 0, 2, 1, 2, 1, 0}, {0, 0, 3, 1, 2, 0, 0}}},
      {"reset and clock in one sample load the reset value only",
       {.mode = 0, .reset_value = 5},
       false,
       true,
       {{0, 0, 1, 1, 5, 0, 0},
        {1, 1, 7, 1, 5, 0, 0},
        {0, 0, 8, 1, 5, 0, 0},
        {1, 0, 9, 1, 9, 1, 0},
        {0, 1, 4, 1, 5, 0, 0}}},
      {"a reset edge closes the tracking gate for its sample",
       {.mode = 3, .reset_value = -1},
       false,
       true,
       {{1, 0, 2, 1, 2, 1, 1}, {1, 1, 3, 1, -1, 0, 0}, {1, 1, 4, 1, 4, 1, 1}}},
      {"a non-finite signal keeps the held value",
       {.mode = 0},
       false,
       false,
       {{1, 0, 6, 1, 6, 1, 0}, {0, 0, 0, 1, 6, 0, 0}, {1, 0, kNaN, 1, 6, 0, 0}}},
      {"a connected non-finite lane clock captures and tracks nothing",
       {.mode = 4},
       true,
       false,
       {{kNaN, 0, 1, 1, 0, 0, 0}, {0, 0, 2, 1, 2, 1, 1}, {kNaN, 0, 3, 1, 2, 0, 0}}},
      {"disabled: no capture, but the latch moves",
       {.mode = 0},
       false,
       false,
       {{1, 0, 1, 0, 0, 0, 0},
        {1, 0, 2, 1, 0, 0, 0},
        {0, 0, 3, 1, 0, 0, 0},
        {1, 0, 4, 1, 4, 1, 0}}},
      {"hysteresis: latches at T + W/2, unlatches below T - W/2",
       {.mode = 2, .threshold = 0.5f, .width = 0.5f},
       false,
       false,
       {{0.74f, 0, 1, 1, 0, 0, 0},
        {0.75f, 0, 2, 1, 2, 1, 0},
        {0.25f, 0, 3, 1, 2, 0, 0},
        {0.24f, 0, 4, 1, 4, 1, 0}}},
      {"a non-finite threshold reads 0.5",
       {.mode = 0, .threshold = kNaN},
       false,
       false,
       {{0.49f, 0, 1, 1, 0, 0, 0}, {0.5f, 0, 2, 1, 2, 1, 0}}},
  };
  return scenarios;
}

template <class Value>
class SampleHoldBankLaneTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SampleHoldBankLaneTest, Precisions);

TYPED_TEST(SampleHoldBankLaneTest, Scenarios) {
  using Value = TypeParam;
  for (const LaneScenario& scenario : lane_scenarios()) {
    SCOPED_TRACE(scenario.name);
    // Ports: clock, reset, enable, signal01, clock01, reset01.
    BankRig<Value> rig(1, {true, false, false, true, scenario.own_clock, scenario.own_reset},
                       {scenario.settings});
    for (std::size_t n = 0; n < scenario.samples.size(); ++n) {
      SCOPED_TRACE(n);
      const LaneSample& s = scenario.samples[n];
      // With its own clock wired, the lane must not depend on the common one, so that port is held
      // at 0. Enable is marked unwired above, yet its value still counts, as the disabled scenario
      // shows.
      rig.inputs[0] = scenario.own_clock ? Value(0) : Value(s.clock);
      rig.lane_clock(0) = Value(s.clock);
      rig.lane_reset(0) = Value(s.reset);
      rig.signal(0) = Value(s.signal);
      rig.inputs[2] = Value(s.enable);
      rig.step();
      EXPECT_EQ(rig.raw(0), Value(s.raw));
      EXPECT_EQ(rig.sampled(0), Value(s.sampled));
      EXPECT_EQ(rig.tracking(0), Value(s.tracking));
      // With one lane, the bank's summary outputs must equal that lane's own flags.
      EXPECT_EQ(rig.outputs[0], Value(s.sampled));
      EXPECT_EQ(rig.outputs[1], Value(s.tracking));
    }
  }
}

TYPED_TEST(SampleHoldBankLaneTest, ValueOutputClampsGainOffsetAndResult) {
  using Value = TypeParam;
  struct Case {
    const char* name;
    float gain;
    float offset;
    float held;
    double expected;
  };
  const Case cases[] = {
      {"gain 20 reads as 16", 20, 0, 2, 32},
      {"gain -20 reads as -16", -20, 1, 2, -31},
      {"offset 5e6 saturates at 1e6", 1, 5e6f, 0.5f, 1e6},
      {"large product saturates at -1e6", -16, -9.9e5f, 1e5f, -1e6},
      {"non-finite gain and offset read 1 and 0", kNaN, kNaN, 3, 3},
      {"gain and offset in double", 3, 0.1f, 0.1f, 0.1f + 3.0 * 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BankRig<Value> rig(1, {true}, {{.mode = 0, .gain = c.gain, .offset = c.offset}});
    rig.signal(0) = Value(c.held);
    rig.inputs[0] = Value(1);
    rig.step();
    EXPECT_EQ(rig.raw(0), Value(c.held));
    EXPECT_EQ(rig.value(0), static_cast<Value>(c.expected));
  }
}

// The clock stays low, so the first step can only load the reset values: 3e6 is cut to 1e6 and NaN
// reads as 0.
TYPED_TEST(SampleHoldBankLaneTest, ResetValueIsClampedAndLoadedFirst) {
  using Value = TypeParam;
  BankRig<Value> rig(2, {true}, {{.reset_value = 3e6f}, {.reset_value = kNaN}});
  rig.step();
  EXPECT_EQ(rig.raw(0), Value(1e6));
  EXPECT_EQ(rig.raw(1), Value(0));
}

TEST(SampleHoldBankTest, CapturedBitsAreKept) {
  // Signalling NaN aside, every finite pattern passes unchanged: a
  // subnormal and a negative zero.
  for (const float signal : {std::numeric_limits<float>::denorm_min(), -0.0f, 1.0e-38f}) {
    BankRig<float> rig(1, {true}, {{.mode = 0}});
    rig.signal(0) = signal;
    rig.inputs[0] = 1;
    rig.step();
    // Compared as bits because -0.0f == 0.0f is true, so a plain comparison would not notice a
    // lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rig.raw(0)), std::bit_cast<std::uint32_t>(signal));
  }
}

TEST(SampleHoldBankTest, BinaryTwinHoldsFullPrecision) {
  BankRig<double> rig(1, {true}, {{.mode = 0}});
  // Floats near 0.1 lie about 7e-9 apart, so a pass through binary32 would lose the added 1e-12.
  rig.signal(0) = 0.1 + 1e-12;
  rig.inputs[0] = 1;
  rig.step();
  EXPECT_EQ(rig.raw(0), 0.1 + 1e-12);
}

TEST(SampleHoldBankTest, LanesShareTheCommonClockAndReset) {
  // Three lanes: lane 0 on the common clock, lane 1 on its own clock, lane 2
  // tracking low on the common clock. Ports 0..2 shared, then 3 per lane.
  std::vector<bool> connected(12, false);
  // Port 0 stays unmarked and the common clock still works; the common reset is different and is
  // read only when marked as wired.
  connected[1] = true;  // common reset
  connected[7] = true;  // lane 1 clock
  BankRig<float> rig(3, connected,
                     {{.mode = 0, .reset_value = 1},
                      {.mode = 0, .reset_value = 2},
                      {.mode = 4, .reset_value = 3}});
  rig.signal(0) = 10;
  rig.signal(1) = 20;
  rig.signal(2) = 30;
  rig.inputs[0] = 1;  // common clock rises
  rig.step();
  EXPECT_EQ(rig.raw(0), 10);
  EXPECT_EQ(rig.raw(1), 2);  // its own clock is still low
  EXPECT_EQ(rig.raw(2), 3);  // the clock is high: track low is closed
  EXPECT_EQ(rig.outputs[0], 1);
  EXPECT_EQ(rig.outputs[1], 0);

  rig.inputs[0] = 0;
  rig.lane_clock(1) = 1;
  rig.step();
  EXPECT_EQ(rig.raw(1), 20);
  EXPECT_EQ(rig.raw(2), 30);
  EXPECT_EQ(rig.tracking(2), 1);
  EXPECT_EQ(rig.outputs[1], 1);

  rig.inputs[1] = 1;  // common reset rises: every lane loads its reset value
  // Lane 1's clock is still high and lane 2's gate would be open, yet both load their reset
  // values, and no lane reports sampling or tracking for this sample.
  rig.step();
  EXPECT_EQ(rig.raw(0), 1);
  EXPECT_EQ(rig.raw(1), 2);
  EXPECT_EQ(rig.raw(2), 3);
  EXPECT_EQ(rig.outputs[0], 0);
  EXPECT_EQ(rig.outputs[1], 0);
}

TEST(SampleHoldBankTest, UnwiredCommonResetIsIgnored) {
  BankRig<float> rig(1, {true, false}, {{.mode = 3, .reset_value = 9}});
  rig.inputs[0] = 1;
  rig.signal(0) = 4;
  rig.inputs[1] = 1;
  rig.step();
  EXPECT_EQ(rig.raw(0), 4);
  EXPECT_EQ(rig.tracking(0), 1);
}

TEST(SampleHoldBankTest, LanesBeyondTheControlsUseDefaults) {
  // Controls cover lane 0 only; lane 1 captures on a rising 0.5 clock with
  // unit gain.
  BankRig<float> rig(2, {true}, {{.mode = 3, .gain = 2}});
  rig.inputs[0] = 0.5f;
  rig.signal(0) = 1;
  rig.signal(1) = 7;
  rig.step();
  EXPECT_EQ(rig.value(0), 2);
  EXPECT_EQ(rig.value(1), 7);
  // The clock is still high with no new rise, so lane 1 keeps 7; in a tracking mode it would move
  // to 8.
  rig.signal(1) = 8;
  rig.step();
  EXPECT_EQ(rig.raw(1), 7);
}

TEST(SampleHoldBankTest, ResetClearsLatchesAndReloads) {
  BankRig<float> rig(1, {true}, {{.mode = 0, .reset_value = -2}});
  rig.inputs[0] = 1;
  rig.signal(0) = 5;
  rig.step();
  ASSERT_EQ(rig.raw(0), 5);
  // The reset does not load -2 itself: it zeroes the held value, clears the latch and marks the
  // bank uninitialised, and the next step loads the reset value.
  sample_hold_bank_reset(rig.bank);
  EXPECT_EQ(rig.bank.held[0], 0.0f);
  EXPECT_FALSE(rig.bank.initialised);
  rig.inputs[0] = 0;
  rig.step();
  EXPECT_EQ(rig.raw(0), -2);
  // The cleared latch sees the next high clock as a rise.
  rig.inputs[0] = 1;
  rig.step();
  EXPECT_EQ(rig.raw(0), 5);
  EXPECT_TRUE(sample_hold_bank_resets_on_note(0.5f));
  EXPECT_FALSE(sample_hold_bank_resets_on_note(0.49f));
}

// A count outside 1..32 is clamped and not refused, so 0 still gives one lane.
TEST(SampleHoldBankTest, LaneCountIsClamped) {
  EXPECT_EQ(sample_hold_bank_new<float>(0, {}).lane_count, 1);
  EXPECT_EQ(sample_hold_bank_new<float>(40, {}).lane_count, 32);
  EXPECT_EQ(sample_hold_bank_new<double>(32, {}).lane_count, 32);
}

// Two lanes need 3 + 3 * 2 = 9 inputs and 2 + 4 * 2 = 10 outputs; each failing call is one short
// in just one of them.
TEST(SampleHoldBankTest, TooFewPortsStop) {
  SampleHoldBank32 bank = sample_hold_bank_new<float>(2, {});
  std::vector<float> inputs(9), controls(13), outputs(10);
  std::vector<float> short_inputs(8), short_outputs(9);
  EXPECT_NO_THROW(sample_hold_bank_process(bank, inputs, controls, outputs));
  EXPECT_THROW(sample_hold_bank_process(bank, short_inputs, controls, outputs),
               base::InternalError);
  EXPECT_THROW(sample_hold_bank_process(bank, inputs, controls, short_outputs),
               base::InternalError);
}

// All 99 ports are wired, so each lane follows its own clock. The pattern (n + lane) % 2 gives
// every lane an edge on each sample after the first, with neighbouring lanes in opposite phase.
// The rigs are built before the scope opens, since their vectors allocate.
TEST(SampleHoldBankTest, StepsAndResetsAllocateNothing) {
  BankRig<float> rig(32, std::vector<bool>(99, true), std::vector<LaneControls>(32));
  BankRig<double> wide(32, std::vector<bool>(99, true), std::vector<LaneControls>(32));
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 64; ++n) {
    for (std::size_t lane = 0; lane < 32; ++lane) {
      rig.lane_clock(lane) = static_cast<float>((n + lane) % 2);
      wide.lane_clock(lane) = static_cast<double>((n + lane) % 2);
    }
    rig.step();
    wide.step();
  }
  sample_hold_bank_reset(rig.bank);
  sample_hold_bank_reset(wide.bank);
}

}  // namespace
}  // namespace veltrane::synth
