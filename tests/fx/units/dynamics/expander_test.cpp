// The expander unit: hold counting its lookahead, ratio 1, listening to the
// delayed sidechain, and a reset that clears the lookahead.
#include "core/fx/units/dynamics/expander.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace veltrane::fx {
namespace {

constexpr double kExpanderRate = 48000.0;

// threshold, ratio, knee, range, hysteresis, attack, hold, release, peak
// decay, blend, detector, low cut, high cut, link, listen, mix.
using ExpanderValues = std::array<double, kExpanderValueCount>;

ExpanderValues expander_defaults() {
  return {-40, 3, 6, 30, 4, 0.8, 25, 90, 12, 0.25, 10, 80, 0, 1, 0, 1};
}

float expander_test_signal(int n) {
  // Quiet enough to be expanded: about -50 dBFS.
  return static_cast<float>(0.003 * std::sin(n * 0.05));
}

TEST(ExpanderUnit, HoldCountsTheLookaheadFrames) {
  const struct {
    LookaheadLength length;
    std::uint64_t frames;
  } cases[] = {{LookaheadLength::Off, 0},
               {LookaheadLength::Short, 96},
               {LookaheadLength::Medium, 240},
               {LookaheadLength::Long, 480}};
  for (const auto& c : cases) {
    Expander unit = expander_new(kExpanderRate, c.length, expander_defaults());
    EXPECT_EQ(unit.gate.hold_frames, 1200 + c.frames);
    EXPECT_EQ(unit.lookahead.buffer.size(), c.frames * 4);
    ExpanderValues values = expander_defaults();
    values[6] = 10;
    expander_update(unit, values);
    EXPECT_EQ(unit.gate.hold_frames, 480 + c.frames);
  }
}

TEST(ExpanderUnit, RatioOneAttenuatesNothing) {
  ExpanderValues values = expander_defaults();
  values[1] = 1;
  Expander unit = expander_new(kExpanderRate, LookaheadLength::Off, values);
  for (int n = 0; n < 9600; ++n) {
    const float x = expander_test_signal(n);
    const std::array<float, 2> y = expander_process(unit, x, -x);
    ASSERT_EQ(y[0], x) << n;
    ASSERT_EQ(y[1], -x) << n;
  }
  // With ratio 3 the same signal is expanded.
  Expander expanding = expander_new(kExpanderRate, LookaheadLength::Off, expander_defaults());
  for (int n = 0; n < 9600; ++n) expander_process(expanding, 1, 1);
  float y = 0;
  for (int n = 0; n < 48000; ++n) y = expander_process(expanding, 0.001f, 0.001f)[0];
  EXPECT_LT(y, 0.001f * 0.1f);
}

TEST(ExpanderUnit, ListenWithMixZeroGivesTheDelayedSidechain) {
  ExpanderValues values = expander_defaults();
  values[14] = 0.5;  // a boolean: on from 0.5 - 2^-26
  values[15] = 0;
  Expander unit = expander_new(kExpanderRate, LookaheadLength::Short, values);
  Expander reference = expander_new(kExpanderRate, LookaheadLength::Off, values);
  std::vector<std::array<float, 2>> side;
  for (int n = 0; n < 2000; ++n) {
    const float x = static_cast<float>(0.5 * std::sin(n * 0.003) + 0.2 * std::sin(n * 0.4));
    side.push_back(expander_process(reference, x, 0.5f * x));
    const std::array<float, 2> y = expander_process(unit, x, 0.5f * x);
    if (n < 96) {
      ASSERT_EQ(y[0], 0.0f) << n;
    } else {
      ASSERT_EQ(y, side[n - 96]) << n;
    }
  }
  // The 80 Hz low cut made the sidechain differ from the input.
  EXPECT_NE(side[1000][0],
            static_cast<float>(0.5 * std::sin(1000 * 0.003) + 0.2 * std::sin(1000 * 0.4)));
}

TEST(ExpanderUnit, ResetClearsTheLookaheadAndGates) {
  Expander unit = expander_new(kExpanderRate, LookaheadLength::Medium, expander_defaults());
  for (int n = 0; n < 100; ++n) expander_process(unit, 0.5f, 0.5f);
  EXPECT_FALSE(expander_is_silent(unit));
  expander_reset(unit);
  EXPECT_TRUE(expander_is_silent(unit));
  EXPECT_EQ(unit.lookahead.position, 0u);
  EXPECT_FALSE(unit.linked_gate.open);
  EXPECT_EQ(unit.linked_gate.smoothed_db, 0.0);
}

}  // namespace
}  // namespace veltrane::fx
