/*
 * Tests the chorus unit on its own at 48000 Hz, from raw values through the sanitized settings to
 * the sound. New values reach a running unit through chorus_update: mix and depth glide over the
 * following frames, while the voice count and the base delay apply at once. A reset puts gliding
 * values on their targets and empties the line. The tests look into the left and right halves of
 * the unit, so they depend on its fields as well as on its output.
 */
#include "core/fx/units/delay/chorus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/fx/plans/unit_plans.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using ChorusValues = std::array<double, kChorusValueCount>;

// The history length and the unit must be given the same rate, since the delays in milliseconds
// are turned into frames of that line.
ChorusUnit make_chorus(const ChorusValues& values) {
  return chorus_build(chorus_history_frames(48000), 48000, values);
}

TEST(Chorus, OneVoiceWithoutDepthIsAPureDelay) {
  // voices, rate, depth, spread, mix, base ms, excursion ms
  ChorusUnit unit = make_chorus({1, 0.8, 0, 0.7, 1, 10, 6});
  for (int n = 0; n < 1000; ++n) {
    const auto out = chorus_process(unit, n == 0 ? 1.0f : 0.0f, n == 0 ? -1.0f : 0.0f);
    ASSERT_EQ(out[0], n == 480 ? 1.0f : 0.0f) << n;
    ASSERT_EQ(out[1], n == 480 ? -1.0f : 0.0f) << n;
  }
}

TEST(Chorus, SettingsAreSanitized) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN falls back to a default, 0.8 Hz for the rate and 0.35 for the mix. Other values go to the
  // nearest limit: 0 voices to 1, depth 3 to 1, base delay 0.5 to 1 ms and excursion 40 to 12 ms.
  const ChorusSettings s = sanitize_chorus_settings({0, nan, 3, -1, nan, 0.5f, 40});
  EXPECT_EQ(s.voices, 1u);
  EXPECT_EQ(s.lfo_rate_hz, 0.8f);
  EXPECT_EQ(s.depth, 1.0f);
  EXPECT_EQ(s.spread, 0.0f);
  EXPECT_EQ(s.mix, 0.35f);
  EXPECT_EQ(s.base_delay_ms, 1.0f);
  EXPECT_EQ(s.max_depth_ms, 12.0f);
  EXPECT_EQ(sanitize_chorus_settings({9}).voices, 4u);
  // Voices from a value: fractions dropped, NaN and negatives give 1.
  EXPECT_EQ(make_chorus({3.9, 0.8, 0.5, 0.7, 0.35, 14, 6}).left.settings.voices, 3u);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(make_chorus({std::nan(""), 0.8, 0.5, 0.7, 0.35, 14, 6}).left.settings.voices, 1u);
}

TEST(Chorus, MixAndDepthGlideAndResetMakesThemJump) {
  ChorusUnit unit = make_chorus({3, 0.8, 0.5, 0.7, 0.35, 14, 6});
  ChorusValues values{3, 0.8, 1, 0.7, 1, 14, 6};
  chorus_update(unit, values);
  chorus_process(unit, 0.1f, 0.1f);
  EXPECT_GT(unit.left.mix, 0.35f);
  EXPECT_LT(unit.left.mix, 0.4f);
  // After 15 ms the mix has run for one time constant and is near 1 - 0.65 / e, about 0.76. The
  // depth is slower, with 25 ms, and is near 0.73.
  for (int n = 0; n < 720; ++n) chorus_process(unit, 0.1f, 0.1f);  // 15 ms
  EXPECT_NEAR(unit.left.mix, 1 - 0.65 * std::exp(-1.0), 0.01);
  EXPECT_NEAR(unit.left.depth, 1 - 0.5 * std::exp(-0.6), 0.01);
  // Instant values apply at once; an unchanged set does nothing.
  values[0] = 2;
  values[5] = 20;
  chorus_update(unit, values);
  EXPECT_EQ(unit.right.settings.voices, 2u);
  EXPECT_EQ(unit.right.settings.base_delay_ms, 20.0f);
  // The setting is changed behind the unit's back. If the next update applied the same values
  // again, it would put the 2 back.
  unit.left.settings.voices = 4;
  chorus_update(unit, values);
  EXPECT_EQ(unit.left.settings.voices, 4u);
  chorus_reset(unit);
  EXPECT_EQ(unit.left.mix, 1.0f);
  EXPECT_EQ(unit.left.depth, 1.0f);
  EXPECT_EQ(unit.left.phase, 0.0f);
  EXPECT_TRUE(chorus_is_silent(unit));
}

TEST(Chorus, LongestVoiceIsHeldAtTheLineEnd) {
  // The longest delay is 30 + 12 = 42 ms, or 2016 frames. The 3000 zero frames further down are
  // more than that, so the line must be silent by then.
  ChorusUnit unit = make_chorus({4, 16, 1, 0, 1, 30, 12});
  for (int n = 0; n < 20000; ++n) {
    const auto out = chorus_process(unit, static_cast<float>(std::sin(n * 0.01)), 0.0f);
    ASSERT_TRUE(std::isfinite(out[0]));
  }
  EXPECT_FALSE(chorus_is_silent(unit));
  for (int n = 0; n < 3000; ++n) chorus_process(unit, 0, 0);
  EXPECT_TRUE(chorus_is_silent(unit));
}

TEST(Chorus, AudioThreadOperationsDoNotAllocate) {
  ChorusUnit unit = make_chorus({3, 0.8, 0.5, 0.7, 0.35, 14, 6});
  // All seven values differ from those the unit was built with, so the update inside the scope has
  // to handle each of them.
  const ChorusValues changed{4, 2, 0.3, 0.1, 0.8, 20, 3};
  test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) chorus_process(unit, 0.5f, -0.5f);
  chorus_update(unit, changed);
  chorus_process(unit, 0.5f, -0.5f);
  chorus_reset(unit);
  (void)chorus_is_silent(unit);
}

}  // namespace
}  // namespace veltrane::fx
