/*
 * Drives the echo unit one frame at a time and checks it against exact frame numbers, exact
 * samples and the unit's own fields. Settings travel as a flat array: EchoValues names them,
 * array() puts them in slot order, and make_echo or a later echo_update hands them over. Delays
 * are measured by sending one impulse and finding the first non-zero output frame. State stays in
 * the unit between frames, so the order of frames, updates and resets inside a test matters.
 */
#include "core/fx/units/delay/echo.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/fx/plans/unit_plans.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

constexpr double kRate = 48000;

// The defaults give a bare delay: full wet, no feedback and both cuts at 0. They are not the
// unit's own fallbacks, which the non-finite test checks.
struct EchoValues {
  double delay_ms = 10;
  double feedback = 0;
  double mix = 1;
  double damping_hz = 4500;
  double slew_ms = 0;
  double ping_pong = 0;
  double offset_ms = 0;
  double low_cut_hz = 0;
  double high_cut_hz = 0;
  double width = 1;

  std::array<double, kEchoValueCount> array() const {
    // Tests also write slots by number (0 delay, 4 slew, 5 ping-pong, 6 offset, 9 width), so a
    // change of this order must reach them too.
    return {delay_ms,  feedback,  mix,        damping_hz,  slew_ms,
            ping_pong, offset_ms, low_cut_hz, high_cut_hz, width};
  }
};

// The default maximum of 1000 ms gives lines of 48004 frames at 48 kHz.
EchoUnit make_echo(const EchoValues& values, float maximum_ms = 1000) {
  const auto all = values.array();
  return echo_build(echo_history_frames(maximum_ms, kRate), kRate, all);
}

struct Output {
  std::vector<float> left;
  std::vector<float> right;
};

// An impulse of the given channels at frame 0, then silence.
Output run_impulse(EchoUnit& unit, int frames, float left = 1, float right = 1) {
  Output out;
  for (int n = 0; n < frames; ++n) {
    const auto frame = echo_process_frame(unit, n == 0 ? left : 0.0f, n == 0 ? right : 0.0f);
    out.left.push_back(frame[0]);
    out.right.push_back(frame[1]);
  }
  return out;
}

int first_non_zero(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Compares with exact zero, so even a tiny rounding residue ahead of the impulse counts as the
    // arrival.
    if (samples[i] != 0) return static_cast<int>(i);
  }
  return -1;
}

TEST(Echo, LinesAreSizedFromTheCapacity) {
  // 5000 ms at 48 frames per ms is 240000, plus 4 spare frames. The bytes are 240004 * 8, one
  // float for either channel.
  EXPECT_EQ(echo_history_frames(5000, 48000), 240004u);
  EXPECT_EQ(echo_history_storage_bytes(5000, 48000), 1920032u);
  // 1 ms at 8 kHz would come to 8 + 4 = 12 frames, but very short lines still get 16.
  EXPECT_EQ(echo_history_frames(1, 8000), 16u);
}

TEST(Echo, ImpulseTiming) {
  struct Case {
    const char* name;
    EchoValues values;
    int left_at;
    int right_at;
  };
  // At 48 frames per ms, 10 ms is frame 480. A positive offset delays the right side and a
  // negative one the left: -5 ms puts the left at 480 + 240 = 720.
  const Case cases[] = {
      {"10 ms", {.delay_ms = 10}, 480, 480},
      {"0 ms reads one frame", {.delay_ms = 0}, 1, 1},
      {"right 10 ms later", {.delay_ms = 10, .offset_ms = 10}, 480, 960},
      {"left 5 ms later", {.delay_ms = 10, .offset_ms = -5}, 720, 480},
      {"beyond the line: L - 2", {.delay_ms = 5000}, 48004 - 2, 48004 - 2},
  };
  for (const Case& c : cases) {
    EchoUnit unit = make_echo(c.values);
    // 50000 frames reach past the longest expected arrival, 48002, so indexing the output there
    // stays in range.
    const Output out = run_impulse(unit, 50000);
    EXPECT_EQ(first_non_zero(out.left), c.left_at) << c.name;
    EXPECT_EQ(first_non_zero(out.right), c.right_at) << c.name;
    EXPECT_FLOAT_EQ(out.left[c.left_at], 1.0f) << c.name;
    EXPECT_FLOAT_EQ(out.right[c.right_at], 1.0f) << c.name;
  }
}

TEST(Echo, PingPongSendsALeftRepeatRight) {
  EchoUnit unit = make_echo({.delay_ms = 10, .feedback = 0.5, .ping_pong = 1});
  // The left impulse leaves the left line at 480, crosses to the right line and sounds at 960,
  // then returns to the left at 1440.
  const Output out = run_impulse(unit, 1500, 1.0f, 0.0f);
  // The left line held only the impulse until the right repeat feeds it.
  for (int n = 0; n < 1440; ++n) {
    if (n != 480) {
      EXPECT_EQ(out.left[n], 0.0f) << n;
    }
  }
  EXPECT_EQ(out.left[480], 1.0f);
  EXPECT_EQ(first_non_zero(out.right), 960);
  // Damping lowers the 0.5 repeat: its factor at 4500 Hz is about 0.445, so the first repeated
  // sample is near 0.22.
  EXPECT_GT(out.right[960], 0.2f);
  EXPECT_NE(out.left[1440], 0.0f);

  EchoUnit plain = make_echo({.delay_ms = 10, .feedback = 0.5});
  const Output straight = run_impulse(plain, 1500, 1.0f, 0.0f);
  EXPECT_EQ(first_non_zero(straight.right), -1);
  EXPECT_NE(straight.left[960], 0.0f);
}

TEST(Echo, DelayChangeMovesAtMostHalfAFramePerFrame) {
  EchoUnit unit = make_echo({.delay_ms = 100, .slew_ms = 80});
  echo_process_frame(unit, 0, 0);
  EXPECT_EQ(unit.delay, 4800);
  auto values = EchoValues{.delay_ms = 200, .slew_ms = 80}.array();
  echo_update(unit, values);
  double previous = unit.delay;
  echo_process_frame(unit, 0, 0);
  // The remaining 4800 frames times the 80 ms factor, about 1 / 3840, would be a step of 1.25, so
  // the limit of 0.5 applies.
  EXPECT_EQ(unit.delay - previous, 0.5);
  bool exponential = false;
  // The limit holds until 1920 frames remain, about 5760 frames in. The exponential part then
  // needs some 82000 more to come within 1e-6, so 100000 is enough.
  for (int n = 0; n < 100000; ++n) {
    previous = unit.delay;
    echo_process_frame(unit, 0, 0);
    const double step = unit.delay - previous;
    ASSERT_LE(step, 0.5);
    ASSERT_GE(step, 0.0);
    if (step > 0 && step < 0.5) exponential = true;
  }
  EXPECT_TRUE(exponential);
  EXPECT_NEAR(unit.delay, 9600, 1e-6);

  // No time constant: one frame.
  values[4] = 0;
  echo_update(unit, values);
  values[0] = 50;
  echo_update(unit, values);
  echo_process_frame(unit, 0, 0);
  EXPECT_EQ(unit.delay, 2400);
}

TEST(Echo, OffsetGlidesAQuarterFramePerFrame) {
  EchoUnit unit = make_echo({.delay_ms = 10});
  echo_process_frame(unit, 0, 0);
  // The slew time is 0 here, yet the offset still glides: its limit of a quarter frame does not
  // depend on that setting.
  auto values = EchoValues{.delay_ms = 10, .offset_ms = 10}.array();
  echo_update(unit, values);
  echo_process_frame(unit, 0, 0);
  EXPECT_EQ(unit.offset, 0.25);
  EXPECT_EQ(unit.offset_target, 480);
}

TEST(Echo, MixZeroPassesTheInputWhileTheLinesFill) {
  EchoUnit unit = make_echo({.delay_ms = 1, .feedback = 0.9, .mix = 0});
  for (int n = 0; n < 500; ++n) {
    const float left = static_cast<float>(std::sin(n * 0.1)) * 0.7f;
    // Cycles through 0, 1e-40 and 2e-40. The last two are subnormal, so flushing them to zero on
    // the dry path would fail the comparison.
    const float right = 1e-40f * static_cast<float>(n % 3);
    const auto out = echo_process_frame(unit, left, right);
    ASSERT_EQ(out[0], left) << n;
    ASSERT_EQ(out[1], right) << n;
  }
  // Shows that the lines were being fed although the mix hid them.
  EXPECT_NE(unit.left.non_zero, 0u);
}

TEST(Echo, NonFiniteValuesFallBackToDefaults) {
  const double nan = std::nan("");
  EchoUnit unit = make_echo({.delay_ms = nan,
                             .feedback = nan,
                             .mix = nan,
                             .damping_hz = nan,
                             .slew_ms = nan,
                             .offset_ms = nan,
                             .width = nan});
  // 350 ms fits the 1000 ms lines, so the fallback is seen without being shortened.
  EXPECT_EQ(unit.delay_target, 350 * 48);
  EXPECT_EQ(unit.feedback, 0.35);
  EXPECT_EQ(unit.mix, 0.25);
  EXPECT_DOUBLE_EQ(unit.damping_factor, 1 - std::exp(-2 * M_PI * 4500 / kRate));
  EXPECT_DOUBLE_EQ(unit.delay_factor, 1 - std::exp(-1 / (0.08 * kRate)));
  EXPECT_EQ(unit.offset, 0);
  EXPECT_EQ(unit.wet.width, 1);
}

TEST(Echo, ReportsSilenceOnlyOnceTheTailIsExactlyZero) {
  // The default damping (factor below one half) once left its state at the
  // smallest subnormal for good.
  EchoUnit unit = make_echo({.delay_ms = 1, .feedback = 0.45, .high_cut_hz = 3000});
  EXPECT_TRUE(echo_is_silent(unit));
  echo_process_frame(unit, 1, -1);
  EXPECT_FALSE(echo_is_silent(unit));
  int frames = 0;
  // The frame cap turns a tail that never ends into a failed assertion instead of a hang.
  while (!echo_is_silent(unit) && frames < 10000000) {
    echo_process_frame(unit, 0, 0);
    ++frames;
  }
  ASSERT_TRUE(echo_is_silent(unit));
  EXPECT_EQ(unit.damping_left, 0.0);
  EXPECT_EQ(unit.wet.filters.high_cut.state_left, 0.0);
  // The tail must outlast 100 passes of the 48-frame delay, so cutting it off early fails as well.
  EXPECT_GT(frames, 48 * 100);
  EXPECT_EQ(unit.left.non_zero, 0u);

  // Reset empties everything and returns to not running.
  for (int n = 0; n < 100; ++n) echo_process_frame(unit, 0.5f, 0.25f);
  echo_reset(unit);
  EXPECT_TRUE(echo_is_silent(unit));
  EXPECT_FALSE(unit.running);
  EXPECT_EQ(unit.left.write_index, 0u);
  // 49 frames cover 0 to 48, just enough for the 1 ms arrival to show that nothing older is left.
  const Output out = run_impulse(unit, 49);
  EXPECT_EQ(first_non_zero(out.left), 48);
}

// Above one half, a feedback product of the smallest binary32 subnormal
// rounds back to itself: the tail ends only because lines take no subnormals.
TEST(Echo, StrongFeedbackTailsStillEndInSilence) {
  for (const double feedback : {0.51, 0.75, 0.98}) {
    EchoUnit unit = make_echo({.delay_ms = 1, .feedback = feedback, .damping_hz = 20000});
    echo_process_frame(unit, 1, -1);
    int frames = 0;
    while (!echo_is_silent(unit) && frames < 20000000) {
      echo_process_frame(unit, 0, 0);
      ++frames;
    }
    EXPECT_TRUE(echo_is_silent(unit)) << feedback;
    // Distances 1 to 59 span more than one 48-frame pass, so a subnormal still circulating would
    // be met.
    for (std::uint64_t d = 1; d < 60; ++d) {
      const float sample = history_at(unit.left, d);
      ASSERT_NE(std::fpclassify(sample), FP_SUBNORMAL) << feedback;
    }
  }
}

TEST(Echo, UpdateActsOnlyOnChangedGroups) {
  EchoUnit unit = make_echo({.delay_ms = 10, .offset_ms = 0});
  for (int n = 0; n < 10; ++n) echo_process_frame(unit, 0.1f, 0.1f);
  // Moved by hand: an unchanged value must not pull it back.
  unit.offset_target = 7;
  auto values = EchoValues{.delay_ms = 10}.array();
  echo_update(unit, values);
  EXPECT_EQ(unit.offset_target, 7);
  // Only the offset slot differs from the last update, so its target is now recomputed to 48
  // frames.
  values[6] = 1;  // offset 1 ms
  echo_update(unit, values);
  EXPECT_EQ(unit.offset_target, 48);
  values[9] = 0.5;  // width glides once running
  echo_update(unit, values);
  EXPECT_EQ(unit.wet.width_target, 0.5);
  // No frame has run since the update, so the width itself has not moved yet.
  EXPECT_EQ(unit.wet.width, 1);
  values[5] = 1;
  echo_update(unit, values);
  EXPECT_TRUE(unit.ping_pong);
}

TEST(Echo, AudioThreadOperationsDoNotAllocate) {
  EchoUnit unit = make_echo({.delay_ms = 20, .feedback = 0.5, .low_cut_hz = 100});
  auto values = EchoValues{.delay_ms = 30, .feedback = 0.6, .offset_ms = 3}.array();
  // Opened after the unit and the value array exist, so building the lines stays outside the
  // checked section.
  test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) echo_process_frame(unit, 0.5f, -0.5f);
  echo_update(unit, values);
  echo_process_frame(unit, 0.5f, -0.5f);
  echo_reset(unit);
  (void)echo_is_silent(unit);
}

}  // namespace
}  // namespace veltrane::fx
