#include "core/fx/kernels/kaiser_sinc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace veltrane::fx {
namespace {

constexpr std::size_t kTaps = 79;
constexpr float kCentre = 39.0f;

long double bessel_i0(long double x) {
  const long double y = x / 2;
  long double sum = 1, term = 1;
  for (int k = 1; k < 200; ++k) {
    term *= (y / k) * (y / k);
    sum += term;
    if (term < 1e-30L * sum) break;
  }
  return sum;
}

// The design in long double with the filter's binary32 constants and its
// sinc argument rounded to binary32 as the filter computes it: the sine is
// ill-conditioned near its zeros, so an unrounded argument would differ by far
// more than the tap's own rounding. With `binary32_window` the window's
// argument follows the filter's binary32 steps too (1 - (t / centre)^2
// cancels near the ends); without it, it is computed in long double.
float reference_tap(std::size_t i, bool binary32_window) {
  const float t = static_cast<float>(i) - kCentre;
  long double ideal = 0.435L;
  if (t != 0) {
    const float argument = 1.3665929f * t;
    ideal =
        std::sin(static_cast<long double>(argument)) / (static_cast<long double>(3.1415927f) * t);
  }
  long double window_argument;
  if (binary32_window) {
    const float r = t / kCentre;
    window_argument = 7.0f * std::sqrt(std::max(0.0f, 1.0f - r * r));
  } else {
    const long double r = t / 39.0L;
    window_argument = 7 * std::sqrt(std::max(0.0L, 1 - r * r));
  }
  return static_cast<float>(ideal * bessel_i0(window_argument) / bessel_i0(7.0L));
}

// The ideal filter itself: exact cut-off at 0.435 of Nyquist, exact window.
long double ideal_tap(std::size_t i) {
  const long double pi = std::numbers::pi_v<long double>;
  const long double t = static_cast<long double>(i) - 39;
  const long double ideal = t == 0 ? 0.435L : std::sin(0.435L * pi * t) / (pi * t);
  const long double r = t / 39;
  return ideal * bessel_i0(7 * std::sqrt(std::max(0.0L, 1 - r * r))) / bessel_i0(7.0L);
}

std::int64_t ulps_apart(float a, float b) {
  std::int32_t x = std::bit_cast<std::int32_t>(a);
  std::int32_t y = std::bit_cast<std::int32_t>(b);
  if (x < 0) x = INT32_MIN - x;
  if (y < 0) y = INT32_MIN - y;
  return std::llabs(static_cast<std::int64_t>(x) - y);
}

std::array<float, kTaps> design() {
  std::array<float, kTaps> taps{};
  EXPECT_EQ(kaiser_sinc_taps(0, kTaps, kCentre, kaiser_sinc_norm(), taps), kTaps);
  return taps;
}

TEST(KaiserSinc, NormIsI0Of7) {
  EXPECT_LE(ulps_apart(kaiser_sinc_norm(), static_cast<float>(bessel_i0(7.0L))), 1);
}

TEST(KaiserSinc, LowpassOf79Taps) {
  const std::array<float, kTaps> taps = design();
  EXPECT_EQ(taps[39], 0.435f);
  for (std::size_t j = 1; j <= 39; ++j) {
    EXPECT_EQ(taps[39 - j], taps[39 + j]) << "offset " << j;
  }
  for (std::size_t i = 0; i < kTaps; ++i) {
    EXPECT_LE(ulps_apart(taps[i], reference_tap(i, true)), 2) << "tap " << i;
    EXPECT_LE(ulps_apart(taps[i], reference_tap(i, false)), 8) << "tap " << i;
    EXPECT_NEAR(taps[i], ideal_tap(i), 5e-7) << "tap " << i;
  }
}

TEST(KaiserSinc, PartialRangesAndShortOutput) {
  const std::array<float, kTaps> full = design();
  std::array<float, 10> part{};
  EXPECT_EQ(kaiser_sinc_taps(30, 40, kCentre, kaiser_sinc_norm(), part), 10u);
  for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], full[30 + i]) << i;

  std::array<float, 4> short_output{};
  EXPECT_EQ(kaiser_sinc_taps(0, kTaps, kCentre, kaiser_sinc_norm(), short_output), 4u);
  for (std::size_t i = 0; i < short_output.size(); ++i) EXPECT_EQ(short_output[i], full[i]);

  EXPECT_EQ(kaiser_sinc_taps(5, 5, kCentre, 1.0f, part), 0u);
  EXPECT_EQ(kaiser_sinc_taps(6, 5, kCentre, 1.0f, part), 0u);
  // A zero centre closes the window to I0(0) = 1 everywhere.
  EXPECT_EQ(kaiser_sinc_taps(0, 1, 0.0f, 1.0f, part), 1u);
  EXPECT_EQ(part[0], 0.435f);
}

}  // namespace
}  // namespace veltrane::fx
