// The envelope filter: its three responses at a fixed cutoff against the
// analytic state-variable filter, where the cutoff rests in silence, the dry
// path and the sidechain listen.
#include "core/fx/units/envelope_filter/envelope_filter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace veltrane::fx {
namespace {

constexpr double kEnvelopeRate = 48000.0;

// base, span, q, mix, morph, direction, body, wet trim, sensitivity, attack,
// release, contour, link, low cut, high cut, blend, detector, listen.
using EnvelopeValues = std::array<double, kEnvelopeFilterValueCount>;

EnvelopeValues envelope_defaults() {
  return {115, 3.75, 1.9, 0.84, -0.3, 0, 145, -1, -24, 3.2, 160, 0.6, 1, 45, 3600, 0.26, 16, 0};
}

// The analytic state-variable responses at `hz`: low-pass, normalised
// band-pass and high-pass by morph -1, 0 and +1.
double analytic_svf_db(double morph, double cutoff, double q, double hz) {
  const double g = std::tan(std::numbers::pi * cutoff / kEnvelopeRate);
  const std::complex<double> s(0, std::tan(std::numbers::pi * hz / kEnvelopeRate) / g);
  const std::complex<double> d = s * s + s / q + 1.0;
  const std::complex<double> h = morph < 0 ? 1.0 / d : morph > 0 ? s * s / d : s / q / d;
  return 20 * std::log10(std::abs(h));
}

TEST(EnvelopeFilter, SpanZeroMorphsMatchTheAnalyticFilter) {
  for (const double morph : {-1.0, 0.0, 1.0}) {
    EnvelopeValues values = envelope_defaults();
    values[0] = 1000;
    values[1] = 0;
    values[2] = 3;
    values[3] = 1;
    values[4] = morph;
    values[6] = 0;  // no low-end protection
    values[7] = 0;
    EnvelopeFilter unit = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
    std::vector<double> h(1 << 14);
    for (std::size_t n = 0; n < h.size(); ++n) {
      h[n] = envelope_filter_process(unit, n == 0 ? 1.0f : 0.0f, 0.0f)[0];
    }
    EXPECT_EQ(unit.cutoff[0], 1000.0);
    for (int i = 0; i < 30; ++i) {
      const double hz = 25.0 * std::pow(800.0, i / 29.0);
      const double expected = analytic_svf_db(morph, 1000, 3, hz);
      if (expected < -80) continue;
      std::complex<double> sum = 0;
      for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * std::polar(1.0, -2 * std::numbers::pi * hz / kEnvelopeRate * double(n));
      }
      EXPECT_NEAR(20 * std::log10(std::abs(sum)), expected, 0.01) << morph << " at " << hz;
    }
  }
}

TEST(EnvelopeFilter, SilenceRestsTheCutoffAtTheBaseOrTheTop) {
  for (const double direction : {0.0, 1.0}) {
    EnvelopeValues values = envelope_defaults();
    values[5] = direction;
    EnvelopeFilter unit = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
    for (int n = 0; n < 4800; ++n) envelope_filter_process(unit, 0.0f, 0.0f);
    const double expected = direction == 0 ? 115 : 115 * std::exp2(3.75);
    EXPECT_NEAR(unit.cutoff[0], expected, expected * 1e-9) << direction;
    EXPECT_NEAR(unit.cutoff[1], expected, expected * 1e-9) << direction;
  }
}

TEST(EnvelopeFilter, LoudInputSweepsUpAndSpanZeroHolds) {
  EnvelopeValues values = envelope_defaults();
  EnvelopeFilter sweeping = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
  values[1] = 0;
  EnvelopeFilter fixed = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
  for (int n = 0; n < 9600; ++n) {
    const auto x = static_cast<float>(0.7 * std::sin(n * 0.05));
    envelope_filter_process(sweeping, x, x);
    envelope_filter_process(fixed, x, x);
  }
  EXPECT_GT(sweeping.cutoff[0], 115 * 4);
  EXPECT_EQ(fixed.cutoff[0], 115.0);
}

TEST(EnvelopeFilter, LowEndProtectionKeepsTheDryBass) {
  // A high-pass wet path at a fixed 1 kHz removes a 50 Hz tone unless the
  // body filter keeps the bass out of the effect: off at 0 Hz, full from 20.
  const struct {
    double body_hz;
    double low;
    double high;
  } cases[] = {{0, 0, 0.01}, {200, 0.45, 0.56}};
  for (const auto& c : cases) {
    EnvelopeValues values = envelope_defaults();
    values[0] = 1000;
    values[1] = 0;
    values[3] = 1;
    values[4] = 1;
    values[6] = c.body_hz;
    values[7] = 0;
    EnvelopeFilter unit = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
    double peak = 0;
    for (int n = 0; n < 48000; ++n) {
      const auto x =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 50 * n / kEnvelopeRate));
      const float y = envelope_filter_process(unit, x, x)[0];
      if (n >= 24000) peak = std::max(peak, std::fabs(double{y}));
    }
    EXPECT_GE(peak, c.low) << c.body_hz;
    EXPECT_LE(peak, c.high) << c.body_hz;
  }
}

TEST(EnvelopeFilter, MixZeroIsDryAndListenGivesTheSidechain) {
  EnvelopeValues values = envelope_defaults();
  values[3] = 0;
  EnvelopeFilter dry = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
  for (int n = 0; n < 4800; ++n) {
    const auto x = static_cast<float>(0.7 * std::sin(n * 0.05));
    ASSERT_EQ(envelope_filter_process(dry, x, -x), (std::array<float, 2>{x, -x})) << n;
  }
  values[13] = 0;
  values[14] = 0;  // both cuts off: the sidechain is the input
  EnvelopeFilter unit = envelope_filter_new(static_cast<float>(kEnvelopeRate), values);
  values[17] = 1;
  envelope_filter_update(unit, values);
  for (int n = 0; n < 192; ++n) envelope_filter_process(unit, 0.5f, 0.5f);
  EXPECT_NEAR(unit.listen.current, 1 - std::exp(-1.0), 1e-9) << "4 ms";
  for (int n = 0; n < 9600; ++n) envelope_filter_process(unit, 0.5f, 0.5f);
  EXPECT_NEAR(envelope_filter_process(unit, 0.5f, 0.5f)[0], 0.5f, 1e-6);
  envelope_filter_reset(unit);
  EXPECT_EQ(unit.cutoff[0], 0.0);
  EXPECT_EQ(unit.detector[0].envelope, 0.0);
}

}  // namespace
}  // namespace veltrane::fx
