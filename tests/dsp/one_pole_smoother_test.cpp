/*
 * Checks a smoother that moves a value towards its target by a fixed share of the remaining
 * distance per frame. A smoother is made from a start value, a time and a rate; tests then set the
 * target and either step frame by frame or jump many frames at once, and the two ways must agree.
 */
#include "core/dsp/one_pole_smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::dsp {
namespace {

constexpr double kSmootherNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmootherInf = std::numeric_limits<double>::infinity();

TEST(OnePoleSmootherNew, Coefficients) {
  struct Case {
    double ms;
    double rate;
    double expected;
  };
  // 10 ms at 48000 is 480 frames, so the coefficient is 1 − e^(−1/480). Zero, negative or NaN
  // times give 1, which means an immediate jump.
  const Case cases[] = {
      {10, 48000, 1 - std::exp(-1.0 / 480)},
      {0, 48000, 1},
      {-3, 48000, 1},
      {kSmootherNaN, 48000, 1},
      {10, kSmootherInf, 1},
      {1e-30, 48000, 1},              // below one rounding unit of frames
      {1000, 0, 1 - std::exp(-1.0)},  // the rate counts as at least 1
  };
  for (const Case& c : cases) {
    const OnePoleSmoother s = one_pole_smoother_new(0.25, c.ms, c.rate);
    EXPECT_NEAR(s.coefficient, c.expected, 1e-15) << c.ms << " ms at " << c.rate;
    EXPECT_EQ(s.current, 0.25);
    EXPECT_EQ(s.target, 0.25);
  }
  // A NaN start value is replaced by 0, so it cannot stay in the state.
  EXPECT_EQ(one_pole_smoother_new(kSmootherNaN, 10, 48000).current, 0.0);
}

TEST(OnePoleSmootherStep, TenMillisecondsReachOneMinusOneOverE) {
  OnePoleSmoother s = one_pole_smoother_new(0, 10, 48000);
  s.target = 1;
  for (int i = 0; i < 480; ++i) one_pole_smoother_step(s);
  // Each step leaves e^(−1/480) of the distance, so 480 steps leave 1/e of it.
  EXPECT_NEAR(s.current, 1 - std::exp(-1.0), 1e-9);
}

TEST(OnePoleSmootherStep, ZeroMillisecondsJumpInOneFrame) {
  OnePoleSmoother s = one_pole_smoother_new(0, 0, 48000);
  s.target = -7.5;
  EXPECT_EQ(one_pole_smoother_step(s), -7.5);
}

TEST(OnePoleSmootherStep, HugeDifferenceStaysFinite) {
  // The distance of 3.4e308 is too large for a double, so it must not be formed directly. Halfway
  // between the two ends is 0.
  OnePoleSmoother s{-1.7e308, 1.7e308, 0.5};
  const double v = one_pole_smoother_step(s);
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(v, 0.0);
}

TEST(SmootherAdvanceFrames, MatchesSingleSteps) {
  const std::uint64_t counts[] = {1, 7, 480, 5000};
  for (std::uint64_t n : counts) {
    OnePoleSmoother stepped = one_pole_smoother_new(0, 10, 48000);
    stepped.target = 1;
    // The copy is taken after the target is set, so both start from the same state.
    OnePoleSmoother jumped = stepped;
    for (std::uint64_t i = 0; i < n; ++i) one_pole_smoother_step(stepped);
    EXPECT_NEAR(smoother_advance_frames(jumped, n), stepped.current, 1e-12) << n;
  }
}

TEST(SmootherAdvanceFrames, EdgeCases) {
  OnePoleSmoother s = one_pole_smoother_new(0.5, 10, 48000);
  s.target = 1;
  // Zero frames return the current value and leave the state unchanged.
  EXPECT_EQ(smoother_advance_frames(s, 0), 0.5);
  EXPECT_EQ(s.current, 0.5);
  // Converged: (1 - c)^n underflows, the value lands on the target exactly.
  EXPECT_EQ(smoother_advance_frames(s, std::uint64_t{1} << 40), 1.0);
  OnePoleSmoother jump{0, 3, 1};
  EXPECT_EQ(smoother_advance_frames(jump, 2), 3.0);
  OnePoleSmoother wide{-1.7e308, 1.7e308, 0.5};
  EXPECT_TRUE(std::isfinite(smoother_advance_frames(wide, 1)));
}

}  // namespace
}  // namespace veltrane::dsp
