/*
 * Drives the sample-and-hold, hold bank, sequential switch and unit delay nodes through one
 * variant, WideValue, whose signals are doubles. A state is built from a node kind, binary32
 * controls and a list of connected ports, then passed to process_wide_value one sample at a time.
 * The memory lives in that variant, so the order of calls matters: a clock edge exists only
 * relative to the sample before it. Reset, note start and copy act on the same state between
 * samples, and the tests read their effect from the outputs or straight from the variant.
 */
#include "core/synth/nodes/wide/wide_value.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

NodeKind bank_kind(std::uint8_t channels) { return NodeKind{NodeKind::SampleHoldBank{channels}}; }
NodeKind switch_kind(std::uint8_t channels) {
  return NodeKind{NodeKind::SequentialSwitch{channels}};
}

// A switch node's binary32 controls: stages, reset stage, direction,
// threshold, width, reset on note, output gain, output offset, then one gain
// per channel.
std::vector<float> switch_controls(float stages, float channels) {
  // The first eight entries are the shared controls. The resize keeps them and fills only the new
  // tail with unity gains, so 4 channels give 12 entries and channel c has its gain at index 8 +
  // c.
  std::vector<float> controls{stages, 0, 0, 0.5f, 0, 1, 1, 0};
  controls.resize(8 + static_cast<std::size_t>(channels), 1.0f);
  return controls;
}

TEST(WideValueTest, HoldSamplesOnTheRisingCrossingOnly) {
  WideValue state = build_wide_value(NodeKind{NodeKind::SampleHold{}}, {}, {});
  ASSERT_TRUE(std::holds_alternative<WideHold>(state));
  // The input is n + 1, so an output names the sample that was captured. 0.5 already counts as
  // high and captures 2; 0.7 is still high and captures nothing; 0.2 re-arms the trigger; 0.6
  // crosses again and captures 5.
  const double triggers[] = {0, 0.5, 0.7, 0.2, 0.6};
  const double expected[] = {0, 2, 2, 2, 5};
  for (int n = 0; n < 5; ++n) {
    const std::array<double, 2> inputs{n + 1.0, triggers[n]};
    std::array<double, 1> out{};
    process_wide_value(state, inputs, std::span<const double>{}, out);
    EXPECT_EQ(out[0], expected[n]) << n;
  }
  // The last trigger was 0.6, so both the held value and the high flag are set here and the reset
  // has to clear the two of them.
  reset_wide_value(state, std::span<const double>{});
  EXPECT_EQ(std::get<WideHold>(state).value, 0.0);
  EXPECT_FALSE(std::get<WideHold>(state).trigger_high);
}

TEST(WideValueTest, BankLaneCountIsClamped) {
  struct Case {
    std::uint8_t count;
    std::uint8_t lanes;
  };
  // Zero is raised to one lane and 40 is cut to 32, while a count inside the range passes through
  // unchanged.
  for (const Case c : {Case{0, 1}, Case{40, 32}, Case{5, 5}}) {
    SCOPED_TRACE(c.count);
    const WideValue state = build_wide_value(bank_kind(c.count), {}, {});
    EXPECT_EQ(std::get<WideHoldBank>(state).bank.lane_count, c.lanes);
  }
}

TEST(WideValueTest, BankRunsInDoublePrecision) {
  // Two lanes; lane 1 has its own clock cable. Ports: clock, reset, enable,
  // then signal, clock, reset per lane.
  const std::array<bool, 9> connected{true, false, false, true, false, false, true, true, false};
  WideValue state = build_wide_value(bank_kind(2), {}, connected);
  // One shared control comes first, then six per lane, hence 13 entries for two lanes. In lane 0
  // the 3 is the gain behind outputs[3]; in lane 1 the leading 4 selects track low and the closing
  // -1 is the value held before anything is sampled.
  const std::vector<double> controls{1, 0, 0.5, 0, 3, 0, 0, 4, 0.5, 0, 1, 0, -1};
  std::vector<double> inputs{1, 0, 1, 0.1 + 1e-12, 0, 0, 7, 1, 0};
  // Two shared flags, then four outputs per lane, so lane 0 starts at index 2 and lane 1 at index
  // 6.
  std::vector<double> outputs(10);
  process_wide_value(state, inputs, controls, outputs);
  EXPECT_EQ(outputs[0], 1);            // any_sampled
  EXPECT_EQ(outputs[1], 0);            // any_tracking
  EXPECT_EQ(outputs[2], 0.1 + 1e-12);  // lane 0 raw, not rounded to binary32
  EXPECT_EQ(outputs[3], 3 * (0.1 + 1e-12));
  EXPECT_EQ(outputs[6], -1);  // lane 1 waits for its own clock (track low closed)
  // Its own clock goes low: track low opens.
  inputs[7] = 0.25;
  process_wide_value(state, inputs, controls, outputs);
  EXPECT_EQ(outputs[6], 7);
  EXPECT_EQ(outputs[9], 1);
  EXPECT_EQ(outputs[1], 1);

  // Lanes that the outputs do not hold are still run but not written.
  std::vector<double> short_outputs(6);
  EXPECT_NO_THROW(process_wide_value(state, inputs, controls, short_outputs));
  // Controls must cover every lane.
  const std::vector<double> few_controls(7);
  EXPECT_THROW(process_wide_value(state, inputs, few_controls, outputs), base::InternalError);
}

TEST(WideValueTest, BankResetReloadsOnTheNextSample) {
  WideValue state = build_wide_value(bank_kind(1), {}, {});
  // The last entry, 4, is the lane's initial value. It differs from the signal, 9, so the output
  // tells a reload from a sample.
  const std::vector<float> controls{1, 0, 0.5f, 0, 1, 0, 4};
  // With no ports marked as connected the lane follows the shared clock: inputs[0] is 1 and the
  // lane's own clock is 0, yet 9 is sampled.
  std::vector<double> inputs{1, 0, 1, 9, 0, 0};
  std::vector<double> outputs(6);
  process_wide_value(state, inputs, controls, outputs);
  ASSERT_EQ(outputs[2], 9);
  reset_wide_value(state, std::span<const float>(controls));
  // The clock goes low so that no edge can sample 9 again and hide the reloaded 4.
  inputs[0] = 0;
  process_wide_value(state, inputs, controls, outputs);
  EXPECT_EQ(outputs[2], 4);
  // Note start follows control 0's target.
  inputs[0] = 1;
  process_wide_value(state, inputs, controls, outputs);
  ASSERT_EQ(outputs[2], 9);
  EXPECT_EQ(wide_value_note_control(state), 0u);
  // The target is compared with 0.5 inclusively: 0.4 leaves the bank as it is and 0.5 marks it
  // uninitialised. The initial value itself is loaded by the next process call, not here.
  start_note_wide_value(state, 0.4f, controls, {});
  EXPECT_TRUE(std::get<WideHoldBank>(state).bank.initialised);
  start_note_wide_value(state, 0.5f, controls, {});
  EXPECT_FALSE(std::get<WideHoldBank>(state).bank.initialised);
}

TEST(WideValueTest, SwitchSettingsFromControls) {
  struct Case {
    const char* name;
    float stages;
    std::uint8_t expected;
  };
  // The stage control is a free float but the count has to stay within 1 to 16. NaN falls to the
  // lower bound instead of reaching an integer conversion.
  const Case cases[] = {{"20.9 gives 16", 20.9f, 16},
                        {"NaN gives 1", std::numeric_limits<float>::quiet_NaN(), 1},
                        {"3 gives 3", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WideValue state = build_wide_value(switch_kind(16), switch_controls(c.stages, 16), {});
    EXPECT_EQ(std::get<WideSwitch>(state).state.settings.stage_count, c.expected);
  }
}

TEST(WideValueTest, SwitchStepsAndComparesAgainstItsThreshold) {
  const std::array<bool, 4> connected{true, false, false, false};
  std::vector<float> controls = switch_controls(4, 4);
  controls[3] = 2;  // threshold
  WideValue state = build_wide_value(switch_kind(4), controls, connected);
  // Four shared ports come first, clock at index 0, then one signal per channel, so channel 1
  // carries 20.
  std::vector<double> inputs{0, 0, 1, 0, 10, 20, 30, 40};
  std::vector<double> outputs(8);
  // Outputs are cleared before each call, so a value seen afterwards was written by that call and
  // is not left over from the last one.
  const auto step = [&](double clock) {
    inputs[0] = clock;
    std::fill(outputs.begin(), outputs.end(), 0.0);
    process_wide_value(state, inputs, std::span<const float>(controls), outputs);
  };
  step(1.9);
  EXPECT_EQ(outputs[1], 0);
  // Reaching the threshold exactly is a rising crossing. The stage goes from 0 to 1, outputs[0]
  // takes channel 1's 20, and the per-channel entry at 4 + 1 goes to 1.
  step(2.0);
  EXPECT_EQ(outputs[1], 1);
  EXPECT_EQ(outputs[2], 1);
  EXPECT_EQ(outputs[0], 20);
  EXPECT_EQ(outputs[5], 1);
  // The same switch without a clock cable never moves.
  WideValue unwired = build_wide_value(switch_kind(4), controls, {});
  for (double clock : {0.0, 2.0, 0.0, 2.0}) {
    inputs[0] = clock;
    process_wide_value(unwired, inputs, std::span<const float>(controls), outputs);
    EXPECT_EQ(outputs[1], 0);
  }
}

TEST(WideValueTest, SwitchNoteStartFollowsItsResetOnNoteTarget) {
  const std::array<bool, 4> connected{true, false, false, false};
  std::vector<float> controls = switch_controls(4, 4);
  // The same values in double, because processing and reset here read doubles while the build
  // reads floats.
  const std::vector<double> wide_controls(controls.begin(), controls.end());
  WideValue state = build_wide_value(switch_kind(4), controls, connected);
  std::vector<double> inputs{0, 0, 1, 0, 10, 20, 30, 40};
  std::vector<double> outputs(8);
  // Two rising edges, the first being the opening 1.0 against an initially low clock, move the
  // stage from 0 to 2.
  for (double clock : {1.0, 0.0, 1.0}) {
    inputs[0] = clock;
    process_wide_value(state, inputs, wide_controls, outputs);
  }
  ASSERT_EQ(outputs[1], 2);
  EXPECT_EQ(wide_value_note_control(state), 5u);
  // Control 5 is reset on note. A target of 0.4 keeps stage 2, while 0.5 is enough to return to
  // the reset stage, 0.
  start_note_wide_value(state, 0.4f, controls, wide_controls);
  EXPECT_EQ(std::get<WideSwitch>(state).state.stage, 2);
  start_note_wide_value(state, 0.5f, controls, wide_controls);
  EXPECT_EQ(std::get<WideSwitch>(state).state.stage, 0);
  // A reset reads the settings it is given.
  std::vector<double> reset_controls = wide_controls;
  // The state was built with reset stage 0, so landing on 3 shows that the reset reads the
  // controls passed to it and not the settings kept from the build.
  reset_controls[1] = 3;
  reset_wide_value(state, reset_controls);
  EXPECT_EQ(std::get<WideSwitch>(state).state.stage, 3);
}

TEST(WideValueTest, ControlPrecisionsAgreeForEqualValues) {
  const std::array<bool, 4> connected{true, true, false, false};
  std::vector<float> controls = switch_controls(3, 4);
  controls[6] = 0.75f;
  controls[8 + 1] = -1.5f;
  const std::vector<double> wide_controls(controls.begin(), controls.end());
  WideValue a = build_wide_value(switch_kind(4), controls, connected);
  WideValue b = a;
  // 0.1 to 0.4 have no exact binary32 form, so a path that narrowed the signals along with its
  // controls would differ from the other and fail the exact comparison.
  std::vector<double> inputs{0, 0, 1, 0, 0.1, 0.2, 0.3, 0.4};
  std::vector<double> out_a(8), out_b(8);
  for (int n = 0; n < 12; ++n) {
    inputs[0] = n % 2;
    // At n = 7 the clock rises too, so a reset and a step fall on the same sample in both states.
    inputs[1] = n == 7 ? 1 : 0;
    process_wide_value(a, inputs, std::span<const float>(controls), out_a);
    process_wide_value(b, inputs, std::span<const double>(wide_controls), out_b);
    ASSERT_EQ(out_a, out_b) << n;
  }
}

TEST(WideValueTest, DelayHoldsItsValueForTheGraphStep) {
  WideValue state = build_wide_value(NodeKind{NodeKind::UnitDelay{}}, {}, {});
  std::get<WideDelay>(state).value = 3.5;
  // 7 is a marker: processing a delay must leave the output untouched, even with 3.5 stored. Note
  // start does not alter the stored value either; only the reset clears it.
  std::array<double, 1> out{7};
  process_wide_value(state, std::span<const double>{}, std::span<const double>{}, out);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(wide_value_note_control(state), std::nullopt);
  start_note_wide_value(state, 1.0f, {}, {});
  EXPECT_EQ(std::get<WideDelay>(state).value, 3.5);
  reset_wide_value(state, std::span<const float>{});
  EXPECT_EQ(std::get<WideDelay>(state).value, 0.0);
}

TEST(WideValueTest, FamiliesAndCopies) {
  // A node kind with no wide state is refused at build time, and a copy between different
  // alternatives is refused as well rather than changing the destination's family.
  EXPECT_THAT(
      [] { build_wide_value(NodeKind{NodeKind::Mixer{}}, {}, {}); },
      ThrowsInternalError("internal error: entered unreachable code: compiled wide value family"));

  WideValue hold = build_wide_value(NodeKind{NodeKind::SampleHold{}}, {}, {});
  WideValue bank = build_wide_value(bank_kind(3), {}, {});
  EXPECT_THAT([&] { copy_wide_value_from(hold, bank); },
              ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint wide value family"));

  // A copied bank produces what its source produces from then on.
  const std::vector<double> controls(19, 0.0);
  std::vector<double> inputs(12, 0.0);
  std::vector<double> source_out(14), copy_out(14);
  WideValue copy = build_wide_value(bank_kind(3), {}, {});
  // Only the source runs here, so the copy enters the comparison with nothing but the memory it
  // was given.
  for (int n = 0; n < 3; ++n) {
    inputs[0] = n % 2;
    inputs[3] = n * 1.25;
    process_wide_value(bank, inputs, controls, source_out);
  }
  copy_wide_value_from(copy, bank);
  for (int n = 3; n < 8; ++n) {
    inputs[0] = n % 2;
    inputs[3] = n * 1.25;
    process_wide_value(bank, inputs, controls, source_out);
    process_wide_value(copy, inputs, controls, copy_out);
    ASSERT_EQ(source_out, copy_out) << n;
  }
}

TEST(WideValueTest, ProcessResetRestartAndCopyAllocateNothing) {
  // 32 lanes and 16 channels are the upper limits, so the largest states are the ones exercised.
  WideValue bank = build_wide_value(bank_kind(32), {}, {});
  WideValue other = bank;
  const std::vector<float> sw_controls = switch_controls(16, 16);
  WideValue sw = build_wide_value(switch_kind(16), sw_controls, std::array<bool, 1>{true});
  const std::vector<double> controls(1 + 6 * 32, 0.5);
  std::vector<double> inputs(3 + 3 * 32, 0.0);
  std::vector<double> outputs(2 + 4 * 32, 0.0);
  std::vector<double> sw_inputs(20, 0.0);
  std::vector<double> sw_outputs(20, 0.0);
  // Declared after the vectors and states, so they allocate before the scope opens and are
  // released after it closes. Anything new that allocates belongs above this line.
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 64; ++n) {
    inputs[0] = n % 2;
    sw_inputs[0] = n % 2;
    process_wide_value(bank, inputs, controls, outputs);
    process_wide_value(sw, sw_inputs, std::span<const float>(sw_controls), sw_outputs);
  }
  reset_wide_value(bank, controls);
  start_note_wide_value(sw, 1.0f, sw_controls, {});
  copy_wide_value_from(other, bank);
}

}  // namespace
}  // namespace veltrane::synth
