/*
 * Checks small numeric kernels against worked values: a smoother that moves its current value a
 * fixed share of the way to its target at each step, a delay length in frames taken from beats or
 * milliseconds, and the three frequencies of a phaser sweep.
 */
#include "core/fx/kernels/unit_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace veltrane::fx {
namespace {

TEST(OnePoleSmoother, Step) {
  const double big = std::numeric_limits<double>::max();
  const struct {
    OnePoleSmoother start;
    double value;
  } cases[] = {
      {{0.0, 1.0, 0.25}, 0.25},
      {{0.25, 1.0, 0.25}, 0.4375},
      {{3.0, -5.0, 1.0}, -5.0},  // coefficient 1 jumps
      {{2.0, 2.0, 0.1}, 2.0},
      // The difference overflows: the weighted sum keeps the value finite.
      {{-big, big, 0.5}, 0.0},
      {{-big, big, 0.25}, big * 0.25 + 0.75 * -big},
  };
  for (const auto& c : cases) {
    OnePoleSmoother smoother = c.start;
    // The step returns the value it has just stored: from 0.25 towards 1 with coefficient 0.25
    // that is 0.25 + 0.25 x 0.75 = 0.4375.
    EXPECT_EQ(one_pole_smoother_step(smoother), c.value)
        << c.start.current << " -> " << c.start.target;
    EXPECT_EQ(smoother.current, c.value);
    EXPECT_EQ(smoother.target, c.start.target);
  }
}

TEST(OnePoleSmoother, GroupStepsEachOnceInOrder) {
  std::array<OnePoleSmoother, 5> group = {{
      {0.0, 1.0, 0.5},
      {1.0, 0.0, 0.25},
      {4.0, 8.0, 1.0},
      {-2.0, 2.0, 0.75},
      {0.0, 0.0, 0.5},
  }};
  EXPECT_EQ(step_smoother_group(group), (std::array<double, 5>{0.5, 0.75, 8.0, 1.0, 0.0}));
  // The group is advanced in place, so this call goes on from the last one: the second smoother
  // falls from 1 to 0.75 to 0.5625.
  EXPECT_EQ(step_smoother_group(group), (std::array<double, 5>{0.75, 0.5625, 8.0, 1.75, 0.0}));
  EXPECT_EQ(group[3].current, 1.75);
}

TEST(TempoDelay, Frames) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double free_ms, beats, tempo, rate, frames;
  } cases[] = {
      {0, 2, 120, 48000, 48000},    // 1000 ms
      {0, 0.001, 120, 48000, 48},   // 0.5 ms, at least 1
      {350, 0, 120, 48000, 16800},  // free delay
      {0, 8, 60, 48000, 96000},     // 8000 ms, at most 2000
      {0, 1, 0, 44100, 88200},      // no tempo: the longest
      {0, -1, 120, 48000, 48},      // negative: the shortest
      {0, 0.5, 120, 96000, 24000},  // 250 ms
      {5, 0, 120, inf, inf},        // the rate is not the kernel's to check
  };
  for (const auto& c : cases) {
    // With beats at 0 the free time is used. Otherwise a beat lasts 60000 / tempo ms, and the time
    // is held to 1..2000 ms before the rate turns it into frames.
    EXPECT_EQ(tempo_delay_frames(c.free_ms, c.beats, c.tempo, c.rate), c.frames)
        << c.free_ms << " ms, " << c.beats << " beats at " << c.tempo << " bpm, " << c.rate;
  }
}

TEST(PhaserSweep, PointsAtTheEndsAndCentre) {
  const struct {
    PhaserSweep sweep;
    std::array<double, 3> points;
  } cases[] = {
      {{1000, 0.4, 0, 48000}, {500, 1000, 2000}},
      {{1000, 0.4, 12, 48000}, {1000, 2000, 4000}},
      {{1000, 0.4, -12, 48000}, {250, 500, 1000}},
      {{1000, 0, 0, 48000}, {1000, 1000, 1000}},
      // Full depth spans 2.5 octaves each way, kept within 25 Hz .. 0.45 x rate.
      {{6000, 1, 0, 48000}, {6000 / std::sqrt(32.0), 6000, 21600}},
      {{80, 1, 0, 48000}, {25, 80, 80 * std::sqrt(32.0)}},
      {{6000, 0, 0, 8000}, {3600, 3600, 3600}},
  };
  // Depth 0.4 spans 0.4 x 2.5 = 1 octave each way, so 1000 Hz gives 500 and 2000. The limits bind
  // the centre too: at a rate of 8000 the top is 3600, below the 6000 asked for.
  for (const auto& c : cases) {
    const std::array<double, 3> points = phaser_sweep_points(c.sweep);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(points[i], c.points[i])
          << c.sweep.centre_hz << " Hz depth " << c.sweep.depth << " offset "
          << c.sweep.offset_semitones << " at " << c.sweep.sample_rate << ", point " << i;
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
