// The de-esser's band and reduction limits, and the transient shaper's
// attack and sustain gains.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "core/fx/units/dynamics/de_esser.hpp"
#include "core/fx/units/dynamics/transient_shaper.hpp"

namespace veltrane::fx {
namespace {

constexpr double kShaperRate = 48000.0;

// frequency, q, threshold, ratio, range, attack, release, knee, detector,
// link, split, mix, listen.
using DeEsserValues = std::array<double, kDeEsserValueCount>;

DeEsserValues de_esser_defaults() { return {7000, 1.8, -25, 5, 10, 1.5, 60, 6, 3, 1, 1, 1, 0}; }

float sine_at(double hz, int n, double amplitude = 1.0) {
  return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / kShaperRate));
}

// Peak of the output over the last quarter second of one second.
double settled_peak(DeEsser& unit, double hz, double amplitude) {
  double peak = 0;
  for (int n = 0; n < 48000; ++n) {
    const float x = sine_at(hz, n, amplitude);
    const float y = de_esser_process(unit, x, x)[0];
    if (n >= 36000) peak = std::max(peak, std::fabs(double{y}));
  }
  return peak;
}

TEST(DeEsser, BandHasUnityGainAtItsCentre) {
  DeEsserValues values = de_esser_defaults();
  values[12] = 1;  // listen: the output is the band
  for (const double q : {0.5, 1.8, 6.0}) {
    values[1] = q;
    DeEsser unit = de_esser_new(static_cast<float>(kShaperRate), values);
    EXPECT_NEAR(settled_peak(unit, 7000, 0.5), 0.5, 0.5 * 0.003) << q;
  }
}

TEST(DeEsser, NoReductionWithRatioOneOrRangeZero) {
  for (const int slot : {3, 4}) {
    DeEsserValues values = de_esser_defaults();
    values[slot] = slot == 3 ? 1 : 0;
    DeEsser unit = de_esser_new(static_cast<float>(kShaperRate), values);
    for (int n = 0; n < 9600; ++n) {
      const float x = sine_at(7000, n) + sine_at(300, n, 0.3);
      const std::array<float, 2> y = de_esser_process(unit, x, -x);
      ASSERT_EQ(y[0], x) << slot << " " << n;
      ASSERT_EQ(y[1], -x) << slot << " " << n;
    }
  }
}

TEST(DeEsser, SplitOneLeavesAQuietBandAloneAndReductionStopsAtTheRange) {
  // A loud 100 Hz tone: its band share is far below the threshold.
  DeEsser low = de_esser_new(static_cast<float>(kShaperRate), de_esser_defaults());
  EXPECT_NEAR(settled_peak(low, 100, 0.9), 0.9, 1e-4);
  // A full-scale 7 kHz tone with split 0: the whole signal is cut, by no
  // more than the 10 dB maximum.
  DeEsserValues values = de_esser_defaults();
  values[3] = 40;
  values[10] = 0;
  DeEsser loud = de_esser_new(static_cast<float>(kShaperRate), values);
  EXPECT_NEAR(settled_peak(loud, 7000, 1.0), std::pow(10.0, -10.0 / 20), 0.01);
}

// attack gain, sustain gain, fast ms, slow ms, link, low cut, output gain,
// mix.
using ShaperValues = std::array<double, kTransientShaperValueCount>;

TEST(TransientShaper, SteadyLevelGetsOnlyTheOutputGain) {
  for (const double low_cut : {0.0}) {
    const ShaperValues values = {18, -18, 1.8, 45, 1, low_cut, -6, 1};
    TransientShaper unit = transient_shaper_new(kShaperRate, values);
    float y = 0;
    for (int n = 0; n < 96000; ++n) y = transient_shaper_process(unit, 0.5f, 0.5f)[0];
    EXPECT_NEAR(20 * std::log10(y / 0.5), -6, 0.01) << low_cut;
  }
}

TEST(TransientShaper, AttackGainCapsAtItsValue) {
  const ShaperValues values = {18, 0, 1.8, 45, 1, 0, 0, 1};
  TransientShaper unit = transient_shaper_new(kShaperRate, values);
  double largest = 0;
  for (int n = 0; n < 4800; ++n) {
    largest = std::max(largest, double{transient_shaper_process(unit, 0.25f, 0.25f)[0]} / 0.25);
  }
  EXPECT_NEAR(20 * std::log10(largest), 18, 1e-5);
  // Mix 0 passes the input.
  TransientShaper dry = transient_shaper_new(kShaperRate, ShaperValues{18, 0, 1.8, 45, 1, 0, 0, 0});
  EXPECT_EQ(transient_shaper_process(dry, 0.3f, -0.7f), (std::array<float, 2>{0.3f, -0.7f}));
}

TEST(TransientShaper, DetectorLowCutFeedsOnlyTheChange) {
  // With a 3 kHz low cut a constant level leaves the detectors silent.
  TransientShaper unit =
      transient_shaper_new(kShaperRate, ShaperValues{18, -18, 1.8, 45, 1, 3000, 0, 1});
  for (int n = 0; n < 48000; ++n) transient_shaper_process(unit, 0.5f, 0.5f);
  EXPECT_LT(unit.fast[0], 1e-6f);
  transient_shaper_reset(unit);
  EXPECT_EQ(unit.high_pass[0], 0.0f);
}

}  // namespace
}  // namespace veltrane::fx
