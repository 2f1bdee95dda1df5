// The function generator's behaviour as a table of scenarios, each played
// sample by sample through the node kernel of both engines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/synth/nodes/function/function_engine.hpp"
#include "tests/synth/nodes/function/function_controls.hpp"

namespace veltrane::synth {
namespace {

using test_support::SegmentSpec;
using namespace test_support;

// The numbers are positions in the kernel's input and output buffers, so they cannot be reordered
// freely; kOutputNames has to follow the order of Output.
enum Input : std::size_t { kGate = 0, kTrigger = 1, kReset = 2, kHold = 3, kTimeOffset = 4 };
enum Output : std::size_t {
  kValue = 0,
  kRaw = 1,
  kPhase = 2,
  kSegment = 3,
  kActive = 4,
  kSegmentEnd = 5,
  kCycle = 6,
  kComplete = 7,
  kBlocked = 8,
};
const char* const kOutputNames[] = {"value",       "raw",   "phase",    "segment",     "active",
                                    "segment_end", "cycle", "complete", "blocked_loop"};

// From sample `at` on (samples count from 1), an input or a control takes a
// value.
struct Event {
  std::uint64_t at;
  bool control;
  std::size_t index;
  double value;
};
Event input(std::uint64_t at, Input which, double value) { return {at, false, which, value}; }
// index is a plain number so that an event can address segment fields through segment_control as
// well as the fixed controls.
Event control(std::uint64_t at, std::size_t index, double value) {
  return {at, true, index, value};
}

// An output after sample `at`; a tolerance of 0 asks for the exact value.
struct Expect {
  std::uint64_t at;
  Output output;
  double value;
  double tolerance = 0.0;
};

// A value set by an event stays until another event changes it. Expectations need no particular
// order; the highest sample among them sets how long the scenario plays.
struct Scenario {
  std::string name;
  FunctionMode mode;
  std::vector<SegmentSpec> segments;
  std::vector<std::pair<std::size_t, double>> controls;
  std::vector<Event> events;
  std::vector<Expect> expects;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Sample after which a ramp of `steps` samples from `from` to `to` has taken
// `taken` straight steps.
double straight(double from, double to, double taken, double steps) {
  return from + (to - from) * (taken / steps);
}

// Level just before the multiplier changes to 0.5 at sample 1200. The segment's 4800 samples
// become 2400, of which 1199 are spent, so the remaining 1201 lead straight from this level to 1
// and end at sample 2400; sample 1800 is step 601 of them.
const double kLevelAt1199 = 1199.0 / 4800.0;
// Level frozen by the hold input, which rises at sample 1000 before that sample can advance. The
// gate fall at 1500 still switches to the second segment, at phase 0, and the first step from this
// level comes at sample 2000, when the hold ends.
const double kLevelAt999 = 999.0 / 4800.0;
// 480 samples up to 1, then 219 of 480 down: 0.54375. The trigger at sample 700 starts from here
// when restarting from the initial value is off.
const double kLevelAt699 = 1.0 - 219.0 / 480.0;

// The segment output counts from 1 and reads 0 when idle or complete, the loop and release
// controls count from 0, and the hold control counts from 1 with 0 for off, so release 3 shows up
// as segment 4. Reset acts on its rising edge: where it rises together with the gate it stays
// high, yet the trigger at sample 3 launches.
std::vector<Scenario> scenarios() {
  // Each segment lasts 480 samples, so a hold after the second is reached at sample 960 with level
  // 0.5. When the gate falls at 2001, gated mode jumps to the release segment, or completes on the
  // spot if that equals the count of 4, while one-shot mode goes on with segment 3.
  const std::vector<SegmentSpec> hold_segments{{10, 0.25}, {10, 0.5}, {10, 0.75}, {10, 0.0}};
  // Targets reached at a segment's end are exact; ramp levels in progress allow 1e-7. A
  // zero-length segment uses no sample, so sample 1 already shows 1/4800 of the next one, whereas
  // a 0.005 ms segment takes all of sample 1. A loop of zero-length segments reports blocked but
  // stays active until an edit gives one a length: at sample 500 the edited 10 ms segment takes
  // its first step at once, reaching 1 - 1/480.
  return {
      {"linear_segment_of_4800_samples",
       FunctionMode::OneShot,
       {{100, 1, 0}},
       {},
       {input(1, kGate, 1)},
       {{2400, kRaw, 0.5, 1e-7},
        {2400, kPhase, 0.5},
        {2400, kSegment, 1},
        {2400, kActive, 1},
        {4799, kComplete, 0},
        {4799, kSegmentEnd, 0},
        {4800, kRaw, 1},
        {4800, kSegmentEnd, 1},
        {4800, kComplete, 1},
        {4800, kPhase, 1},
        {4800, kSegment, 0},
        {4800, kActive, 0},
        {4801, kSegmentEnd, 0},
        {4801, kComplete, 1},
        {4801, kPhase, 1},
        {4801, kRaw, 1}}},
      {"curvature_three_at_half_time",
       FunctionMode::OneShot,
       {{100, 1, 3}},
       {},
       {input(1, kGate, 1)},
       {{2400, kRaw, std::expm1(1.5) / std::expm1(3.0), 1e-7}}},
      {"five_microseconds_take_one_sample",
       FunctionMode::OneShot,
       {{0.005, 1, 0}, {100, 0, 0}},
       {},
       {input(1, kGate, 1)},
       {{1, kSegmentEnd, 1},
        {1, kRaw, 1},
        {1, kSegment, 2},
        {1, kPhase, 0},
        {2, kRaw, 1.0 - 1.0 / 4800.0, 1e-7}}},
      {"zero_milliseconds_take_no_sample",
       FunctionMode::OneShot,
       {{0, 1, 0}, {100, 0, 0}},
       {},
       {input(1, kGate, 1)},
       {{1, kSegmentEnd, 1},
        {1, kSegment, 2},
        {1, kPhase, 1.0 / 4800.0, 1e-7},
        {1, kRaw, 1.0 - 1.0 / 4800.0, 1e-7}}},
      {"zero_time_loop_blocks_and_an_edit_resumes",
       FunctionMode::OneShot,
       {{10, 0.5, 0}, {0, 1, 0}, {0, 0, 0}},
       {{kLoopMode, 2}, {kLoopFirst, 1}, {kLoopLast, 2}},
       {input(1, kGate, 1), control(500, segment_control(2, 0), 10)},
       {{479, kBlocked, 0},
        {480, kBlocked, 1},
        {480, kActive, 1},
        {480, kPhase, 0},
        {480, kSegment, 2},
        {480, kCycle, 1},
        {481, kBlocked, 1},
        {481, kCycle, 0},
        {499, kBlocked, 1},
        {500, kBlocked, 0},
        {500, kActive, 1},
        {500, kSegment, 3},
        {500, kRaw, 1.0 - 1.0 / 480.0, 1e-7}}},
      {"gate_fall_releases_from_hold",
       FunctionMode::Gated,
       hold_segments,
       {{kHoldAfter, 2}, {kRelease, 3}},
       {input(1, kGate, 1), input(2001, kGate, 0)},
       {{960, kSegmentEnd, 1},
        {960, kPhase, 1},
        {960, kSegment, 2},
        {960, kRaw, 0.5},
        {1500, kPhase, 1},
        {1500, kSegment, 2},
        {1500, kActive, 1},
        {1500, kRaw, 0.5},
        {2001, kSegment, 4},
        {2001, kRaw, straight(0.5, 0.0, 1, 480), 1e-7},
        {2480, kComplete, 1},
        {2480, kRaw, 0}}},
      {"release_segment_at_count_completes_at_once",
       FunctionMode::Gated,
       hold_segments,
       {{kHoldAfter, 2}, {kRelease, 4}},
       {input(1, kGate, 1), input(2001, kGate, 0)},
       {{2000, kSegment, 2},
        {2001, kComplete, 1},
        {2001, kSegment, 0},
        {2001, kPhase, 1},
        {2001, kRaw, 0.5}}},
      {"one_shot_gate_fall_continues_after_hold",
       FunctionMode::OneShot,
       hold_segments,
       {{kHoldAfter, 2}, {kRelease, 3}},
       {input(1, kGate, 1), input(2001, kGate, 0)},
       {{1500, kSegment, 2},
        {2001, kSegment, 3},
        {2001, kRaw, straight(0.5, 0.75, 1, 480), 1e-7},
        {2481, kSegment, 4}}},
      {"trigger_restarts_from_the_current_level",
       FunctionMode::OneShot,
       {{10, 1, 0}, {10, 0, 0}},
       {{kRestartInitial, 0}},
       {input(1, kGate, 1), input(700, kTrigger, 1)},
       {{699, kSegment, 2},
        {699, kRaw, kLevelAt699, 1e-7},
        {700, kSegment, 1},
        {700, kPhase, 1.0 / 480.0, 1e-7},
        {700, kRaw, straight(kLevelAt699, 1.0, 1, 480), 1e-7}}},
      {"trigger_restarts_from_the_initial_value",
       FunctionMode::OneShot,
       {{10, 1, 0}, {10, 0, 0}},
       {{kInitial, 0.25}},
       {input(1, kGate, 1), input(700, kTrigger, 1)},
       {{1, kRaw, straight(0.25, 1.0, 1, 480), 1e-7},
        {700, kSegment, 1},
        {700, kRaw, straight(0.25, 1.0, 1, 480), 1e-7}}},
      {"reset_and_gate_rising_together_do_not_launch",
       FunctionMode::OneShot,
       {{10, 1, 0}},
       {{kInitial, 0.25}},
       {input(1, kGate, 1), input(1, kReset, 1), input(3, kTrigger, 1)},
       {{1, kRaw, 0.25},
        {1, kValue, 0.25},
        {1, kActive, 0},
        {1, kSegment, 0},
        {1, kPhase, 0},
        {1, kComplete, 0},
        {2, kActive, 0},
        {2, kRaw, 0.25},
        {3, kSegment, 1}}},
      {"hold_input_freezes_time_but_not_the_gate",
       FunctionMode::Gated,
       {{100, 1, 0}, {10, 0, 0}},
       {{kRelease, 1}},
       {input(1, kGate, 1), input(1000, kHold, 1), input(1500, kGate, 0), input(2000, kHold, 0)},
       {{999, kRaw, kLevelAt999, 1e-7},
        {999, kPhase, 999.0 / 4800.0, 1e-7},
        {1000, kRaw, kLevelAt999, 1e-7},
        {1000, kPhase, 999.0 / 4800.0, 1e-7},
        {1499, kPhase, 999.0 / 4800.0, 1e-7},
        {1500, kSegment, 2},
        {1500, kPhase, 0},
        {1999, kRaw, kLevelAt999, 1e-7},
        {2000, kRaw, straight(kLevelAt999, 0.0, 1, 480), 1e-7},
        {2000, kPhase, 1.0 / 480.0, 1e-7}}},
      {"time_multiplier_edited_mid_segment",
       FunctionMode::OneShot,
       {{100, 1, 0}},
       {},
       {input(1, kGate, 1), control(1200, kMultiplier, 0.5)},
       {{1800, kRaw, straight(kLevelAt1199, 1.0, 601, 1201), 1e-7},
        {2399, kComplete, 0},
        {2400, kComplete, 1},
        {2400, kSegmentEnd, 1},
        {2400, kRaw, 1}}},
      {"time_offset_input_lengthens_segments",
       FunctionMode::OneShot,
       {{10, 1, 0}},
       {},
       {input(1, kGate, 1), input(1, kTimeOffset, 1)},
       {{959, kComplete, 0}, {960, kComplete, 1}}},
      {"gain_and_offset_scale_the_value",
       FunctionMode::OneShot,
       {{10, 1, 0}},
       {{kGain, 2}, {kOffset, 0.5}},
       {input(1, kGate, 1)},
       {{480, kValue, 2.5}, {480, kRaw, 1}}},
      {"loop_while_gate_stops_looping_after_the_fall",
       FunctionMode::OneShot,
       {{10, 1, 0}, {10, 0, 0}},
       {{kLoopMode, 1}, {kLoopFirst, 0}, {kLoopLast, 1}},
       {input(1, kGate, 1), input(1000, kGate, 0)},
       {{960, kCycle, 1},
        {960, kSegment, 1},
        {960, kSegmentEnd, 1},
        {961, kCycle, 0},
        {1440, kSegment, 2},
        {1920, kCycle, 0},
        {1920, kComplete, 1}}},
  };
}

// Maps the sample type to its engine so that play() is written once. The general template has no
// definition, so another type does not compile.
template <class Real>
struct Kernel;
template <>
struct Kernel<float> {
  static FunctionEngine make(FunctionMode mode, std::size_t count, std::span<const float> c) {
    return function_engine_new(48000.0, mode, count, c);
  }
  static void step(FunctionEngine& e, std::span<const float> in, std::span<const float> c,
                   std::span<float> out) {
    function_generator_step(e, in, c, out);
  }
};
template <>
struct Kernel<double> {
  static NativeFunctionEngine make(FunctionMode mode, std::size_t count,
                                   std::span<const double> c) {
    return native_function_engine_new(48000.0, mode, count, c);
  }
  static void step(NativeFunctionEngine& e, std::span<const double> in, std::span<const double> c,
                   std::span<double> out) {
    native_function_generator_step(e, in, c, out);
  }
};

template <class Real>
void play(const Scenario& s) {
  std::vector<Real> controls = test_support::function_controls<Real>(s.segments, s.controls);
  auto engine = Kernel<Real>::make(s.mode, s.segments.size(), controls);
  // Zeroed once and kept across samples, which is what makes an input event last.
  Real inputs[kFunctionInputs] = {};
  Real outputs[kFunctionOutputs] = {};
  std::uint64_t last = 0;
  for (const Expect& e : s.expects) last = std::max(last, e.at);
  for (std::uint64_t sample = 1; sample <= last; ++sample) {
    // Events are applied before the step, so an event at sample n already shapes the output
    // checked for n. The expected sample numbers in the table depend on this order.
    for (const Event& event : s.events) {
      if (event.at != sample) continue;
      if (event.control) {
        controls.at(event.index) = static_cast<Real>(event.value);
      } else {
        inputs[event.index] = static_cast<Real>(event.value);
      }
    }
    Kernel<Real>::step(engine, inputs, controls, outputs);
    for (const Expect& e : s.expects) {
      if (e.at != sample) continue;
      const double actual = outputs[e.output];
      if (e.tolerance == 0.0) {
        // The expected value is rounded to Real first, since a value such as 0.1 would otherwise
        // not equal its binary32 output. Both sides are then compared as binary64, and that
        // widening is exact.
        EXPECT_EQ(actual, static_cast<double>(static_cast<Real>(e.value)))
            << kOutputNames[e.output] << " after sample " << sample;
      } else {
        EXPECT_NEAR(actual, e.value, e.tolerance)
            << kOutputNames[e.output] << " after sample " << sample;
      }
    }
  }
}

// Each scenario runs on both engines against the same expectations, so the two must agree on the
// sample at which things happen.
class FunctionScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(FunctionScenarios, Binary32Engine) { play<float>(GetParam()); }
TEST_P(FunctionScenarios, Binary64Engine) { play<double>(GetParam()); }

// The scenario name becomes the test's suffix, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FunctionScenarios, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace veltrane::synth
