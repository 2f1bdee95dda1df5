/*
 * Checks cubic interpolation between samples in three ways: fixed cases worked out by hand, whole
 * positions that must return the sample itself, and random positions compared with the same cubic
 * in higher precision. Points outside the channel repeat its nearest end sample. Seeds are fixed,
 * so runs repeat.
 */
#include "core/dsp/catmull_rom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace veltrane::dsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CatmullRomInterpolate, StatedValues) {
  struct Case {
    std::vector<float> samples;
    double position;
    float expected;
  };
  // For {0, 1, 2, 3} at 0.5 the four points are 0, 0, 1, 2 and t is 0.5, giving 0.5 × (0.5 + 0.5 −
  // 0.125) = 0.4375. Non-finite positions and empty channels give 0.
  const Case cases[] = {
      {{0, 1, 2, 3}, 1.5, 1.5f},
      {{0, 1, 2, 3}, 0.5, 0.4375f},  // the point before the first repeats it
      {{0, 0, 1, 0}, 0.5, -0.0625f},
      {{5, 7}, 1.5, 7.125f},  // points at 0, 1, 1, 1
      {{0.25f, -3, 8, 2}, 2.0, 8.0f},
      {{0.25f, -3, 8, 2}, -3.7, 0.25f},
      {{0.25f, -3, 8, 2}, 9.5, 2.0f},
      {{0.25f, -3, 8, 2}, 1e300, 2.0f},
      {{0.25f, -3, 8, 2}, -1e300, 0.25f},
      {{0.25f, -3, 8, 2}, kNaN, 0.0f},
      {{0.25f, -3, 8, 2}, kInf, 0.0f},
      {{0.25f, -3, 8, 2}, -kInf, 0.0f},
      {{}, 0.0, 0.0f},
      {{}, 1.5, 0.0f},
      {{4}, 0.7, 4.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catmull_rom_interpolate(c.samples, c.position), c.expected) << c.position;
  }
}

TEST(CatmullRomInterpolate, IntegerPositionsReturnTheSampleExactly) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  std::vector<float> samples(50);
  for (float& v : samples) v = value(rng);
  // At t = 0 just the term 0.5 × 2 × p1 is left, so exact equality can be asked for.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(catmull_rom_interpolate(samples, i), samples[i]) << i;
}

TEST(CatmullRomInterpolate, MatchesTheCubicInLongDouble) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // The range runs past both ends of the 40 samples to exercise the repeated end points.
  std::uniform_real_distribution<double> where(-2.0, 42.0);
  std::vector<float> samples(40);
  for (float& v : samples) v = value(rng);
  const auto at = [&](long long i) {
    return static_cast<long double>(samples[std::clamp<long long>(i, 0, 39)]);
  };
  for (int trial = 0; trial < 500; ++trial) {
    const double position = where(rng);
    const long long i = static_cast<long long>(std::floor(position));
    // The fraction passes through float so that the reference includes that rounding.
    const long double t = static_cast<float>(position - std::floor(position));
    const long double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const long double expected =
        0.5L * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
    EXPECT_NEAR(catmull_rom_interpolate(samples, position), expected, 1e-5) << position;
  }
}

}  // namespace
}  // namespace veltrane::dsp
