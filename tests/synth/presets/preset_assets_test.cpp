#include "core/synth/presets/preset_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace veltrane::synth {
namespace {

// The band-limited saw in extended precision: Σ sin(k x) / k for k = 1..H,
// at half amplitude.
long double reference_sample(std::size_t i, std::uint32_t harmonics) {
  const long double x =
      static_cast<long double>(i) * 2.0L * std::numbers::pi_v<long double> / 2048.0L;
  long double sum = 0.0L;
  for (std::uint32_t k = 1; k <= harmonics; ++k) sum += std::sin(k * x) / k;
  return 0.5L * sum;
}

TEST(PresetWavetableFrames, FollowTheBandLimitedSawOfEachHarmonicCount) {
  for (const std::uint32_t harmonics : {1u, 8u, 32u}) {
    SCOPED_TRACE(harmonics);
    const std::vector<float> frame = preset_wavetable_frame(harmonics);
    ASSERT_EQ(frame.size(), 2048u);
    double worst = 0.0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      worst =
          std::max(worst, std::abs(static_cast<double>(frame[i] - reference_sample(i, harmonics))));
    }
    // One binary32 rounding of a sum below 2, halved.
    EXPECT_LT(worst, 3e-8);
    // The sum starts from -0 and adds +0 at x = 0: the first sample is +0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frame[0]), 0u);
  }
}

// At a quarter period the odd harmonics alternate: 1 - 1/3 + 1/5 - ...
TEST(PresetWavetableFrames, QuarterPeriodIsTheAlternatingOddSeries) {
  EXPECT_EQ(preset_wavetable_frame(1)[512], 0.5f);
  EXPECT_NEAR(preset_wavetable_frame(8)[512], 0.5 * (1.0 - 1.0 / 3 + 1.0 / 5 - 1.0 / 7), 3e-8);
  double series = 0.0;
  for (int n = 0; n < 16; ++n) series += (n % 2 == 0 ? 1.0 : -1.0) / (2 * n + 1);
  EXPECT_NEAR(preset_wavetable_frame(32)[512], 0.5 * series, 3e-8);
}

TEST(PresetWavetableFrames, NoHarmonicsLeaveNegativeZero) {
  for (const float sample : preset_wavetable_frame(0)) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(sample), 0x80000000u);
  }
}

TEST(PresetWavetableFrames, SpectrumPadCarriesOneEightAndThirtyTwoHarmonics) {
  const auto frames = spectrum_pad_wavetable_frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], preset_wavetable_frame(1));
  EXPECT_EQ(frames[1], preset_wavetable_frame(8));
  EXPECT_EQ(frames[2], preset_wavetable_frame(32));
}

}  // namespace
}  // namespace veltrane::synth
