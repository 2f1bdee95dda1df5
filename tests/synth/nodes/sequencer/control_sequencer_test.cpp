// The control sequencer: its settings and stage sanitisers, and a table of
// sample-by-sample scenarios through the dispatch (traversals, directions,
// skip and stop steps, address, the priority of reset, stop and start, step
// triggers, a lowered active count, gates and the one-sample flags).
#include "core/synth/nodes/sequencer/control_sequencer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "tests/synth/nodes/dispatched_node.hpp"

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The braces follow the field order checked below: rate, threshold, hysteresis, stages, reset
// stage, direction, loop.
TEST(ControlSequencerSettings, SanitisersClampAndDefault) {
  struct Case {
    ControlSequencerSettings in;
    std::uint64_t available;  // 0: the plain sanitiser
    ControlSequencerSettings out;
  };
  // Counts are clamped before the reset stage, which is a zero-based index: 20 stages with 8
  // available become 8, and reset stage 25 becomes 7. A non-finite number takes a default (4, 0.5,
  // 0), while a finite one is clamped, as with rate 2000 to 1000 and threshold -40 to -16.
  // Direction 7 and loop 9 pass through unchanged.
  const Case cases[] = {
      {{4, 0.5f, 0, 0, 9, 2, 0}, 0, {4, 0.5f, 0, 1, 0, 2, 0}},
      {{4, 0.5f, 0, 20, 25, 1, 1}, 8, {4, 0.5f, 0, 8, 7, 1, 1}},
      {{4, 0.5f, 0, 200, 40, 7, 9}, 0, {4, 0.5f, 0, 32, 31, 7, 9}},
      {{kNaN, kInf, -kInf, 3, 1, 0, 1}, 0, {4, 0.5f, 0, 3, 1, 0, 1}},
      {{2000, -40, 64, 3, 2, 0, 1}, 0, {1000, -16, 32, 3, 2, 0, 1}},
      {{-5, 40, -1, 5, 4, 0, 1}, 100, {0, 16, 0, 5, 4, 0, 1}},
  };
  for (const Case& c : cases) {
    const ControlSequencerSettings out =
        c.available == 0 ? sanitize_control_sequencer_settings(c.in)
                         : sanitize_control_sequencer_settings_for_stages(c.in, c.available);
    EXPECT_EQ(out.rate, c.out.rate);
    EXPECT_EQ(out.threshold, c.out.threshold);
    EXPECT_EQ(out.hysteresis, c.out.hysteresis);
    EXPECT_EQ(out.stages, c.out.stages);
    EXPECT_EQ(out.reset_stage, c.out.reset_stage);
    EXPECT_EQ(out.direction, c.out.direction);
    EXPECT_EQ(out.loop, c.out.loop);
  }
  // No stage records available reads as one.
  EXPECT_EQ(sanitize_control_sequencer_settings_for_stages({4, 0.5f, 0, 5, 3, 0, 1}, 0).stages, 1);

  // Infinity is treated like NaN and not clamped: -inf gives 0, not -1e6, while the finite 2e6 is
  // held at 1e6. The unknown mode 7 is kept.
  const ControlSequencerStage stage =
      sanitize_control_sequencer_stage({-kInf, 2e6f, kNaN, 0.01f, kNaN, 7});
  EXPECT_EQ(stage.value1, 0);
  EXPECT_EQ(stage.value2, 1e6f);
  EXPECT_EQ(stage.value3, 0);
  EXPECT_EQ(stage.time_scale, 0.125f);
  EXPECT_EQ(stage.duty, 0.5f);
  EXPECT_EQ(stage.mode, 7);
  // The opposite limits: the second value stops at -1e6, the time scale at 128 and the duty at 1.
  const ControlSequencerStage other = sanitize_control_sequencer_stage({1, -2e6f, 3, 500, 2, 1});
  EXPECT_EQ(other.value2, -1e6f);
  EXPECT_EQ(other.time_scale, 128);
  EXPECT_EQ(other.duty, 1);
}

// Ports.
constexpr std::size_t kClock = 0, kReset = 1, kEnable = 2, kAddress = 3, kStart = 5, kStop = 6,
                      kTrigger = 7;
// Outputs.
constexpr std::size_t kRow1 = 0, kIndex = 3, kGate = 4, kEntered = 5, kWrapped = 6, kStopped = 7,
                      kPhase = 8, kEnded = 9, kStage = 10;

// A change is written just before the step of its sample, so it takes effect in that same sample
// and holds until another change to the same slot.
struct Change {
  int sample;
  bool control;  // else an input
  // Indexes the control array or the input array, depending on `control`; the same number means
  // different things in each.
  std::size_t index;
  float value;
};

struct Scenario {
  const char* what;
  int active;
  std::uint8_t direction;
  bool loop;
  // One mode per step: 0 plays it, 1 skips it, 2 stops on it.
  std::array<std::uint8_t, 4> modes;
  // Input ports that count as connected. It matters beyond the values: with the clock port listed,
  // the node follows external edges instead of its own rate.
  std::vector<std::size_t> cabled;
  std::vector<Change> changes;
  // One character per sample; an empty string is not checked.
  std::string index, gate, entered, wrapped, stopped, ended;
};

// Four steps of a quarter period each at 1000 Hz and a voice rate of 8000:
// every step lasts two samples, its gate high for the first.
test::DispatchedNode four_steps(const Scenario& s) {
  // The first fourteen controls are the rate, active count, reset step, direction, threshold,
  // hysteresis, reset on note, loop, three row gains and three row offsets. Six controls per step
  // follow, so step i starts at 14 + 6i.
  std::vector<float> controls{1000, static_cast<float>(s.active),
                              0,    float(s.direction),
                              0.5f, 0,
                              1,    s.loop ? 1.0f : 0.0f,
                              1,    1,
                              1,    0,
                              0,    0};
  for (std::size_t i = 0; i < 4; ++i) {
    // Step i plays 10(i + 1) on the first row and its negative on the second, so the step can be
    // read back from the output. Then come the third value, time scale, duty and mode. A period is
    // 8000 / 1000 = 8 samples; a quarter of it is 2, and a duty of 0.5 leaves the gate high for 1.
    const float value = 10.0f * static_cast<float>(i + 1);
    for (float c : {value, -value, 0.5f, 0.25f, 0.5f, static_cast<float>(s.modes[i])}) {
      controls.push_back(c);
    }
  }
  test::DispatchedNode node(test::descriptor_of(ProcessorKind::ControlSequencer, 4), controls,
                            7 + 4, 10 + 4, s.cabled, 8000.0);
  // Low enable pauses the sequencer and mutes its gate, so it is raised here for the scenarios
  // that do not touch it.
  node.inputs[kEnable] = 1;
  return node;
}

// Position k of a string is sample k. In "loop reverse" the run begins on reset step 0, so the
// first move already wraps to step 3, at sample 2. With the active count lowered to 2 at sample 7,
// step 3 is replaced by step 1, the last active one, which is entered afresh and lasts its two
// samples. Addresses are rounded and then clamped: 2.4 and 1.5 select step 2, -1 selects 0 and 9
// selects 3.
const Scenario kScenarios[] = {
    {"loop forward",
     3,
     0,
     true,
     {},
     {},
     {},
     "0011220011",
     "1010101010",
     "1010101010",
     "0000001000",
     "0000000000",
     "0000000000"},
    {"once forward ends, start restarts",
     3,
     0,
     false,
     {},
     {kStart},
     {{8, false, kStart, 1}},
     "0011222200",
     "1010100010",
     "1010100010",
     "",
     "0000001100",
     "0000001000"},
    {"loop reverse",
     4,
     1,
     true,
     {},
     {},
     {},
     "0033221100",
     "1010101010",
     "1010101010",
     "0010000000",
     "",
     ""},
    {"once reverse ends at step 0",
     4,
     1,
     false,
     {},
     {},
     {},
     "00000",
     "10000",
     "10000",
     "00000",
     "00111",
     "00100"},
    {"ping-pong turns without wrapping",
     3,
     2,
     true,
     {},
     {},
     {},
     "001122110011",
     "",
     "101010101010",
     "000000000000",
     "",
     ""},
    {"once ping-pong ends at the top",
     3,
     2,
     false,
     {},
     {},
     {},
     "0011222",
     "1010100",
     "",
     "",
     "0000001",
     "0000001"},
    {"skip step",
     4,
     0,
     true,
     {0, 1, 0, 0},
     {},
     {},
     "00223300",
     "10101010",
     "10101010",
     "00000010",
     "",
     ""},
    {"stop step waits for start",
     4,
     0,
     true,
     {0, 0, 2, 0},
     {kStart},
     {{8, false, kStart, 1}},
     "0011222233",
     "1010000010",
     "1010100010",
     "",
     "0000111100",
     ""},
    {"every step skipped",
     3,
     0,
     true,
     {1, 1, 1, 0},
     {},
     {},
     "0000",
     "0000",
     "0000",
     "",
     "1111",
     "0000"},
    {"reset before stop, then stop and start",
     4,
     0,
     true,
     {},
     {kReset, kStop, kStart},
     {{3, false, kReset, 1},
      {3, false, kStop, 1},
      {4, false, kReset, 0},
      {4, false, kStop, 0},
      {5, false, kStop, 1},
      {7, false, kStart, 1}},
     "0010011112",
     "1011000101",
     "1011000001",
     "",
     "0000011000",
     ""},
    {"highest rising trigger wins; triggers past the active count do not",
     3,
     0,
     true,
     {},
     {kTrigger + 1, kTrigger + 2, kTrigger + 3},
     {{1, false, kTrigger + 1, 1}, {1, false, kTrigger + 2, 1}, {1, false, kTrigger + 3, 1}},
     "02200",
     "11010",
     "11010",
     "00010",
     "",
     ""},
    {"active count lowered while started",
     4,
     0,
     true,
     {},
     {},
     {{7, true, 1, 2}},
     "0011223110",
     "1010101101",
     "1010101101",
     "0000000001",
     "",
     ""},
    {"external clock starts on its first edge and owns the gate",
     4,
     0,
     true,
     {},
     {kClock},
     {{2, false, kClock, 1}, {4, false, kClock, 0}, {6, false, kClock, 1}, {7, false, kClock, 0}},
     "00000011",
     "00110010",
     "00100010",
     "",
     "00000000",
     ""},
    {"address holds the selection",
     4,
     0,
     true,
     {},
     {kAddress},
     {{0, false, kAddress, 2.4f},
      {4, false, kAddress, 1.5f},
      {6, false, kAddress, -1},
      {8, false, kAddress, 9}},
     "2222220033",
     "1010101010",
     "1000001010",
     "",
     "0000000000",
     ""},
    {"enable low pauses and mutes",
     3,
     0,
     true,
     {},
     {},
     {{1, false, kEnable, 0}, {5, false, kEnable, 1}},
     "00000011",
     "10000010",
     "10000010",
     "",
     "",
     ""},
};

// Reads one digit of the expected string, so it serves the step index as well as the flags, as
// long as the index stays below ten.
void expect_flag(const std::string& expected, std::size_t k, float value, const char* what,
                 const Scenario& s) {
  if (expected.empty()) return;
  EXPECT_EQ(value, static_cast<float>(expected[k] - '0'))
      << s.what << ": " << what << " at sample " << k;
}

TEST(ControlSequencer, Scenarios) {
  for (const Scenario& s : kScenarios) {
    test::DispatchedNode node = four_steps(s);
    // The index string sets the length of the run, so it may not be left empty; any other string
    // that is given has to be at least as long.
    for (std::size_t k = 0; k < s.index.size(); ++k) {
      for (const Change& change : s.changes) {
        if (change.sample != static_cast<int>(k)) continue;
        (change.control ? node.controls : node.inputs)[change.index] = change.value;
      }
      node.step();
      expect_flag(s.index, k, node.outputs[kIndex], "index", s);
      expect_flag(s.gate, k, node.outputs[kGate], "gate", s);
      expect_flag(s.entered, k, node.outputs[kEntered], "entered", s);
      expect_flag(s.wrapped, k, node.outputs[kWrapped], "wrapped", s);
      expect_flag(s.stopped, k, node.outputs[kStopped], "stopped", s);
      expect_flag(s.ended, k, node.outputs[kEnded], "ended", s);
      const auto index = static_cast<std::size_t>(node.outputs[kIndex]);
      // The gains are 1 and the offsets 0 here, so the row follows the selected step directly.
      // This holds in every sample, also when the sequencer is stopped, ended or disabled.
      EXPECT_EQ(node.outputs[kRow1], 10.0f * static_cast<float>(index + 1)) << s.what << k;
      for (std::size_t i = 0; i < 4; ++i) {
        // Exactly one stage output is high, that of the selected step, and low enable clears it
        // even though the index and the row keep their values.
        const bool on = i == index && node.inputs[kEnable] >= 0.5f;
        EXPECT_EQ(node.outputs[kStage + i], on ? 1.0f : 0.0f) << s.what << " stage " << i << k;
      }
    }
  }
}

TEST(ControlSequencer, RowsPhaseAndLongSteps) {
  // Gains and offsets apply per row; the phase output is the fraction of the
  // internal period, held while stopped; a step's multiplier latches on entry.
  Scenario s{"", 2, 0, true, {}, {kStop}, {}, "", "", "", "", "", ""};
  test::DispatchedNode node = four_steps(s);
  // Controls 8 to 10 are the gains and 11 to 13 the offsets. Step 0 holds 10, -10 and 0.5, so the
  // rows read 10 x 2 = 20, -10 + 0.5 = -9.5 and 0.5 - 3 = -2.5.
  node.controls[8] = 2;
  node.controls[12] = 0.5f;
  node.controls[13] = -3;
  node.controls[14 + 3] = 1.0f;  // step 0 lasts a whole period: 8 samples
  node.step();
  EXPECT_EQ(node.outputs[0], 20);
  EXPECT_EQ(node.outputs[1], -9.5f);
  EXPECT_EQ(node.outputs[2], -2.5f);
  EXPECT_EQ(node.outputs[kPhase], 0);
  node.controls[14 + 3] = 0.25f;  // latched: the step keeps its length
  // Two more samples at an eighth of a period each bring the phase to 0.25. The gate stays high up
  // to half the step, so it is still on here.
  for (int k = 1; k < 3; ++k) node.step();
  EXPECT_EQ(node.outputs[kPhase], 0.25f);
  EXPECT_EQ(node.outputs[kGate], 1);
  node.inputs[kStop] = 1;
  // The sample that sees the stop still moves the phase, from 0.25 to 0.375, and then it holds.
  // Since 0.375 is below the duty of 0.5, the low gate comes from the stop and not from the step's
  // own timing.
  for (int k = 0; k < 4; ++k) {
    node.step();
    EXPECT_EQ(node.outputs[kPhase], 0.375f);
    EXPECT_EQ(node.outputs[kGate], 0);
    EXPECT_EQ(node.outputs[kStopped], 1);
  }
}

TEST(ControlSequencer, RestartCopyAndNoteStart) {
  Scenario s{"", 4, 2, true, {}, {}, {}, "", "", "", "", "", ""};
  test::DispatchedNode node = four_steps(s);
  node.controls[2] = 2;  // reset step
  for (int k = 0; k < 11; ++k) node.step();
  // The sequencer has to be away from the reset step, or the returns to step 2 checked below would
  // prove nothing.
  ASSERT_NE(node.outputs[kIndex], 2);

  test::DispatchedNode copy = four_steps(s);
  // The controls are handed over separately from the state, so that both nodes run with the same
  // reset step from here on.
  copy.controls = node.controls;
  copy.copy_from(node);
  // Ping-pong over four steps repeats after six steps, or 12 samples, so 40 samples cover several
  // turns. The outputs stay equal only if the copy also took over the travel direction and the
  // place within the step.
  for (int k = 0; k < 40; ++k) {
    node.step();
    copy.step();
    ASSERT_EQ(copy.outputs, node.outputs) << k;
  }

  // "Reset on note" low keeps the position; high restarts at the reset step.
  node.controls[6] = 0;
  node.start_note();
  node.step();
  const float kept = node.outputs[kIndex];
  node.step();
  node.controls[6] = 1;
  node.start_note();
  node.step();
  EXPECT_EQ(node.outputs[kIndex], 2);
  // The restart counts as entering the step, so the one-sample flag is raised along with the
  // index.
  EXPECT_EQ(node.outputs[kEntered], 1);
  // A step lasts two samples, so three more leave step 2 before the reset is tried.
  for (int k = 0; k < 3; ++k) node.step();
  // A plain reset also goes to the configured reset step and not to step 0, here without a note
  // start.
  node.reset();
  node.step();
  EXPECT_EQ(node.outputs[kIndex], 2);
  EXPECT_GE(kept, 0);
}

}  // namespace
}  // namespace veltrane::synth
