/*
 * Checks the stereo width unit sample by sample against hand-computed mid and side values and
 * analytic filter curves. A unit is built from eight parameter values, may be given new ones
 * through stereo_width_update, and carries ramps and filter states from one process call to the
 * next. Frame counts in the fade tests are therefore exact and depend on the calls before them.
 * Silence here refers to the unit's stored state, not to its input or output.
 */
#include "core/fx/units/width/stereo_width.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace veltrane::fx {
namespace {

using Values = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// Returns neutral settings with one slot replaced. The slots are width, bass frequency, bass
// slope, mid trim, shelf frequency, shelf gain, monitor and output trim; with(0, 1) gives the
// defaults themselves.
Values with(std::size_t index, double value) {
  Values v = {1, 0, 0, 0, 3500, 0, 0, 0};
  v[index] = value;
  return v;
}

TEST(StereoWidth, StaticResponses) {
  struct Case {
    const char* name;
    Values values;
    float left, right;
    float expected_left, expected_right;
  };
  // Mid is half the sum and side half the difference. For (0.5, 0.1) they are 0.3 and 0.2, so
  // width 2 gives 0.3 + 0.4 = 0.7 on the left and 0.3 - 0.4 = -0.1 on the right.
  const Case cases[] = {
      {"defaults pass", with(0, 1), 0.3f, -0.7f, 0.3f, -0.7f},
      {"width 0 is mid", with(0, 0), 0.3f, -0.7f, -0.2f, -0.2f},
      {"width 2 doubles side", with(0, 2), 0.5f, 0.1f, 0.7f, -0.1f},
      {"mid monitor", with(6, 1), 0.5f, 0.1f, 0.3f, 0.3f},
      {"side monitor", with(6, 2), 0.5f, 0.1f, 0.2f, 0.2f},
      {"output trim +6.02 dB", with(7, 20 * std::log10(2.0)), 0.25f, -0.5f, 0.5f, -1.0f},
      {"NaN input enters as 0", with(0, 1), std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f,
       0.5f},
  };
  for (const Case& c : cases) {
    StereoWidthUnit unit = stereo_width_new(48000, c.values);
    const auto [l, r] = stereo_width_process(unit, c.left, c.right);
    EXPECT_NEAR(l, c.expected_left, 1e-6) << c.name;
    EXPECT_NEAR(r, c.expected_right, 1e-6) << c.name;
    // None of these settings uses a filter, so a processed frame leaves no state behind.
    EXPECT_TRUE(stereo_width_is_silent(unit)) << c.name;
  }
}

TEST(StereoWidth, SettingsResolution) {
  const StereoWidthSettings low_rate = stereo_width_resolve_settings(8000, with(4, 12000));
  // The shelf frequency is limited to 0.45 of the sample rate: 0.45 * 8000 = 3600.
  EXPECT_EQ(low_rate.shelf_hz, 3600);
  // Covers the fallbacks together: NaN takes the default, a tiny trim becomes exactly 0, values
  // out of range are clamped, and the eighth value is left out.
  const StereoWidthSettings fallback =
      stereo_width_resolve_settings(48000, Values{kNaN, kNaN, kNaN, 1e-10, kNaN, 99, 7});
  EXPECT_EQ(fallback.width, 1);
  EXPECT_EQ(fallback.bass_hz, 0);
  EXPECT_EQ(fallback.mid_trim_db, 0);
  EXPECT_EQ(fallback.shelf_hz, 3500);
  EXPECT_EQ(fallback.shelf_db, 12);
  EXPECT_EQ(fallback.side_solo_weight, 1);  // monitor clamped to 2
  EXPECT_EQ(fallback.output_trim_db, 0);    // missing value
  // A small bass frequency that is not 0 is raised to 0.25 Hz rather than treated as off.
  EXPECT_EQ(stereo_width_resolve_settings(48000, with(1, 0.1)).bass_hz, 0.25);
}

TEST(StereoWidth, MonitorSwitchFadesOverEightMilliseconds) {
  StereoWidthUnit unit = stereo_width_new(48000, with(6, 0));
  // 8 ms at 48 kHz are 384 frames.
  ASSERT_EQ(unit.ramp_frames, 384u);
  stereo_width_update(unit, with(6, 2));
  // Side of (0.5, 0.1) is 0.2, mid 0.3: the left output fades from 0.5 to 0.2.
  float last_left = 0.5f;
  for (int i = 1; i <= 384; ++i) {
    const auto [l, r] = stereo_width_process(unit, 0.5f, 0.1f);
    // The left output falls by about 0.3 / 384 = 0.00078 per frame, large enough for a strict
    // comparison in float.
    EXPECT_LT(l, last_left) << i;
    last_left = l;
    if (i == 192) {
      EXPECT_NEAR(l, 0.35f, 1e-6);  // halfway: weights (0.5, 0.5)
    }
    (void)r;
  }
  const auto [l, r] = stereo_width_process(unit, 0.5f, 0.1f);
  EXPECT_NEAR(l, 0.2f, 1e-7);
  EXPECT_NEAR(r, 0.2f, 1e-7);
}

TEST(StereoWidth, BassMonoFadesAndClearsItsFilters) {
  StereoWidthUnit unit = stereo_width_new(48000, with(1, 0));
  stereo_width_update(unit, with(1, 120));
  // 100 of the 384 ramp frames leave the amount strictly between its ends; the next 400 pass the
  // end, where it must be exactly 1.
  for (int i = 0; i < 100; ++i) stereo_width_process(unit, 0.5f, -0.5f);
  EXPECT_GT(unit.bass_amount.current, 0);
  EXPECT_LT(unit.bass_amount.current, 1);
  for (int i = 0; i < 400; ++i) stereo_width_process(unit, 0.5f, -0.5f);
  EXPECT_EQ(unit.bass_amount.current, 1);
  EXPECT_FALSE(stereo_width_is_silent(unit));
  stereo_width_update(unit, with(1, 0));
  // The filters must keep running until the fade out is complete, so their state is still there
  // after 383 frames and is cleared on frame 384, although the input continues.
  for (int i = 0; i < 383; ++i) stereo_width_process(unit, 0.5f, -0.5f);
  EXPECT_FALSE(stereo_width_is_silent(unit));
  stereo_width_process(unit, 0.5f, -0.5f);
  EXPECT_TRUE(stereo_width_is_silent(unit));
}

TEST(StereoWidth, ResetClearsStateAndSettlesRamps) {
  StereoWidthUnit unit = stereo_width_new(48000, with(5, 6));
  for (int i = 0; i < 10; ++i) stereo_width_process(unit, 0.5f, -0.5f);
  Values mid_monitor = with(5, 6);
  mid_monitor[6] = 1;
  // Starts a monitor fade that has not advanced when reset is called. Reset must jump to the
  // fade's target, where the normal weight is 0, and not return to the old setting.
  stereo_width_update(unit, mid_monitor);
  EXPECT_FALSE(stereo_width_is_silent(unit));
  stereo_width_reset(unit);
  EXPECT_TRUE(stereo_width_is_silent(unit));
  EXPECT_EQ(unit.normal_weight.current, 0);
  EXPECT_EQ(unit.normal_weight.frames_left, 0u);
}

// The side response to a side-only impulse, evaluated at `frequency`.
double side_magnitude(const Values& values, double frequency, double rate = 48000) {
  StereoWidthUnit unit = stereo_width_new(static_cast<float>(rate), values);
  std::complex<double> sum = 0;
  for (int n = 0; n < 65536; ++n) {
    // Inputs x and -x have no mid, and the side is 0.5 at frame 0. The output difference l - r is
    // twice the side, so it equals the side filter's impulse response with no further scaling.
    const float x = n == 0 ? 0.5f : 0.0f;
    const auto [l, r] = stereo_width_process(unit, x, -x);
    sum += std::polar(double{l} - r, -2 * kPi * frequency * n / rate);
  }
  return std::abs(sum);
}

TEST(StereoWidth, BassMonoMatchesButterworthHighPasses) {
  const double cutoff = 120;
  const double g = std::tan(kPi * cutoff / 48000);
  for (double slope : {0.0, 1.0}) {
    Values v = with(1, cutoff);
    v[2] = slope;
    const int order = slope == 0 ? 2 : 4;
    for (double f : {30.0, 60.0, 120.0, 240.0, 1000.0}) {
      // The tangents account for the bilinear transform's warping, so u is exactly 1 at the cutoff
      // and both orders give 0.7071 there. At 60 Hz u is about 0.5, giving roughly 0.243 for order
      // 2 and 0.062 for order 4.
      const double u = std::tan(kPi * f / 48000) / g;
      const double expected = std::pow(u, order) / std::sqrt(1 + std::pow(u, 2 * order));
      EXPECT_NEAR(side_magnitude(v, f), expected, 2e-4) << "order " << order << " at " << f;
    }
  }
}

TEST(StereoWidth, SideShelfMatchesAnalyticShelf) {
  for (double gain_db : {-9.0, 6.0}) {
    Values v = with(5, gain_db);
    v[4] = 2000;
    // `a` is the square root of the shelf's linear gain. The curve runs from 1 at low frequencies
    // to a * a at high ones and passes through `a` at 2000 Hz, half the gain in decibels: 3 dB of
    // 6.
    const double a = std::pow(10.0, 0.025 * gain_db);
    const double g = std::tan(kPi * 2000 / 48000) * std::sqrt(a);
    for (double f : {100.0, 1000.0, 2000.0, 4000.0, 15000.0}) {
      const std::complex<double> s(0, std::tan(kPi * f / 48000) / g);
      const double k = 1.4142135623730951;
      const double expected = std::abs((a * a * s * s + a * k * s + 1.0) / (s * s + k * s + 1.0));
      EXPECT_NEAR(side_magnitude(v, f), expected, 2e-4 * expected) << gain_db << " dB at " << f;
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
