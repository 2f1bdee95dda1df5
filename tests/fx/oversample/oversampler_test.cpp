#include "core/fx/oversample/oversampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/fx/oversample/filter_design.hpp"

namespace veltrane::fx {
namespace {

constexpr double kOversamplerPi = 3.141592653589793;

// |H(f)| in dB for f in cycles per sample of the filter's own rate.
double magnitude_db(const std::vector<double>& taps, double f) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < taps.size(); ++n) {
    sum += taps[n] * std::polar(1.0, -2 * kOversamplerPi * f * static_cast<double>(n));
  }
  return 20 * std::log10(std::abs(sum));
}

// Worst stopband level from `edge` to 0.5, relative to the DC gain.
double worst_stopband_db(const std::vector<double>& taps, double edge) {
  double worst = -1000;
  for (int i = 0; i <= 4000; ++i) {
    const double f = edge + (0.5 - edge) * i / 4000.0;
    worst = std::max(worst, magnitude_db(taps, f));
  }
  return worst - magnitude_db(taps, 0);
}

// Kaiser's design rules: attenuation A = beta / 0.1102 + 8.7 dB over a
// transition of (A - 8) / (2.285 M) radians for order M.
double kaiser_attenuation(double beta) { return beta / 0.1102 + 8.7; }
double kaiser_half_transition(double beta, double order) {
  return (kaiser_attenuation(beta) - 8) / (2.285 * order) / (2 * kOversamplerPi) / 2;
}

TEST(OversamplerFilters, RejectTheirStopbandsAsKaiserEstimates) {
  // The 47-tap half-band with its implied centre tap.
  const HalfbandCoefficients h = design_halfband_kaiser_24();
  std::vector<double> halfband(47, 0.0);
  for (std::size_t j = 0; j < h.size(); ++j) halfband[2 * j] = h[j];
  halfband[23] = 0.5;
  const double halfband_rejection =
      -worst_stopband_db(halfband, 0.25 + kaiser_half_transition(8, 46));
  EXPECT_NEAR(halfband_rejection, kaiser_attenuation(8), 3.0);

  const auto lowpass_taps = design_kaiser_lowpass_79();
  const std::vector<double> lowpass(lowpass_taps.begin(), lowpass_taps.end());
  const double lowpass_rejection =
      -worst_stopband_db(lowpass, 0.435 / 2 + kaiser_half_transition(7, 78));
  EXPECT_NEAR(lowpass_rejection, kaiser_attenuation(7), 3.0);
}

TEST(Oversampler, ChainDelaysAnImpulseByFortyTwoFrames) {
  Oversampler oversampler = oversampler_new(OversamplingFactor::Four);
  const auto identity = [](float z) { return z; };
  std::vector<float> out;
  for (int n = 0; n < 128; ++n) {
    out.push_back(oversampler_process(oversampler, n == 0 ? 1.0f : 0.0f, identity));
  }
  const auto peak = std::max_element(out.begin(), out.end(),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
  EXPECT_EQ(peak - out.begin(), static_cast<long>(kOversamplerLatencyFrames));
  // The response is symmetric about the peak: a linear-phase whole delay.
  for (int k = 1; k < 30; ++k) {
    EXPECT_NEAR(out[42 - k], out[42 + k], 1e-6) << k;
  }
  // The impulse has left every buffer by now; a new one fills them until reset.
  EXPECT_TRUE(oversampler_is_quiescent(oversampler));
  oversampler_process(oversampler, 1.0f, identity);
  EXPECT_FALSE(oversampler_is_quiescent(oversampler));
  oversampler_reset(oversampler);
  EXPECT_TRUE(oversampler_is_quiescent(oversampler));
  EXPECT_EQ(oversampler.taps.size(), kKaiserLowpassTaps);
}

TEST(Oversampler, InterpolationEmitsTheFilteredPhaseThenTheCentreSample) {
  HalfbandStage stage;
  const HalfbandCoefficients h = design_halfband_kaiser_24();
  std::vector<float> input(30, 0.0f);
  input[0] = 1.0f;
  std::vector<float> out(60, 0.0f);
  halfband_interpolate(stage, h, input, out);
  // The impulse comes out as 2 h[k] on the even outputs and 1 after 11.
  for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(out[2 * k], 2.0f * h[k]) << k;
  for (std::size_t k = 0; k < 30; ++k) EXPECT_EQ(out[2 * k + 1], k == 11 ? 1.0f : 0.0f) << k;
}

}  // namespace
}  // namespace veltrane::fx
