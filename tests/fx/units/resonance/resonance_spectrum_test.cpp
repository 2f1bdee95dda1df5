// The two-channel spectrum from one complex transform: a bin-centred sine
// of amplitude a reads a^2 on either channel, the louder channel wins a
// shared bin, and the prefix sums add the values up.
#include "core/fx/units/resonance/resonance_spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/fft/prepared_fft.hpp"

namespace veltrane::fx {
namespace {

constexpr std::size_t kSpectrumSize = 2048;

struct SpectrumTone {
  double bin;
  double amplitude;
};

// Hann-windowed tones on each channel, transformed as one complex signal.
std::vector<double> spectrum_of(std::vector<SpectrumTone> left, std::vector<SpectrumTone> right,
                                std::vector<double>* prefix_out = nullptr) {
  std::vector<float> re(kSpectrumSize), im(kSpectrumSize);
  const double n = kSpectrumSize;
  for (std::size_t i = 0; i < kSpectrumSize; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
    double l = 0, r = 0;
    for (const auto& t : left) l += t.amplitude * std::sin(2 * std::numbers::pi * t.bin * i / n);
    for (const auto& t : right) r += t.amplitude * std::cos(2 * std::numbers::pi * t.bin * i / n);
    re[i] = static_cast<float>(w * l);
    im[i] = static_cast<float>(w * r);
  }
  const auto plan = fft::prepared_fft_plan<float>(kSpectrumSize);
  fft::prepared_fft_forward(plan, re, im);
  std::vector<double> spectrum(kSpectrumSize / 2 + 1), prefix(kSpectrumSize / 2 + 2);
  EXPECT_TRUE(resonance_two_channel_spectrum(re, im, spectrum, prefix));
  if (prefix_out != nullptr) *prefix_out = prefix;
  return spectrum;
}

TEST(ResonanceSpectrum, BinCentredSineReadsItsSquaredAmplitudeOnEitherChannel) {
  struct Case {
    const char* name;
    std::vector<SpectrumTone> left, right;
    std::size_t bin;
    double expected;
  };
  const Case cases[] = {
      {"left", {{100, 0.5}}, {}, 100, 0.25},
      {"right", {}, {{300, 0.25}}, 300, 0.0625},
      {"both apart, left", {{40, 0.8}}, {{700, 0.1}}, 40, 0.64},
      {"both apart, right", {{40, 0.8}}, {{700, 0.1}}, 700, 0.01},
      {"shared bin, louder wins", {{250, 0.2}}, {{250, 0.6}}, 250, 0.36},
  };
  for (const Case& c : cases) {
    const std::vector<double> s = spectrum_of(c.left, c.right);
    EXPECT_NEAR(s[c.bin], c.expected, 1e-5 * (1 + c.expected)) << c.name;
    // Far from every tone the spectrum is near 0: a bin-centred tone's Hann
    // lobe ends one bin away.
    EXPECT_LT(s[900], 1e-8) << c.name;
  }
}

TEST(ResonanceSpectrum, PrefixSumsStartAtZeroAndAddEachValue) {
  std::vector<double> prefix;
  const std::vector<double> s = spectrum_of({{100, 0.5}, {517.5, 0.1}}, {{12, 0.3}}, &prefix);
  ASSERT_EQ(prefix.size(), s.size() + 1);
  EXPECT_EQ(prefix[0], 0.0);
  for (std::size_t k = 0; k < s.size(); ++k) ASSERT_EQ(prefix[k + 1], prefix[k] + s[k]) << k;
  std::vector<float> re(8), im(8);
  std::vector<double> spectrum(5), short_prefix(5);
  EXPECT_FALSE(resonance_two_channel_spectrum(re, im, spectrum, short_prefix));
}

}  // namespace
}  // namespace veltrane::fx
