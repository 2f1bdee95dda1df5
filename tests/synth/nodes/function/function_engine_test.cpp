/*
 * Checks the function generator engine in its binary32 and binary64 forms, from reading controls
 * to stepping, editing, resetting and copying. Raw controls are read into settings, which are then
 * clamped against the segment count, and segment fields are sanitised before their length in
 * samples is worked out; the early tests take these stages one at a time. The later tests drive
 * whole engines, which launch on a rising gate and keep their place between calls. At 48000 Hz a
 * 10 ms segment lasts 480 samples, which the loop counts rely on.
 */
#include "core/synth/nodes/function/function_engine.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/base/internal_error.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/function/function_controls.hpp"

namespace veltrane::synth {
namespace {

using namespace test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FunctionSettingsReading, BytesLoopModeHoldAndRestart) {
  struct Case {
    std::vector<std::pair<std::size_t, double>> controls;
    FunctionSettings64 expected;
  };
  FunctionSettings64 base;
  base.last_loop = 3;
  base.release_segment = 3;
  base.hold_segment = 255;  // hold control 0: off, and the byte wraps
  auto with = [&](auto change) {
    FunctionSettings64 s = base;
    change(s);
    return s;
  };
  const Case cases[] = {
      {{}, base},
      {{{kLoopMode, 1}}, with([](auto& s) { s.loop_mode = 1; })},
      {{{kLoopMode, 7}}, with([](auto& s) { s.loop_mode = 2; })},
      {{{kLoopMode, -3}}, base},
      {{{kLoopMode, kNaN}}, base},
      {{{kLoopFirst, 300}}, with([](auto& s) { s.first_loop = 255; })},
      {{{kLoopFirst, 2.9}}, with([](auto& s) { s.first_loop = 2; })},
      {{{kHoldAfter, 2}}, with([](auto& s) {
         s.hold_enabled = true;
         s.hold_segment = 1;
       })},
      {{{kRestartInitial, 0.5}}, base},
      {{{kRestartInitial, 0.49}}, with([](auto& s) { s.restart_from_initial = false; })},
      {{{kMultiplier, 3}}, with([](auto& s) { s.time_multiplier = 3 + 0.25; })},
  };
  for (const Case& c : cases) {
    const auto controls = function_controls<double>(std::vector<SegmentSpec>(4), c.controls);
    const FunctionSettings64 read = read_function_settings(controls, 0.25);
    FunctionSettings64 expected = c.expected;
    // The 0.25 passed to the reader is added to the multiplier. Cases that leave the multiplier at
    // 1 therefore expect 1.25, while the last one already states its sum, 3.25.
    if (expected.time_multiplier == 1) expected.time_multiplier = 1.25;
    EXPECT_EQ(read, expected) << "case " << (&c - cases);
  }
}

TEST(FunctionSettingsClamp, BothPrecisions) {
  FunctionSettings64 raw;
  raw.initial_value = 5e6;
  raw.time_multiplier = 0.001;
  // With four segments the last valid index is 3, so loop bounds of 9 and 200 both become 3. The
  // release segment may reach the count itself, 4, which means completing at once on release. A
  // hold segment of 4 lies past the end and turns the hold off, whereas 3 keeps it.
  raw.first_loop = 9;
  raw.last_loop = 200;
  raw.release_segment = 9;
  raw.hold_enabled = true;
  raw.hold_segment = 4;
  const FunctionSettings64 wide = clamp_function_generator_settings_f64(raw, 4);
  EXPECT_EQ(wide.initial_value, 1e6);
  // This is 0.001f widened to binary64, so both precisions share one lower limit.
  EXPECT_EQ(wide.time_multiplier, 0.0010000000474974513);
  EXPECT_EQ(wide.first_loop, 3);
  EXPECT_EQ(wide.last_loop, 3);
  EXPECT_EQ(wide.release_segment, 4);
  EXPECT_FALSE(wide.hold_enabled);
  raw.hold_segment = 3;
  EXPECT_TRUE(clamp_function_generator_settings_f64(raw, 4).hold_enabled);
  raw.time_multiplier = kNaN;
  raw.initial_value = -kNaN;
  EXPECT_EQ(clamp_function_generator_settings_f64(raw, 4).time_multiplier, 1.0);
  EXPECT_EQ(clamp_function_generator_settings_f64(raw, 4).initial_value, 0.0);

  FunctionSettings narrow;
  narrow.time_multiplier = 0.0001f;
  EXPECT_EQ(clamp_function_generator_settings_f32(narrow, 1).time_multiplier, 0.001f);
  narrow.time_multiplier = 5000.0f;
  EXPECT_EQ(clamp_function_generator_settings_f32(narrow, 1).time_multiplier, 1000.0f);
}

// A NaN field takes its default: 100 ms, target 0, curvature 0. Finite fields are limited to 0 to
// 60000 ms, targets to 1e6 either way and curvatures to 8 either way.
TEST(FunctionSegmentSanitise, NonFiniteAndRanges) {
  EXPECT_EQ(sanitize_function_segment(FunctionSegment64{kNaN, kNaN, kNaN}),
            (FunctionSegment64{100, 0, 0}));
  EXPECT_EQ(sanitize_function_segment(FunctionSegment64{-1, 2e6, 9}),
            (FunctionSegment64{0, 1e6, 8}));
  EXPECT_EQ(sanitize_function_segment(FunctionSegment{1e9f, -2e6f, -9.0f}),
            (FunctionSegment{60000, -1e6f, -8}));
}

// Length is duration times multiplier times rate / 1000, so 100 ms gives 4800 samples. 0.005 ms is
// 0.24 of a sample and becomes 1, while exactly 0 ms stays 0, so such a segment takes no time at
// all.
TEST(FunctionSegmentLength, BothEngines) {
  EXPECT_EQ(function_segment_length(100.0f, 1.0f, 48000.0), 4800u);
  EXPECT_EQ(function_segment_length(0.005f, 1.0f, 48000.0), 1u);
  EXPECT_EQ(function_segment_length(0.0f, 1.0f, 48000.0), 0u);
  EXPECT_EQ(function_segment_length(100.0, 1.0, 48000.0), 4800u);
  EXPECT_EQ(function_segment_length(0.005, 1.0, 48000.0), 1u);
  EXPECT_EQ(function_segment_length(0.0, 1.0, 48000.0), 0u);
  // The binary64 engine never makes a timed segment shorter than a sample.
  EXPECT_EQ(function_segment_length(1e-9, 0.0010000000474974513, 8000.0), 1u);
  EXPECT_EQ(function_segment_length(1e-9f, 0.001f, 8000.0), 1u);
  // 60000 seconds at 1536000 Hz: the count needs more than 32 bits, so a narrower type would
  // overflow.
  EXPECT_EQ(function_segment_length(60000.0f, 1000.0f, 1536000.0), 92160000000u);
}

TEST(FunctionEngineEdits, SegmentOutsideTheListIsRefused) {
  const auto controls = function_controls<float>({{10, 1}, {10, 0}}, {});
  FunctionEngine engine = function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  EXPECT_TRUE(function_engine_set_segment(engine, 1, {20, 1, 0}));
  EXPECT_EQ(engine.segments[1], (FunctionSegment{20, 1, 0}));
  // Index 2 equals the count, one past the last segment.
  EXPECT_FALSE(function_engine_set_segment(engine, 2, {20, 1, 0}));
}

TEST(FunctionEngineEdits, HeldTargetChangeGlidesOverTheSegment) {
  const auto controls = function_controls<double>({{10, 0.5}, {10, 0}}, {{kHoldAfter, 1}});
  NativeFunctionEngine engine =
      native_function_engine_new(48000.0, FunctionMode::Gated, 2, controls);
  // 600 samples outlast the 480 of the first segment, so the hold after it has parked the engine
  // at 0.5.
  for (int i = 0; i < 600; ++i) function_engine_process(engine, true, false, false, false);
  ASSERT_EQ(engine.state, FunctionState::Holding);
  // Editing the held target sets the engine running again, from the level it holds and over the
  // segment's full 480 samples: 0.5 to 1.0 gives 0.75 after 240, and it holds again after 480.
  ASSERT_TRUE(function_engine_set_segment(engine, 0, {10, 1.0, 0}));
  EXPECT_EQ(engine.state, FunctionState::Running);
  for (int i = 0; i < 240; ++i) function_engine_process(engine, true, false, false, false);
  EXPECT_DOUBLE_EQ(engine.level, 0.75);
  for (int i = 0; i < 240; ++i) function_engine_process(engine, true, false, false, false);
  EXPECT_EQ(engine.state, FunctionState::Holding);
  EXPECT_EQ(engine.level, 1.0);
}

TEST(FunctionEngineLifecycle, ResetReturnsToIdleAtTheInitialValue) {
  auto controls = function_controls<float>({{10, 1}}, {{kInitial, 0.5}});
  FunctionEngine engine = function_engine_new(48000.0, FunctionMode::OneShot, 1, controls);
  EXPECT_EQ(engine.state, FunctionState::Idle);
  EXPECT_EQ(engine.level, 0.5);
  for (int i = 0; i < 100; ++i) function_engine_process(engine, true, false, false, false);
  // The engine is 100 samples into its segment here. The edited controls reach it through the
  // reset, which must take up the new initial value and target besides clearing the gate, the
  // counter and the run state.
  controls[kInitial] = -0.5f;
  controls[segment_control(0, 1)] = 2.0f;
  function_generator_reset(engine, controls);
  EXPECT_EQ(engine.state, FunctionState::Idle);
  EXPECT_EQ(engine.level, -0.5);
  EXPECT_EQ(engine.segments[0].target, 2.0f);
  EXPECT_FALSE(engine.gate_high);
  EXPECT_EQ(engine.counter, 0u);
  // The gate is low again, so a high gate is a new launch.
  function_engine_process(engine, true, false, false, false);
  EXPECT_EQ(engine.state, FunctionState::Running);
}

TEST(FunctionEngineLifecycle, NoteStartLaunchesWithTheGateLatched) {
  const auto controls = function_controls<double>({{10, 1}, {10, 0}}, {});
  NativeFunctionEngine engine =
      native_function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  // The note start itself launches and marks the gate as high, so the first high gate sample
  // afterwards is not a rising edge.
  function_generator_start_note(engine, controls);
  EXPECT_EQ(engine.state, FunctionState::Running);
  EXPECT_TRUE(engine.gate_high);
  for (int i = 0; i < 600; ++i) function_engine_process(engine, true, false, false, false);
  // The held gate did not relaunch: the second segment runs.
  EXPECT_EQ(engine.index, 1);
  // In one-shot mode a release does not cut the run short.
  function_engine_release(engine);
  EXPECT_EQ(engine.state, FunctionState::Running);
}

TEST(FunctionEngineLifecycle, CopyContinuesIdenticallyAndNeedsTheSameShape) {
  const auto controls = function_controls<float>({{10, 1, 2}, {20, -1, -3}}, {{kLoopMode, 2}});
  FunctionEngine source = function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  // 777 samples end 297 samples into the second segment, so the copy has to carry a ramp in
  // progress. The 3000 further samples span two full loops of 1440.
  for (int i = 0; i < 777; ++i) function_engine_process(source, true, false, false, false);
  FunctionEngine destination = function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  copy_function_engine(destination, source);
  for (int i = 0; i < 3000; ++i) {
    const FunctionSample a = function_engine_process(source, true, false, false, false);
    const FunctionSample b = function_engine_process(destination, true, false, false, false);
    ASSERT_EQ(a.level, b.level);
    ASSERT_EQ(a.segment, b.segment);
  }
  const auto one = function_controls<float>({{10, 1}}, {});
  FunctionEngine other = function_engine_new(48000.0, FunctionMode::OneShot, 1, one);
  EXPECT_THAT([&] { copy_function_engine(other, source); },
              veltrane::test::ThrowsInternalError("checkpoint construction shape"));
}

TEST(FunctionKernel, TooFewPortsOrControlsStop) {
  const auto controls = function_controls<float>({{10, 1}, {10, 0}}, {});
  FunctionEngine engine = function_engine_new(48000.0, FunctionMode::OneShot, 2, controls);
  float inputs[5] = {};
  float outputs[9] = {};
  // The kernel needs 5 inputs, 9 outputs and, for two segments, 10 + 3 x 2 = 16 controls; the
  // three step calls each offer one fewer of one of them. An engine with no segments is refused at
  // construction.
  EXPECT_THROW(function_generator_step(engine, std::span(inputs).first(4), controls, outputs),
               base::InternalError);
  EXPECT_THROW(function_generator_step(engine, inputs, controls, std::span(outputs).first(8)),
               base::InternalError);
  EXPECT_THROW(function_generator_step(engine, inputs, std::span(controls).first(15), outputs),
               base::InternalError);
  EXPECT_THROW(function_engine_new(48000.0, FunctionMode::OneShot, 0, controls),
               base::InternalError);
}

TEST(FunctionKernel, NonFiniteControlsAndInputsFallBack) {
  // Every fixed control and segment field not finite: initial value 0,
  // multiplier 1, loop off, no hold, restart from the initial value; segments
  // of 100 ms to 0. A NaN gate reads low, a NaN time offset leaves the
  // multiplier at 1.
  auto controls = function_controls<double>({{}, {}}, {});
  for (double& value : controls) value = kNaN;
  // Gain and offset are made finite again; the fallbacks checked here are those of the settings,
  // segments and inputs.
  controls[kGain] = 1.0;
  controls[kOffset] = 0.0;
  NativeFunctionEngine engine =
      native_function_engine_new(48000.0, FunctionMode::Gated, 2, controls);
  EXPECT_EQ(engine.segments[1], (FunctionSegment64{100, 0, 0}));
  EXPECT_EQ(engine.settings.time_multiplier, 1.0);
  double inputs[5] = {kNaN, kNaN, kNaN, kNaN, kNaN};
  double outputs[9] = {};
  native_function_generator_step(engine, inputs, controls, outputs);
  EXPECT_EQ(outputs[4], 0.0);  // not launched
  inputs[0] = 1.0;
  native_function_generator_step(engine, inputs, controls, outputs);
  // The rising gate launches the first segment at its fallback of 100 ms times 1, hence 4800
  // samples. Its ramp runs from 0 to 0, so the raw output stays 0.
  EXPECT_EQ(engine.length, 4800u);
  EXPECT_EQ(outputs[3], 1.0);
  EXPECT_EQ(outputs[1], 0.0);
}

// 1/3, 0.1 and 1e-9 are not exact in binary32, so a detour through float would break these
// equalities. After 480 samples the segment has ended and the raw output is the target itself,
// which is why it can be compared exactly.
TEST(FunctionKernel, Binary64ValueIsRawTimesGainPlusOffsetInBinary64) {
  const auto controls =
      function_controls<double>({{10, 1.0 / 3.0}}, {{kGain, 0.1}, {kOffset, 1e-9}});
  NativeFunctionEngine engine =
      native_function_engine_new(48000.0, FunctionMode::OneShot, 1, controls);
  double inputs[5] = {1, 0, 0, 0, 0};
  double outputs[9] = {};
  for (int i = 0; i < 480; ++i) native_function_generator_step(engine, inputs, controls, outputs);
  EXPECT_EQ(outputs[1], 1.0 / 3.0);
  EXPECT_EQ(outputs[0], (1.0 / 3.0) * 0.1 + 1e-9);
}

TEST(FunctionInRealTime, StepsEditsResetsAndRestartsAllocateNothing) {
  auto controls32 =
      function_controls<float>({{1, 1, 2}, {0, 0.5}, {2, -1, -3}, {0, 0}, {3, 0.25}, {1, 0}},
                               {{kLoopMode, 2}, {kLoopFirst, 1}, {kLoopLast, 4}, {kHoldAfter, 3}});
  auto controls64 =
      function_controls<double>({{1, 1, 2}, {0, 0.5}, {2, -1, -3}, {0, 0}, {3, 0.25}, {1, 0}},
                                {{kLoopMode, 2}, {kLoopFirst, 1}, {kLoopLast, 4}, {kHoldAfter, 3}});
  FunctionEngine narrow = function_engine_new(48000.0, FunctionMode::Gated, 6, controls32);
  FunctionEngine narrow_copy = function_engine_new(48000.0, FunctionMode::Gated, 6, controls32);
  NativeFunctionEngine wide =
      native_function_engine_new(48000.0, FunctionMode::Gated, 6, controls64);
  NativeFunctionEngine wide_copy =
      native_function_engine_new(48000.0, FunctionMode::Gated, 6, controls64);
  float in32[5] = {1, 0, 0, 0, 0};
  float out32[9];
  double in64[5] = {1, 0, 0, 0, 0};
  double out64[9];
  // Engines and control vectors are built before the scope opens. The gate is high for 4000
  // samples and low for the last 1000, so the release path runs inside the scope as well as the
  // launch, the copies and the resets.
  veltrane::test::RealTimeScope real_time;
  function_generator_start_note(narrow, controls32);
  function_generator_start_note(wide, controls64);
  for (int i = 0; i < 5000; ++i) {
    // Live edits: writing to existing elements does not allocate, and the steps that follow
    // receive the changed duration and multiplier.
    if (i == 2000) {
      controls32[segment_control(2, 0)] = 4;
      controls64[segment_control(2, 0)] = 4;
      controls32[kMultiplier] = 0.5f;
      controls64[kMultiplier] = 0.5;
    }
    in32[0] = i < 4000 ? 1.0f : 0.0f;
    in64[0] = i < 4000 ? 1.0 : 0.0;
    function_generator_step(narrow, in32, controls32, out32);
    native_function_generator_step(wide, in64, controls64, out64);
  }
  copy_function_engine(narrow_copy, narrow);
  copy_function_engine(wide_copy, wide);
  function_generator_reset(narrow, controls32);
  function_generator_reset(wide, controls64);
}

}  // namespace
}  // namespace veltrane::synth
