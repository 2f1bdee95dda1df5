/*
 * Drives a follower that moves its value towards a target once per sample, with separate settings
 * for rising and falling. In linear mode the settings are units per second, in exponential mode
 * they are times in milliseconds. A follower is made from sanitised settings, stepped one sample
 * at a time, and can be retuned in place. Results are compared with exact values or with a
 * recurrence run in long double.
 */
#include "core/synth/performance/rise_fall_follower.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

constexpr float kRiseFallFollowerNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RiseFallFollowerTest, SettingsAndRateAreSanitised) {
  struct Case {
    const char* name;
    float rate;
    SlewMode mode;
    float rise;
    float fall;
    float reset;
    double expected_rate;
    float expected_rise;
    float expected_fall;
    float expected_reset;
  };
  // NaN selects a default that depends on the mode, 24 and 36 for linear but 120 and 250 for
  // exponential, while finite values are clamped. In the linear clamps row a rise of -1 becomes 0
  // and a fall of 2e9 becomes 1e9.
  const Case cases[] = {
      {"linear defaults", kRiseFallFollowerNaN, SlewMode::Linear, kRiseFallFollowerNaN,
       kRiseFallFollowerNaN, kRiseFallFollowerNaN, 48000, 24, 36, 0},
      {"linear clamps", 2e6f, SlewMode::Linear, -1, 2e9f, 2e6f, 1536000, 0, 1e9f, 1e6f},
      {"exponential defaults", 0.5f, SlewMode::Exponential, kRiseFallFollowerNaN,
       kRiseFallFollowerNaN, -2e6f, 1, 120, 250, -1e6f},
      {"exponential clamps", 48000, SlewMode::Exponential, 0.001f, 70000, 3, 48000, 0.01f, 60000,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RiseFallFollower f = rise_fall_follower_new(c.rate, c.mode, c.rise, c.fall, c.reset);
    EXPECT_EQ(f.rate, c.expected_rate);
    EXPECT_EQ(f.rise, c.expected_rise);
    EXPECT_EQ(f.fall, c.expected_fall);
    EXPECT_EQ(f.reset_value, c.expected_reset);
    EXPECT_EQ(f.value, static_cast<double>(c.expected_reset));
  }
}

TEST(RiseFallFollowerTest, LinearRiseLandsExactlyAfterItsSumOfSteps) {
  // 24 per second at 48000 Hz: 0.0005 per sample, 2000 samples from 0 to 1.
  RiseFallFollower f = rise_fall_follower_new(48000.0f, SlewMode::Linear, 24.0f, 36.0f, 0.0f);
  // These 1999 steps end one step of 0.0005 short of 1, so the target may not be reached inside
  // the loop.
  for (int n = 1; n < 2000; ++n) {
    const FollowerStep step = rise_fall_follower_next(f, 1.0, false, false, false);
    ASSERT_LT(step.value, 1.0) << n;
    ASSERT_GT(step.delta, 0.0) << n;
    ASSERT_NEAR(step.value, n * 0.0005L, 1e-15) << n;
  }
  const FollowerStep last = rise_fall_follower_next(f, 1.0, false, false, false);
  EXPECT_EQ(last.value, 1.0);
  EXPECT_EQ(rise_fall_follower_next(f, 1.0, false, false, false).delta, 0.0);
  // Falling uses the fall rate: 36 per second.
  const FollowerStep down = rise_fall_follower_next(f, 0.0, false, false, false);
  EXPECT_NEAR(down.delta, -36.0L / 48000.0L, 1e-15);
}

TEST(RiseFallFollowerTest, ExponentialStepsCoverTheirShareOfTheDistance) {
  RiseFallFollower f =
      rise_fall_follower_new(48000.0f, SlewMode::Exponential, 120.0f, 250.0f, 0.0f);
  // A rise of 120 ms at 48000 Hz is 5760 samples, so each step covers 1 - exp(-1/5760), about
  // 0.000174, of the distance still left.
  const long double share = 1.0L - std::exp(-1000.0L / (120.0L * 48000.0L));
  long double expected = 0.0L;
  for (int n = 0; n < 1000; ++n) {
    expected += share * (1.0L - expected);
    rise_fall_follower_next(f, 1.0, false, false, false);
  }
  EXPECT_NEAR(f.value, static_cast<double>(expected), 1e-13);
}

// The three flags after the target are reset, hold and bypass, in that order. The calls share one
// follower, so each expectation depends on the value left by the call before it.
TEST(RiseFallFollowerTest, BypassHoldAndResetInputs) {
  RiseFallFollower f = rise_fall_follower_new(48000.0f, SlewMode::Linear, 24.0f, 36.0f, 0.5f);
  // Bypass takes the target even while holding.
  EXPECT_EQ(rise_fall_follower_next(f, 3.0, false, true, true).value, 3.0);
  // Hold keeps the value.
  EXPECT_EQ(rise_fall_follower_next(f, -3.0, false, true, false).value, 3.0);
  // A rising reset edge publishes the reset value without advancing...
  const FollowerStep reset = rise_fall_follower_next(f, 10.0, true, false, false);
  EXPECT_EQ(reset.value, 0.5);
  // The delta is measured from the last published value, 3.0, so the jump to 0.5 reports -2.5.
  EXPECT_EQ(reset.delta, 0.5 - 3.0);
  // ...and a reset held high moves on as usual.
  EXPECT_GT(rise_fall_follower_next(f, 10.0, true, false, false).value, 0.5);
  // Targets are limited and a non-finite one counts as 0.
  EXPECT_EQ(rise_fall_follower_next(f, 5e6, false, false, true).value, 1e6);
  EXPECT_EQ(rise_fall_follower_next(f, std::nan(""), false, false, true).value, 0.0);
  // A zero rate never moves.
  RiseFallFollower still = rise_fall_follower_new(48000.0f, SlewMode::Linear, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(rise_fall_follower_next(still, 1.0, false, false, false).value, 0.0);
}

TEST(RiseFallFollowerTest, RetuneRecomputesWhatChanged) {
  RiseFallFollower f = rise_fall_follower_new(48000.0f, SlewMode::Linear, 24.0f, 36.0f, 0.0f);
  // A planted coefficient survives a retune that leaves its setting alone.
  f.fall_coefficient = 123.0;
  rise_fall_follower_retune(f, SlewMode::Linear, 48.0f, 36.0f, 0.0f);
  EXPECT_EQ(f.rise_coefficient, 48.0 / 48000.0);
  EXPECT_EQ(f.fall_coefficient, 123.0);
  f.compensation = 1e-20;
  // The fall setting is still 36, but the new mode reads it as milliseconds, so both coefficients
  // must change and the planted compensation must be cleared.
  rise_fall_follower_retune(f, SlewMode::Exponential, 48.0f, 36.0f, 0.0f);
  EXPECT_EQ(f.compensation, 0.0);
  // For a small x, -expm1(-x) keeps digits that 1 - exp(-x) loses to cancellation, which matters
  // because the comparison is exact.
  EXPECT_EQ(f.rise_coefficient, -std::expm1(-1000.0 / (48.0 * 48000.0)));
  EXPECT_EQ(f.fall_coefficient, -std::expm1(-1000.0 / (36.0 * 48000.0)));
}

}  // namespace
}  // namespace veltrane::synth
