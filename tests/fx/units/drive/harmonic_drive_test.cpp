#include "core/fx/units/drive/harmonic_drive.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fx/kernels/crossovers.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

std::vector<double> harmonic_drive_defaults() {
  return {180, 2800, 1, 0, 0.55, 0, 3, 0, 0.22, 0, 0.3, 8, 1, 0.45, 0, 0.4, 4, 2, 0.2, 0, 0.2};
}

float harmonic_drive_input(int n) {
  return static_cast<float>(0.7 * std::sin(n * 0.013) + 0.25 * std::sin(n * 0.41) +
                            0.1 * std::sin(n * 1.9));
}

TEST(HarmonicDrive, CurveCIsZeroAtZeroWithSlopeOne) {
  EXPECT_NEAR(harmonic_drive_curve(2, 0.0f), 0.0f, 1e-7);
  const float h = 1e-3f;
  for (std::uint64_t curve = 0; curve < 3; ++curve) {
    const double slope =
        (harmonic_drive_curve(curve, h) - harmonic_drive_curve(curve, -h)) / (2.0 * h);
    EXPECT_NEAR(slope, 1.0, 1e-3) << curve;
  }
}

// Mix 0 with monitor 0 is the crossover's all-pass sum, 42 frames late,
// times the output gain, bit for bit.
TEST(HarmonicDrive, MixZeroIsTheDelayedAllPassSumTimesTheOutputGain) {
  std::vector<double> values = harmonic_drive_defaults();
  values[2] = 0;
  values[3] = 6;
  HarmonicDrive unit = harmonic_drive_new(48000, values);
  const auto [low, high] = multiband_resolve_crossovers(48000, 180, 2800);
  ThreeBandCrossover reference = three_band_crossover_new(48000, {low, high});
  std::vector<float> all_pass;
  const auto gain = static_cast<float>(std::pow(10.0, 6 / 20.0));
  for (int n = 0; n < 2000; ++n) {
    const float x = harmonic_drive_input(n);
    const auto bands = three_band_crossover_split(reference, x);
    float sum = 0.0f;
    for (const double band : bands) sum += static_cast<float>(band);
    all_pass.push_back(sum);
    const auto out = harmonic_drive_process_frame(unit, x, x);
    const float expected = n >= 42 ? all_pass[n - 42] * gain : 0.0f;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(expected)) << n;
    ASSERT_EQ(out[1], out[0]) << n;
  }
}

TEST(HarmonicDrive, MonitorOfTheDriveAloneIsSilentAtMixZero) {
  std::vector<double> values = harmonic_drive_defaults();
  values[2] = 0;
  values[5] = 1;
  HarmonicDrive unit = harmonic_drive_new(48000, values);
  for (int n = 0; n < 2000; ++n) {
    const auto out = harmonic_drive_process_frame(unit, harmonic_drive_input(n), 0.3f);
    ASSERT_EQ(out[0], 0.0f) << n;
    ASSERT_EQ(out[1], 0.0f) << n;
  }
}

// Curve and monitor choices glide over 4 ms: 1 - 1/e of the way after 4 ms.
TEST(HarmonicDrive, CurveAndMonitorChangesCrossfade) {
  std::vector<double> values = harmonic_drive_defaults();
  HarmonicDrive unit = harmonic_drive_new(48000, values);
  values[7] = 2.9;  // low curve, truncated to 2
  values[5] = 3.5;  // monitor the mid band
  harmonic_drive_update(unit, values);
  const HarmonicDriveRecord& r = *unit.record;
  EXPECT_EQ(r.bands[0].curve, 2u);
  for (int n = 0; n < 192; ++n) harmonic_drive_process_frame(unit, harmonic_drive_input(n), 0);
  const double expected = 1 - std::exp(-1.0);
  EXPECT_NEAR(r.bands[0].curve_weights[2].current, expected, 1e-3);
  EXPECT_NEAR(r.bands[0].curve_weights[0].current, 1 - expected, 1e-3);
  EXPECT_NEAR(r.monitor[3].current, expected, 1e-3);
  for (int n = 0; n < 48000; ++n) harmonic_drive_process_frame(unit, 0, 0);
  EXPECT_EQ(r.bands[0].curve_weights[2].current, 1.0);
  EXPECT_EQ(r.monitor[0].current, 0.0);
}

TEST(HarmonicDrive, ResetClearsEveryRingAndAnotherCountStops) {
  HarmonicDrive unit = harmonic_drive_new(48000, harmonic_drive_defaults());
  EXPECT_TRUE(harmonic_drive_is_quiescent(unit));
  for (int n = 0; n < 500; ++n) harmonic_drive_process_frame(unit, harmonic_drive_input(n), 0.1f);
  EXPECT_FALSE(harmonic_drive_is_quiescent(unit));
  harmonic_drive_reset(unit);
  EXPECT_TRUE(harmonic_drive_is_quiescent(unit));
  for (int n = 0; n < 500; ++n) {
    const auto out = harmonic_drive_process_frame(unit, 0, 0);
    ASSERT_EQ(out[0], 0.0f);
  }
  const std::vector<double> twenty(20, 0.0);
  EXPECT_THAT([&] { harmonic_drive_new(48000, twenty); },
              test::ThrowsInternalError("harmonic drive descriptor shape"));
}

// The block path gives the frame path's bits, block after block of uneven
// lengths, through hot drive, clipped inputs and every curve crossfading
// into another, and the frame path taking over from the block path's state.
TEST(HarmonicDrive, BlocksGiveTheFramePathsBits) {
  std::vector<double> values = harmonic_drive_defaults();
  values[6] = 36;   // the low band driven hard
  values[11] = 30;  // and the mid band
  values[10] = 1;   // full transient protection on the low band
  HarmonicDrive framed = harmonic_drive_new(48000, values);
  HarmonicDrive blocked = harmonic_drive_new(48000, values);
  const std::size_t lengths[] = {1, 3, 64, 65, 100, 256, 7, 130};
  const std::array<double, 3> curves[] = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}, {2.5, 1.5, 0.5}};
  int n = 0;
  std::vector<float> io;
  for (std::size_t round = 0; round < 3 * std::size(lengths); ++round) {
    const std::size_t frames = lengths[round % std::size(lengths)];
    if (round % 3 == 1) {
      const std::array<double, 3>& c = curves[(round / 3) % std::size(curves)];
      for (std::size_t b = 0; b < 3; ++b) values[7 + 5 * b] = c[b];
      values[5] = static_cast<double>(round % 5);
      harmonic_drive_update(framed, values);
      harmonic_drive_update(blocked, values);
    }
    io.resize(2 * frames);
    std::vector<float> expected(2 * frames);
    for (std::size_t f = 0; f < frames; ++f, ++n) {
      const float gain = round % 4 == 3 ? 6.0f : 1.0f;
      io[2 * f] = gain * harmonic_drive_input(n);
      io[2 * f + 1] = -0.6f * gain * harmonic_drive_input(n + 17);
      const std::array<float, 2> y = harmonic_drive_process_frame(framed, io[2 * f], io[2 * f + 1]);
      expected[2 * f] = y[0];
      expected[2 * f + 1] = y[1];
    }
    harmonic_drive_process_block(blocked, io.data(), frames);
    for (std::size_t i = 0; i < io.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(io[i]), std::bit_cast<std::uint32_t>(expected[i]))
          << "round " << round << " sample " << i;
    }
  }
  for (int k = 0; k < 200; ++k, ++n) {
    const std::array<float, 2> a = harmonic_drive_process_frame(framed, harmonic_drive_input(n), 0);
    const std::array<float, 2> b =
        harmonic_drive_process_frame(blocked, harmonic_drive_input(n), 0);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[0]), std::bit_cast<std::uint32_t>(b[0]));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[1]), std::bit_cast<std::uint32_t>(b[1]));
  }
}

}  // namespace
}  // namespace veltrane::fx
