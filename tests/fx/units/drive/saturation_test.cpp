#include "core/fx/units/drive/saturation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

constexpr double kSaturationPi = 3.141592653589793;

// drive_db, bias, shape, low cut, high cut, compensation, gain_db, mix.
std::vector<double> saturation_values(double drive_db, double bias, double shape, double mix) {
  return {drive_db, bias, shape, 15, 18000, 0.45, 0, mix};
}

TEST(Saturation, MixZeroReturnsTheInputFortyTwoFramesLateBitForBit) {
  SaturationUnit unit = saturation_new(48000, saturation_values(30, 0.3, 0.6, 0));
  std::vector<float> in;
  for (int n = 0; n < 400; ++n) {
    in.push_back(static_cast<float>(0.8 * std::sin(n * 0.37) + 0.1 * std::cos(n * 1.9)));
    const auto out = saturation_process_frame(unit, in.back(), -in.back());
    const float left = n >= 42 ? in[n - 42] : 0.0f;
    const float right = n >= 42 ? -in[n - 42] : 0.0f;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(left)) << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(right)) << n;
  }
}

TEST(Saturation, SilenceStaysZeroAtFullBiasAndCubicShape) {
  for (const double bias : {0.65, -0.65, 0.0}) {
    SaturationUnit unit = saturation_new(48000, saturation_values(36, bias, 1, 1));
    for (int n = 0; n < 500; ++n) {
      const auto out = saturation_process_frame(unit, 0, 0);
      ASSERT_EQ(out[0], 0.0f) << bias;
      ASSERT_EQ(out[1], 0.0f) << bias;
    }
    EXPECT_TRUE(saturation_is_quiescent(unit));
  }
}

// A -40 dBFS 1 kHz sine at drive 0 dB comes out at its level, with nothing
// else (images, harmonics) above -70 dB.
TEST(Saturation, QuietSineAtZeroDrivePassesCleanly) {
  SaturationUnit unit = saturation_new(48000, saturation_values(0, 0, 0.25, 1));
  const double amplitude = 0.01;
  std::vector<double> out;
  for (int n = 0; n < 48000; ++n) {
    const double x = amplitude * std::sin(2 * kSaturationPi * 1000 * n / 48000.0);
    out.push_back(saturation_process_frame(unit, static_cast<float>(x), 0)[0]);
  }
  // Least-squares fit of the tone over the settled second half.
  double s = 0, c = 0;
  const int first = 24000;
  const int count = 24000;
  for (int n = first; n < first + count; ++n) {
    const double w = 2 * kSaturationPi * 1000 * n / 48000.0;
    s += out[n] * std::sin(w);
    c += out[n] * std::cos(w);
  }
  s *= 2.0 / count;
  c *= 2.0 / count;
  const double level = std::hypot(s, c);
  EXPECT_NEAR(20 * std::log10(level / amplitude), 0.0, 0.1);
  double residual = 0;
  for (int n = first; n < first + count; ++n) {
    const double w = 2 * kSaturationPi * 1000 * n / 48000.0;
    const double e = out[n] - s * std::sin(w) - c * std::cos(w);
    residual += e * e;
  }
  const double residual_rms = std::sqrt(residual / count);
  EXPECT_LT(20 * std::log10(residual_rms / (amplitude / std::sqrt(2.0))), -70.0);
}

TEST(Saturation, UpdateRecomputesWhatChangedAndResetKeepsCoefficients) {
  SaturationUnit unit = saturation_new(48000, saturation_values(12, 0.2, 0.5, 1));
  const SaturationRecord& r = *unit.record;
  EXPECT_FLOAT_EQ(r.drive_gain, static_cast<float>(std::pow(10.0, 0.6)));
  // gain 0 dB minus 12 dB times 0.45 compensation.
  EXPECT_FLOAT_EQ(r.output_gain, static_cast<float>(std::pow(10.0, -12 * 0.45 / 20)));
  EXPECT_FLOAT_EQ(r.low_cut_coefficient,
                  static_cast<float>(1 - std::exp(-2 * kSaturationPi * 15 / 48000)));
  std::vector<double> off = saturation_values(12, 0.2, 0.5, 1);
  off[3] = 0;
  saturation_update(unit, off);
  EXPECT_EQ(r.low_cut_coefficient, 0.0f);
  for (int n = 0; n < 100; ++n) saturation_process_frame(unit, 0.5f, 0.5f);
  EXPECT_EQ(r.low_cut_state[0], 0.0f);
  EXPECT_FALSE(saturation_is_quiescent(unit));
  const float gain = r.drive_gain;
  saturation_reset(unit);
  EXPECT_TRUE(saturation_is_quiescent(unit));
  EXPECT_EQ(r.drive_gain, gain);
}

TEST(Saturation, AnotherValueCountStopsTheProgram) {
  const std::vector<double> seven(7, 0.0);
  EXPECT_THAT([&] { saturation_new(48000, seven); },
              test::ThrowsInternalError("saturation descriptor shape"));
}

}  // namespace
}  // namespace veltrane::fx
