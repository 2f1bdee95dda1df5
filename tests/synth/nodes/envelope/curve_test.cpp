/*
 * Checks the normalized curve expm1(x k) / expm1(k) in two ways: evaluated directly at a position
 * x, and built up by a recurrence that moves one step at a time. Direct evaluation returns an
 * optional that is empty for refused input. The recurrence gets its coefficients a and b once, and
 * the tests then run it by hand from 0 and compare it with the closed form.
 */
#include "core/synth/nodes/envelope/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace veltrane::synth {
namespace {

constexpr double kCurveNaN = std::numeric_limits<double>::quiet_NaN();

struct CurveCase {
  double x;
  double k;
  std::optional<long double> expected;  // nothing: invalid
};

TEST(NormalizedCurve, TableInBothPrecisions) {
  // Accepted input is x from 0 to 1 and k from -8 to 8, ends included. Each finite k here is exact
  // in binary32, so the cast below costs nothing and both variants share one bound.
  const CurveCase cases[] = {
      {1.5, 1.0, std::nullopt},
      {-0.1, 1.0, std::nullopt},
      {0.5, 9.0, std::nullopt},
      {0.5, -8.5, std::nullopt},
      {kCurveNaN, 1.0, std::nullopt},
      {0.5, kCurveNaN, std::nullopt},
      {0.5, std::numeric_limits<double>::infinity(), std::nullopt},
      {0.5, 0.0, 0.5L},
      {0.0, 8.0, 0.0L},
      {1.0, -8.0, 1.0L},
      {0.5, 8.0, std::expm1l(4.0L) / std::expm1l(8.0L)},
      {0.5, -8.0, std::expm1l(-4.0L) / std::expm1l(-8.0L)},
      {0.25, 3.0, std::expm1l(0.75L) / std::expm1l(3.0L)},
      {0.75, -0.5, std::expm1l(-0.375L) / std::expm1l(-0.5L)},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " k " << c.k);
    const auto f32 = shape_normalized_curve_f32(c.x, static_cast<float>(c.k));
    const auto f64 = shape_normalized_curve_f64(c.x, c.k);
    ASSERT_EQ(f32.has_value(), c.expected.has_value());
    ASSERT_EQ(f64.has_value(), c.expected.has_value());
    if (!c.expected) continue;
    const double expected = static_cast<double>(*c.expected);
    EXPECT_NEAR(*f32, expected, 4e-16);
    EXPECT_NEAR(*f64, expected, 4e-16);
  }
}

TEST(NormalizedCurve, Binary64KeepsTinyCurvaturesAndTinyPositions) {
  // expm1(x k) / expm1(k) tends to x as k tends to 0.
  EXPECT_DOUBLE_EQ(*shape_normalized_curve_f64(0.3, 1e-300), 0.3);
  // The product x k would be 1e-330, which underflows to 0 in binary64, so a plain quotient would
  // lose the position altogether.
  EXPECT_DOUBLE_EQ(*shape_normalized_curve_f64(1e-320, 1e-10), 1e-320);
}

TEST(CurveStep, RecurrenceFollowsTheExponentialAndEndsAtOne) {
  const std::uint64_t steps[] = {1, 7, 480, 4800};
  const double curvatures[] = {-8.0, -1.0, -1e-3, 0.0, 0.5, 3.0, 8.0};
  for (std::uint64_t n : steps) {
    for (double k : curvatures) {
      SCOPED_TRACE(testing::Message() << "n " << n << " k " << k);
      const CurveStep step = curve_step_fraction(n, k);
      double x = 0.0;
      for (std::uint64_t j = 1; j <= n; ++j) {
        // The curve satisfies this step with a = expm1(k / n) and b = a / expm1(k).
        x = x + step.a * x + step.b;
        if (j == n / 2 && n > 1) {
          const long double t = static_cast<long double>(j) / static_cast<long double>(n);
          // At k = 0 the quotient would be 0 / 0, so the limit t stands in.
          const long double expected = k == 0.0 ? t : std::expm1l(k * t) / std::expm1l(k);
          EXPECT_NEAR(x, static_cast<double>(expected), 1e-12);
        }
      }
      EXPECT_NEAR(x, 1.0, 1e-12);
    }
  }
}

TEST(CurveStep, ZeroStepsCountAsOneAndZeroCurvatureIsStraight) {
  const CurveStep zero = curve_step_fraction(0, 2.0);
  const CurveStep one = curve_step_fraction(1, 2.0);
  EXPECT_EQ(zero.a, one.a);
  EXPECT_EQ(zero.b, one.b);
  // A straight line over 4 steps adds 1 / 4 each time, with no part proportional to x.
  const CurveStep straight = curve_step_fraction(4, 0.0);
  EXPECT_EQ(straight.a, 0.0);
  EXPECT_EQ(straight.b, 0.25);
}

}  // namespace
}  // namespace veltrane::synth
