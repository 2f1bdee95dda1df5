// The trigger delay: its lane sanitiser and arming, and the lane bank
// through the dispatch as a table of timelines (delays, offsets, busy
// policies, the three couplings, reset and enable).
#include "core/synth/nodes/trigger_delay/trigger_delay.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/synth/nodes/dispatched_node.hpp"

namespace veltrane::synth {
namespace {

// Exercises the trigger delay at three levels: the settings clamp, the arming of one lane state,
// and the whole node stepped one sample at a time. The timelines flatten their lanes into a
// control list, change the inputs just before each step, and collect event and gate samples to
// compare with the table. The node takes reset and enable first and then three inputs per lane.
// Its outputs start with a shared busy and a shared event, followed by gate, event and busy for
// each lane.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TriggerLaneSettings, SanitiserDefaultsAndClamps) {
  struct Case {
    TriggerLaneSettings in, out;
  };
  // Members run delay, width, threshold, hysteresis, level, policy. A non-finite value takes its
  // default and not the nearest bound, so a delay of +inf gives 0 and not 60000. The policy passes
  // through unchanged, even 7, because its mapping is a separate function.
  const Case cases[] = {
      {{kNaN, kNaN, kNaN, kNaN, kNaN, 7}, {0, 10, 0.5f, 0, 1, 7}},
      {{kInf, -kInf, kInf, -kInf, kInf, 0}, {0, 10, 0.5f, 0, 1, 0}},
      {{-5, 70000, -20, 40, 20, 2}, {0, 60000, -16, 32, 16, 2}},
      {{70000, -1, 20, -1, -20, 1}, {60000, 0, 16, 0, -16, 1}},
      {{12.5f, 3, 0.25f, 1, -0.5f, 1}, {12.5f, 3, 0.25f, 1, -0.5f, 1}},
  };
  for (const Case& c : cases) {
    const TriggerLaneSettings out = sanitize_trigger_lane_settings(c.in);
    EXPECT_EQ(out.delay, c.out.delay);
    EXPECT_EQ(out.width, c.out.width);
    EXPECT_EQ(out.threshold, c.out.threshold);
    EXPECT_EQ(out.hysteresis, c.out.hysteresis);
    EXPECT_EQ(out.level, c.out.level);
    EXPECT_EQ(out.policy, c.out.policy);
  }
  // The lane control maps first: 0 ignore, 2 extend, anything else restart.
  EXPECT_EQ(trigger_policy_of(0), 0);
  // The fraction is dropped, not rounded: 2.9 rounded to 3 would mean restart.
  EXPECT_EQ(trigger_policy_of(2.9f), 2);
  EXPECT_EQ(trigger_policy_of(1), 1);
  EXPECT_EQ(trigger_policy_of(3), 1);
  EXPECT_EQ(trigger_policy_of(kNaN), 0);
}

TEST(TriggerLaneArm, IdleBusyAndPolicies) {
  struct Case {
    const char* what;
    TriggerLaneState before;
    std::uint64_t width;
    std::uint8_t policy;
    TriggerLaneState after;
  };
  // Members run countdown, pending_width, remaining, pending, chained. This lane has 5 gate
  // samples left and no job waiting; the next one has 9 samples to wait for a pulse of width 4.
  const TriggerLaneState pulsing{0, 0, 5, false, true};
  const TriggerLaneState pending{9, 4, 0, true, false};
  // Extend takes the larger width and leaves the countdown alone: a pending 4 against a new 6
  // gives 6, still 9 samples away. Restart discards what was there and begins a countdown of 7. An
  // unknown policy such as 9 extends here, while trigger_policy_of turns unknown controls into
  // restart, so the two fallbacks differ.
  const Case cases[] = {
      {"idle arms", {}, 3, 0, {7, 3, 0, true, true}},
      {"extend keeps a longer pulse", pulsing, 3, 2, pulsing},
      {"extend lengthens the pulse", pulsing, 8, 2, {0, 0, 8, false, true}},
      {"other policies extend", pulsing, 8, 9, {0, 0, 8, false, true}},
      {"restart cuts the pulse", pulsing, 3, 1, {7, 3, 0, true, true}},
      {"ignore", pulsing, 8, 0, pulsing},
      {"extend a pending width", pending, 6, 2, {9, 6, 0, true, false}},
      {"restart a pending job", pending, 6, 1, {7, 6, 0, true, true}},
  };
  for (const Case& c : cases) {
    TriggerLaneState lane = c.before;
    // Each case arms with a countdown of 7 and the chained flag true, so a 9 or a false left in
    // the pending lane shows that the old job was kept.
    trigger_lane_arm(lane, 7, c.width, true, c.policy);
    EXPECT_EQ(lane.countdown, c.after.countdown) << c.what;
    EXPECT_EQ(lane.pending_width, c.after.pending_width) << c.what;
    EXPECT_EQ(lane.remaining, c.after.remaining) << c.what;
    EXPECT_EQ(lane.pending, c.after.pending) << c.what;
    EXPECT_EQ(lane.chained, c.after.chained) << c.what;
  }
}

// The four lane controls that the timelines vary, with times in milliseconds. Threshold and
// hysteresis are fixed at 0.5 and 0 when the control list is built.
struct Lane {
  float delay = 0;
  float width = 10;
  float policy = 1;
  float level = 1;
};

// An input change at a sample.
struct Change {
  int sample;
  std::size_t port;
  float value;
};

struct Timeline {
  const char* what;
  // 0 keeps the lanes independent, 1 fans the first lane's trigger out to all of them, and 2
  // chains each lane to the one before.
  float coupling;
  std::vector<Lane> lanes;
  std::vector<Change> changes;
  std::vector<std::size_t> cabled;
  int samples;
  // Per lane: the samples with an event, and the first and last gate sample
  // with the gate count (-1 when the gate never opens).
  std::vector<std::vector<int>> events;
  std::vector<std::array<int, 3>> gates;
};

constexpr std::size_t kReset = 0, kEnable = 1;
// Lanes count from 0 and take three ports each after the two shared ones, so the second lane has
// its trigger at 5 and its delay offset at 6.
constexpr std::size_t trigger_port(std::size_t lane) { return 2 + 3 * lane; }
constexpr std::size_t delay_offset_port(std::size_t lane) { return 3 + 3 * lane; }

const Change kPulseAt0[] = {{0, trigger_port(0), 1}, {1, trigger_port(0), 0}};

// The input drops again one sample after each rise, since a later arrival needs a fresh rising
// edge. Adjacent samples would merge: for 0 and 1 the fall and the second rise both land on sample
// 1, and the rise, being later in the list, wins.
std::vector<Change> pulse_at(std::initializer_list<int> samples, std::size_t lane = 0) {
  std::vector<Change> changes;
  for (int s : samples) {
    changes.push_back({s, trigger_port(lane), 1});
    changes.push_back({s + 1, trigger_port(lane), 0});
  }
  return changes;
}

std::vector<Change> with(std::vector<Change> a, std::initializer_list<Change> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// At 48 samples per millisecond, a 1 ms delay and a 10 ms width open the gate at 48 and close it
// after 48 + 480 - 1 = 527. With extend, the arrival at 240 moves the end to 240 + 480 = 720, so
// 719 is the last open sample and no second event appears. An offset of -10 on a 5 ms delay is
// held at 0. Enable is low for samples 10 to 29, and those 20 samples move the event from 48 to
// 68.
const Timeline kTimelines[] = {
    {"1 ms is 48 samples", 0, {{1, 10}}, pulse_at({0}), {}, 600, {{48}}, {{48, 527, 480}}},
    {"0.01 ms rounds up to one sample",
     0,
     {{0.01f, 0.01f}},
     pulse_at({0}),
     {},
     10,
     {{1}},
     {{1, 1, 1}}},
    {"negative offset fires at once",
     0,
     {{5, 1}},
     with(pulse_at({0}), {{0, delay_offset_port(0), -10}}),
     {},
     100,
     {{0}},
     {{0, 47, 48}}},
    {"zero width still fires", 0, {{1, 0}}, pulse_at({0}), {}, 100, {{48}}, {{-1, -1, 0}}},
    {"extend from the second arrival",
     0,
     {{0, 10, 2}},
     pulse_at({0, 240}),
     {},
     1000,
     {{0}},
     {{0, 719, 720}}},
    {"restart fires again",
     0,
     {{0, 10, 1}},
     pulse_at({0, 240}),
     {},
     1000,
     {{0, 240}},
     {{0, 719, 720}}},
    {"ignore keeps the first pulse",
     0,
     {{0, 10, 0}},
     pulse_at({0, 240}),
     {},
     1000,
     {{0}},
     {{0, 479, 480}}},
    {"series chain fires in one sample",
     2,
     {{0, 1}, {0, 1}, {0, 1}},
     pulse_at({0}),
     {},
     100,
     {{0}, {0}, {0}},
     {{0, 47, 48}, {0, 47, 48}, {0, 47, 48}}},
    {"series waits lane by lane",
     2,
     {{1, 1}, {1, 1}, {0, 0}},
     pulse_at({0}),
     {},
     200,
     {{48}, {96}, {96}},
     {{48, 95, 48}, {96, 143, 48}, {-1, -1, 0}}},
    {"parallel fans lane 1 out",
     1,
     {{0, 1}, {1, 1}, {2, 1, 1, -2}},
     pulse_at({0}),
     {},
     200,
     {{0}, {48}, {96}},
     {{0, 47, 48}, {48, 95, 48}, {96, 143, 48}}},
    {"independent lanes follow their own triggers",
     0,
     {{0, 1}, {0, 1}},
     with(pulse_at({0}), {{50, trigger_port(1), 1}}),
     {trigger_port(1)},
     200,
     {{0}, {50}},
     {{0, 47, 48}, {50, 97, 48}}},
    {"a reset edge cancels pending jobs",
     0,
     {{1, 1}},
     with(pulse_at({0}), {{20, kReset, 1}}),
     {kReset},
     200,
     {{}},
     {{-1, -1, 0}}},
    {"enable low pauses time",
     0,
     {{1, 1}},
     with(pulse_at({0}), {{10, kEnable, 0}, {30, kEnable, 1}}),
     {},
     200,
     {{68}},
     {{68, 115, 48}}},
};

TEST(TriggerDelay, Timelines) {
  for (const Timeline& t : kTimelines) {
    const std::size_t m = t.lanes.size();
    // The bank controls are the coupling and the reset-on-note switch. Each lane then adds six in
    // control order, where policy comes before level, unlike in TriggerLaneSettings.
    std::vector<float> controls{t.coupling, 1};
    for (const Lane& lane : t.lanes) {
      for (float c : {lane.delay, lane.width, 0.5f, 0.0f, lane.policy, lane.level}) {
        controls.push_back(c);
      }
    }
    test::DispatchedNode node(
        test::descriptor_of(ProcessorKind::TriggerDelay, static_cast<std::uint8_t>(m)), controls,
        2 + 3 * m, 2 + 3 * m, t.cabled);
    // Countdowns stand still while enable is low, so it is held high unless a timeline lowers it.
    node.inputs[kEnable] = 1;
    std::vector<std::vector<int>> events(m);
    std::vector<std::array<int, 3>> gates(m, {-1, -1, 0});
    for (int k = 0; k < t.samples; ++k) {
      // Changes go in before the step, so a trigger at sample k with no delay gives its event at k
      // itself.
      for (const Change& change : t.changes) {
        if (change.sample == k) node.inputs[change.port] = change.value;
      }
      node.step();
      bool any_busy = false, any_event = false;
      for (std::size_t j = 0; j < m; ++j) {
        const float gate = node.outputs[2 + 3 * j];
        const float event = node.outputs[3 + 3 * j];
        const float busy = node.outputs[4 + 3 * j];
        if (event == 1) events[j].push_back(k);
        if (gate != 0) {
          EXPECT_EQ(gate, t.lanes[j].level) << t.what;
          // The first sample is stored once and the last is overwritten each time. The separate
          // count exposes gaps: an unbroken gate from 48 to 527 must count 480.
          if (gates[j][0] < 0) gates[j][0] = k;
          gates[j][1] = k;
          ++gates[j][2];
          EXPECT_EQ(busy, 1) << t.what;
        }
        any_busy = any_busy || busy == 1;
        any_event = any_event || event == 1;
      }
      // The shared outputs are the OR of the lane outputs at the same sample.
      EXPECT_EQ(node.outputs[0], any_busy ? 1 : 0) << t.what << " " << k;
      EXPECT_EQ(node.outputs[1], any_event ? 1 : 0) << t.what << " " << k;
    }
    EXPECT_EQ(events, t.events) << t.what;
    EXPECT_EQ(gates, t.gates) << t.what;
  }
}

TEST(TriggerDelay, BusyWhilePausedResetOnNoteAndCopy) {
  // One lane with a 2 ms delay (96 samples) and a 1000 ms width (48000 samples), and the
  // reset-on-note switch at 0.
  std::vector<float> controls{0, 0, 2, 1000, 0.5f, 0, 1, 1};
  test::DispatchedNode node(test::descriptor_of(ProcessorKind::TriggerDelay, 1), controls, 5, 5);
  node.inputs[kEnable] = 1;
  node.inputs[2] = 1;
  node.step();
  node.inputs[2] = 0;
  for (int k = 0; k < 10; ++k) node.step();
  // Paused: busy stays visible, nothing fires and no gate opens.
  node.inputs[kEnable] = 0;
  // Eleven samples of the delay have passed. Pausing for 500, far more than the 85 left, proves
  // that the countdown has stopped.
  for (int k = 0; k < 500; ++k) {
    node.step();
    ASSERT_EQ(node.outputs[0], 1);
    ASSERT_EQ(node.outputs[4], 1);
    ASSERT_EQ(node.outputs[2], 0);
    ASSERT_EQ(node.outputs[3], 0);
  }
  node.inputs[kEnable] = 1;

  test::DispatchedNode copy(test::descriptor_of(ProcessorKind::TriggerDelay, 1), controls, 5, 5);
  copy.copy_from(node);
  copy.inputs = node.inputs;
  // The inputs were matched by hand above so that both nodes see enable high. 300 steps cover the
  // rest of the delay and the opening of the gate, so both the countdown and the running pulse are
  // compared.
  for (int k = 0; k < 300; ++k) {
    node.step();
    copy.step();
    ASSERT_EQ(copy.outputs, node.outputs) << k;
  }

  // "Reset bank on note" 0 keeps the job; 1 clears it.
  node.start_note();
  // The 48000-sample pulse is still far from its end, so only the note could make the lane idle.
  node.step();
  EXPECT_EQ(node.outputs[4], 1);
  node.controls[1] = 1;
  node.start_note();
  node.step();
  EXPECT_EQ(node.outputs[4], 0);
}

}  // namespace
}  // namespace veltrane::synth
