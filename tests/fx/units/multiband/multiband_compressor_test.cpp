/*
 * Checks the three-band compressor against a separate copy of its crossover. Test signals go
 * through the unit and through the reference, and the output is compared with the reference bands
 * after the gain that the settings should produce. The settings are chosen so that this gain is
 * known without modelling the detector: a zero cap, a level below the thresholds, or a cap that is
 * fully reached. Both crossovers carry state, so they must receive the same samples in step.
 */
#include "core/fx/units/multiband/multiband_compressor.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace veltrane::fx {
namespace {

// Five shared values come first, then nine for each band, 32 in all. Slot k of a band is at 5 +
// band * 9 + k, so the mid band's threshold is at 14.
std::vector<double> multiband_defaults() {
  std::vector<double> v = {180, 2800, 1, 1, 0};
  const double band[3][9] = {{-24, 2.5, 24, 160, 6, 12, 0, 0.8, 18},
                             {-22, 2, 12, 110, 6, 12, 0, 0.8, 12},
                             {-26, 2.5, 4, 75, 6, 12, 0, 0.65, 6}};
  for (const auto& rows : band) v.insert(v.end(), rows, rows + 9);
  return v;
}

// At 48 kHz the sines lie near 84 Hz, 1.8 kHz and 13 kHz, one for each band of the 180/2800 split.
// The peak stays within twice the level.
float multiband_input(int n, double level) {
  return static_cast<float>(
      level * (std::sin(n * 0.011) + 0.6 * std::sin(n * 0.23) + 0.4 * std::sin(n * 1.7)));
}

// The three bands of the same crossover, rounded as the unit rounds them.
struct MultibandReference {
  ThreeBandCrossover crossover = three_band_crossover_new(48000, {180, 2800});
  // Advances the crossover, so it is to be called exactly once per sample.
  std::array<float, 3> bands(float x) {
    const auto b = three_band_crossover_split(crossover, x);
    return {static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2])};
  }
};

TEST(MultibandCompressor, CapZeroAppliesExactlyTheMakeupGain) {
  std::vector<double> values = multiband_defaults();
  for (std::size_t band = 0; band < 3; ++band) {
    values[5 + band * 9 + 0] = -60;  // far below the loud input
    values[5 + band * 9 + 5] = 0;    // cap
    values[5 + band * 9 + 6] = 6;    // makeup
  }
  MultibandCompressor unit = multiband_compressor_new(48000, values);
  MultibandReference reference;
  // 6 dB is a factor of about 1.995.
  const double makeup = std::pow(10.0, 6 / 20.0);
  for (int n = 0; n < 9600; ++n) {
    const float x = multiband_input(n, 0.5);
    const auto bands = reference.bands(x);
    const double expected = (static_cast<double>(bands[0]) + bands[1] + bands[2]) * makeup;
    const auto out = multiband_compressor_process_frame(unit, x, x);
    // The floor is binary32; the bands cancel, so the scale is theirs.
    const double scale = std::fabs(bands[0]) + std::fabs(bands[1]) + std::fabs(bands[2]);
    ASSERT_NEAR(out[0], expected, 1e-6 * scale + 1e-9) << n;
  }
}

TEST(MultibandCompressor, SoloTwoPassesTheMidBandOnly) {
  std::vector<double> values = multiband_defaults();
  // Solo counts bands from 1, so 2 selects index 1 of the bands; 0 means all of them.
  values[4] = 2;
  MultibandCompressor unit = multiband_compressor_new(48000, values);
  MultibandReference reference;
  for (int n = 0; n < 9600; ++n) {
    const float x = multiband_input(n, 0.001);  // far below every threshold
    const auto bands = reference.bands(x);
    const auto out = multiband_compressor_process_frame(unit, x, x);
    ASSERT_EQ(out[0], bands[1]) << n;
  }
  // Back to all bands over the 4 ms fade.
  values[4] = 0;
  multiband_compressor_update(unit, values);
  // 4 ms at 48 kHz are 192 frames, one time constant, after which the low band's weight has
  // covered 63.2 % of its way. The mid band is wanted before and after, so its weight never leaves
  // 1.
  for (int n = 0; n < 192; ++n) multiband_compressor_process_frame(unit, 0, 0);
  EXPECT_NEAR(unit.record->solo_weights[0].current, 1 - std::exp(-1.0), 1e-3);
  EXPECT_EQ(unit.record->solo_weights[1].current, 1.0);
}

TEST(MultibandCompressor, LoudBandsAreReducedNoFurtherThanTheirCap) {
  std::vector<double> values = multiband_defaults();
  for (std::size_t band = 0; band < 3; ++band) {
    // The bands lie tens of dB above this threshold, and at 20:1 they ask for far more reduction
    // than 6 dB, so the cap decides the gain.
    values[5 + band * 9 + 0] = -60;
    values[5 + band * 9 + 1] = 20;
    values[5 + band * 9 + 5] = 6;
  }
  MultibandCompressor unit = multiband_compressor_new(48000, values);
  MultibandReference reference;
  double in_energy = 0, out_energy = 0;
  for (int n = 0; n < 48000; ++n) {
    const float x = multiband_input(n, 0.5);
    const auto bands = reference.bands(x);
    const auto out = multiband_compressor_process_frame(unit, x, x);
    // The skip comes after both calls, so that the unit settles during the first half second and
    // the reference crossover stays in step.
    if (n < 24000) continue;
    in_energy += std::pow(static_cast<double>(bands[0]) + bands[1] + bands[2], 2);
    out_energy += static_cast<double>(out[0]) * out[0];
  }
  // Every band sits on its 6 dB cap.
  EXPECT_NEAR(10 * std::log10(out_energy / in_energy), -6.0, 0.05);
  EXPECT_FALSE(multiband_compressor_is_quiescent(unit));
  multiband_compressor_reset(unit);
  EXPECT_TRUE(multiband_compressor_is_quiescent(unit));
}

}  // namespace
}  // namespace veltrane::fx
