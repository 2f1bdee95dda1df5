/*
 * Checks the phaser through its impulse response and through paired runs. A unit is built from
 * four slot values, fed a single 1 and then zeros, and the recorded output is transformed at
 * chosen frequencies and held against a flat magnitude or an independent allpass formula. The
 * other tests read the unit's channels directly to check clamping, reset and the decay to silence.
 * Processing advances the state inside the unit, so an impulse measurement needs a freshly built
 * one.
 */
#include "core/fx/units/modulation/phaser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/fx/units/modulation/modulation_values.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

constexpr double kPhaserTestRate = 48000;

// The array follows the unit's slot order, with the first slot held at 0.3; swapping two entries
// would still compile.
PhaserUnit make_phaser(std::uint32_t stages, double depth, double feedback, double mix) {
  const std::array<double, 4> values = {0.3, depth, feedback, mix};
  return phaser_build(stages, kPhaserTestRate, values);
}

// Runs channel 0 alone, so channel 1 stays as it was built.
std::vector<double> phaser_impulse(PhaserUnit& unit, std::size_t length) {
  std::vector<double> out(length);
  for (std::size_t n = 0; n < length; ++n) {
    out[n] = phaser_process_channel(unit, 0, n == 0 ? 1.0f : 0.0f);
  }
  return out;
}

// The cookbook allpass at 1100 Hz, the fixed sweep point of depth 0.
std::complex<double> cookbook_allpass(double hz) {
  const double w0 = 2 * 3.141592653589793 * 1100 / kPhaserTestRate;
  // This is sin(w0)/(2Q) with Q = 1.
  const double alpha = std::sin(w0) / 2;
  const std::complex<double> z1 = std::polar(1.0, -2 * 3.141592653589793 * hz / kPhaserTestRate);
  const std::complex<double> z2 = z1 * z1;
  const double c = -2 * std::cos(w0);
  // The numerator holds the denominator's coefficients in reverse order, which makes the magnitude
  // 1 and leaves only phase.
  return ((1 - alpha) + c * z1 + (1 + alpha) * z2) / ((1 + alpha) + c * z1 + (1 - alpha) * z2);
}

TEST(Phaser, FullWetAtDepthZeroIsAnAllpass) {
  // The stage state is binary32: its rounding alone moves the measured
  // magnitude by up to about 1.4e-4 dB (the same chain in binary64 is flat
  // to 1e-13 dB), so the bound leaves room for that and no more.
  for (const std::uint32_t stages : {2u, 4u, 6u, 12u}) {
    PhaserUnit unit = make_phaser(stages, 0, 0, 1);
    const std::vector<double> impulse = phaser_impulse(unit, 8192);
    for (int k = 1; k <= 60; ++k) {
      // Logarithmic spacing: k = 20 gives 200 Hz and k = 60 gives 20 kHz.
      const double hz = 20.0 * std::pow(1000.0, k / 60.0);
      const double db =
          20 * std::log10(std::abs(modulation_test::response_at(impulse, hz, kPhaserTestRate)));
      EXPECT_NEAR(db, 0, 3e-4) << stages << " stages at " << hz;
    }
  }
}

// With half dry and half wet the response is (1 + A^4)/2, which vanishes where the four stages
// together turn the phase by an odd multiple of 180 degrees.
TEST(Phaser, HalfMixMatchesTheCookbookNotches) {
  const std::uint32_t stages = 4;
  PhaserUnit unit = make_phaser(stages, 0, 0, 0.5);
  const std::vector<double> impulse = phaser_impulse(unit, 8192);
  for (int k = 0; k < 30; ++k) {
    const double hz = 30.0 * std::pow(600.0, k / 29.0);
    const double expected = 0.5 * std::abs(1.0 + std::pow(cookbook_allpass(hz), stages));
    EXPECT_NEAR(std::abs(modulation_test::response_at(impulse, hz, kPhaserTestRate)), expected,
                2e-5)
        << hz;
  }
}

TEST(Phaser, FeedbackAddsAShareOfTheInput) {
  // Feedback 0.5 at mix 1: the chain plus 0.15 of the input.
  PhaserUnit with = make_phaser(6, 0.8, 0.5, 1);
  PhaserUnit without = make_phaser(6, 0.8, 0, 1);
  // Both units take the same sample in each pass, so their moving sweeps stay aligned and the
  // difference is the feedback share alone.
  for (int n = 0; n < 2000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.1));
    EXPECT_NEAR(phaser_process_channel(with, 0, x),
                phaser_process_channel(without, 0, x) + 0.15f * x, 2e-6f);
  }
}

TEST(Phaser, ChangesActOnlyWhenAValueMoves) {
  PhaserUnit unit = make_phaser(4, 0.8, 0.5, 0.6);
  for (int n = 0; n < 100; ++n) phaser_process(unit, 0.1f, 0.1f);
  const double phase = unit.channels[0].phase;
  const std::array<double, 4> same = {0.3, 0.8, 0.5, 0.6};
  phaser_update(unit, same);
  EXPECT_EQ(unit.channels[0].phase, phase);
  // Depth 2.0 and feedback -3.0 lie out of range and must arrive clamped to 1.0 and -0.95.
  const std::array<double, 4> moved = {0.3, 2.0, -3.0, 0.6};
  phaser_update(unit, moved);
  EXPECT_EQ(unit.channels[1].depth, 1.0);
  EXPECT_EQ(unit.channels[1].feedback, -0.95);
}

TEST(Phaser, MixZeroResetAndTail) {
  PhaserUnit unit = make_phaser(8, 1, 0.5, 0);
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 3000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.21));
    const auto out = phaser_process(unit, x, -x);
    ASSERT_EQ(out[0], x);
    ASSERT_EQ(out[1], -x);
  }
  // The output was purely dry, yet the stages kept running underneath and hold signal.
  EXPECT_FALSE(phaser_is_silent(unit));
  phaser_reset(unit);
  EXPECT_TRUE(phaser_is_silent(unit));
  EXPECT_EQ(unit.channels[0].phase, 0);
  for (int n = 0; n < 3000; ++n) phaser_process(unit, n < 100 ? 0.5f : 0.0f, 0.0f);
  int frames = 0;
  // The limit of ten seconds ends the loop if the tail never dies, and the check after it then
  // fails.
  while (!phaser_is_silent(unit) && frames < 48000 * 10) {
    phaser_process(unit, 0, 0);
    ++frames;
  }
  EXPECT_TRUE(phaser_is_silent(unit));
}

}  // namespace
}  // namespace veltrane::fx
