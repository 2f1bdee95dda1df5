/*
 * Checks the band splitters by sending an impulse through them and transforming each band's
 * recorded output. The bands must add up to a flat magnitude, and the separate bands must follow
 * the Linkwitz-Riley law and the weights that the kernel computes in closed form. Another test
 * covers how crossover frequencies that lie too close are moved apart.
 */
#include "core/fx/units/multiband/band_split.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/fx/kernels/crossovers.hpp"

namespace veltrane::fx {
namespace {

constexpr double kSplitPi = 3.141592653589793;

// DTFT of an impulse response at `frequency` Hz.
std::complex<double> split_response(const std::vector<double>& h, double frequency, double rate) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < h.size(); ++n) {
    sum += h[n] * std::polar(1.0, -2 * kSplitPi * frequency * static_cast<double>(n) / rate);
  }
  return sum;
}

TEST(ThreeBandCrossover, BandsSumToAllPassesAndTheLowBandIsLinkwitzRiley) {
  constexpr double kRate = 48000;
  const Crossovers crossovers{180, 2800};
  ThreeBandCrossover crossover = three_band_crossover_new(static_cast<float>(kRate), crossovers);
  std::vector<double> low, mid, high, sum;
  // One second of output, long enough for the tail to fade, so that cutting it off doesn't disturb
  // the tight bounds.
  for (int n = 0; n < 48000; ++n) {
    const auto bands = three_band_crossover_split(crossover, n == 0 ? 1.0 : 0.0);
    low.push_back(bands[0]);
    mid.push_back(bands[1]);
    high.push_back(bands[2]);
    sum.push_back(bands[0] + bands[1] + bands[2]);
  }
  for (const double f : {20.0, 100.0, 180.0, 700.0, 2800.0, 9000.0, 20000.0}) {
    EXPECT_NEAR(20 * std::log10(std::abs(split_response(sum, f, kRate))), 0.0, 1e-9) << f;
    // The ratio of tangents accounts for the frequency warping of the bilinear transform. At 180
    // Hz it is 1, so the law gives 1/2, about -6 dB.
    const double h = std::tan(kSplitPi * f / kRate) / std::tan(kSplitPi * 180 / kRate);
    const double law = 1 / (1 + h * h * h * h);
    EXPECT_NEAR(std::abs(split_response(low, f, kRate)), law, 1e-6) << f;
    const auto weights = multiband_band_weights(static_cast<float>(kRate), crossovers, f);
    EXPECT_NEAR(weights[0], law, 1e-12) << f;
    // The closed-form weights serve as the reference here, after the low one was itself checked
    // against the law.
    EXPECT_NEAR(std::abs(split_response(high, f, kRate)), weights[2], 1e-6) << f;
  }
  EXPECT_FALSE(three_band_crossover_is_clear(crossover));
  three_band_crossover_clear(crossover);
  EXPECT_TRUE(three_band_crossover_is_clear(crossover));
}

TEST(ThreeBandCrossover, ResolvedCrossoversStayASixthOfAnOctaveApart) {
  // The upper frequency is kept and the lower one gives way: 20000 / 2^(1/6) = 17817.97. The same
  // holds for a lower request far above the upper, where 80 gives 71.27.
  const auto [low, high] = multiband_resolve_crossovers(48000, 18000, 20000);
  EXPECT_EQ(high, 20000);
  EXPECT_NEAR(low, 17817.97, 0.005);
  EXPECT_NEAR(multiband_resolve_crossovers(48000, 18000, 80).first, 71.27, 0.005);
}

TEST(TwoBandSplit, BandsSumToTheFirstFilterAllPass) {
  TwoBandSplit split = two_band_split_new(48000, 800);
  std::vector<double> sum;
  for (int n = 0; n < 24000; ++n) {
    const BandPair bands = two_band_split_process(split, n == 0 ? 1.0 : 0.0);
    sum.push_back(bands.low + bands.high);
  }
  // One point below the crossover, one on it and one above.
  for (const double f : {50.0, 800.0, 5000.0}) {
    EXPECT_NEAR(std::abs(split_response(sum, f, 48000)), 1.0, 1e-9) << f;
  }
}

}  // namespace
}  // namespace veltrane::fx
