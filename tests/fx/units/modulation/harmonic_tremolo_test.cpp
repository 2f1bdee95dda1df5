#include "core/fx/units/modulation/harmonic_tremolo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fx/units/modulation/modulation_values.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using modulation_test::modulation_kind_values;

HarmonicTremolo make_tremolo(std::initializer_list<std::pair<P, double>> set,
                             double division_beats = 0) {
  return harmonic_tremolo_new(48000, modulation_kind_values(EffectKindId::HarmonicTremolo, set),
                              division_beats);
}

TEST(HarmonicTremolo, DivisionRateFollowsTheTempoWithinItsLimits) {
  struct Case {
    double tempo;
    double hz;
  };
  // "1/8" is half a beat: 4 Hz at 120; tempi count as 20..480.
  for (const Case c : {Case{120, 4}, Case{10, 20.0 / 30}, Case{1000, 16}}) {
    HarmonicTremolo unit = make_tremolo({{P::TremoloDivision, 4}}, 0.5);
    const int frames = 4800;
    for (int n = 0; n < frames; ++n) harmonic_tremolo_process(unit, 0, 0, c.tempo);
    const double expected = c.hz * frames / 48000;
    EXPECT_NEAR(unit.phase, expected - std::floor(expected), 1e-9) << c.tempo;
  }
}

TEST(HarmonicTremolo, BandsInOppositionAtHalfACycle) {
  HarmonicTremolo unit = make_tremolo({{P::TremoloBandPhase, 180},
                                       {P::TremoloLampMs, 0},
                                       {P::WaveShape, 0},
                                       {P::TremoloProtection, 0}});
  for (int n = 0; n < 20000; ++n) {
    harmonic_tremolo_process(unit, 0.1f, 0.1f, 120);
    // Full low gain meets the high band's minimum.
    ASSERT_NEAR(unit.lfo[0], -unit.lfo[1], 1e-9) << n;
    ASSERT_NEAR(unit.lfo[2], -unit.lfo[3], 1e-9) << n;
  }
}

TEST(HarmonicTremolo, DepthZeroWithFlatTrimsReturnsTheInput) {
  for (const double mix : {1.0, 0.0, 0.4}) {
    HarmonicTremolo unit =
        make_tremolo({{P::TremoloLowDepth, 0}, {P::TremoloHighDepth, 0}, {P::Mix, mix}});
    std::uint32_t seed = 3;
    for (int n = 0; n < 5000; ++n) {
      seed = seed * 1664525u + 1013904223u;
      const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      const auto out = harmonic_tremolo_process(unit, x, 0.5f * x, 120);
      ASSERT_EQ(out[0], x) << mix;
      ASSERT_EQ(out[1], 0.5f * x) << mix;
    }
  }
}

TEST(HarmonicTremolo, ADryStretchRunsTheUnitAsAWetOne) {
  // A mix of 0 passes the input, yet the crossover, LFOs and detectors run
  // on: once the mix opens, the unit sounds as one that was wet all along.
  HarmonicTremolo dry = make_tremolo({{P::Mix, 0.0}});
  HarmonicTremolo wet = make_tremolo({{P::Mix, 1.0}});
  std::uint32_t seed = 11;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  };
  for (int n = 0; n < 3000; ++n) {
    const float x = next();
    harmonic_tremolo_process(dry, x, -x, 120);
    harmonic_tremolo_process(wet, x, -x, 120);
  }
  harmonic_tremolo_update(
      dry, modulation_kind_values(EffectKindId::HarmonicTremolo, {{P::Mix, 1.0}}), 0);
  for (int n = 0; n < 3000; ++n) {
    const float x = next();
    const auto a = harmonic_tremolo_process(dry, x, 0.3f * x, 120);
    const auto b = harmonic_tremolo_process(wet, x, 0.3f * x, 120);
    ASSERT_EQ(a[0], b[0]) << n;
    ASSERT_EQ(a[1], b[1]) << n;
  }
}

TEST(HarmonicTremolo, PickProtectionEasesTheDepthOnAnAttack) {
  HarmonicTremolo unit = make_tremolo({{P::TremoloProtection, 1}});
  for (int n = 0; n < 4800; ++n) harmonic_tremolo_process(unit, 0.001f, 0.001f, 120);
  EXPECT_EQ(unit.protection, 0);
  harmonic_tremolo_process(unit, 0.9f, 0.9f, 120);
  EXPECT_GT(unit.protection, 0.5);
  const double after_attack = unit.protection;
  for (int n = 0; n < 48 * 95; ++n) harmonic_tremolo_process(unit, 0, 0, 120);
  // Recovers with the 95 ms pick recovery.
  EXPECT_NEAR(unit.protection, after_attack * std::exp(-1.0), 0.05);
}

TEST(HarmonicTremolo, OpticalResponseSmoothsTheEdges) {
  HarmonicTremolo instant = make_tremolo({{P::TremoloLampMs, 0}, {P::WaveShape, 1}});
  HarmonicTremolo lamp = make_tremolo({{P::TremoloLampMs, 20}, {P::WaveShape, 1}});
  EXPECT_EQ(instant.optical_attack, 1);
  double largest_instant = 0, largest_lamp = 0;
  double last_instant = 0, last_lamp = 0;
  for (int n = 0; n < 48000; ++n) {
    harmonic_tremolo_process(instant, 0, 0, 120);
    harmonic_tremolo_process(lamp, 0, 0, 120);
    if (n > 0) {
      largest_instant = std::max(largest_instant, std::fabs(instant.lfo[0] - last_instant));
      largest_lamp = std::max(largest_lamp, std::fabs(lamp.lfo[0] - last_lamp));
    }
    last_instant = instant.lfo[0];
    last_lamp = lamp.lfo[0];
  }
  EXPECT_LT(largest_lamp, 0.5 * largest_instant);
}

TEST(HarmonicTremolo, ResetSilenceAndShape) {
  HarmonicTremolo unit = make_tremolo({});
  for (int n = 0; n < 1000; ++n) harmonic_tremolo_process(unit, 0.3f, 0.2f, 120);
  EXPECT_FALSE(harmonic_tremolo_is_silent(unit));
  harmonic_tremolo_reset(unit);
  EXPECT_TRUE(harmonic_tremolo_is_silent(unit));
  EXPECT_EQ(unit.phase, 0);
  EXPECT_FALSE(unit.started);
  const std::vector<double> sixteen(16, 0.5);
  EXPECT_THAT([&] { harmonic_tremolo_new(48000, sixteen, 0); },
              veltrane::test::ThrowsInternalError("harmonic tremolo descriptor shape"));
}

}  // namespace
}  // namespace veltrane::fx
