// Equalizer responses measured from impulse responses against the cookbook
// formulas evaluated here, and the dynamic equalizer against the analytic
// state-variable bell and its reduction limit.
#include "core/fx/units/eq/equalizer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/fx/units/eq/dynamic_equalizer.hpp"

namespace veltrane::fx {
namespace {

constexpr double kEqRate = 48000.0;
using Complex = std::complex<double>;

// Magnitude in dB of an impulse response at `hz`, by its transform.
double measured_db(const std::vector<double>& h, double hz) {
  // The transform is summed directly at the one frequency asked for, so hz need not fall on a bin.
  // The response must have died away by the end of h, because a cut-off tail would show up as
  // error in the result.
  Complex sum = 0;
  const double w = 2 * std::numbers::pi * hz / kEqRate;
  for (std::size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * double(n));
  return 20 * std::log10(std::abs(sum));
}

// The impulse enters the left channel alone and the left output is kept. The unit is taken by
// reference and its state carries on from whatever it processed before, so pass one that has not
// run yet to get a true impulse response.
std::vector<double> equalizer_impulse(EqualizerUnit& unit, std::size_t length) {
  std::vector<double> h(length);
  for (std::size_t n = 0; n < length; ++n) {
    h[n] = equalizer_process(unit, n == 0 ? 1.0f : 0.0f, 0.0f)[0];
  }
  return h;
}

// The Audio EQ Cookbook's designs, magnitude at `hz`.
double cookbook_db(EqualizerMode mode, double f0, double gain, double q, double hz) {
  const double w0 = 2 * std::numbers::pi * f0 / kEqRate;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / (2 * q);
  // Dividing by 40 makes a the square root of the linear gain. At f0 the peak's numerator and
  // denominator reduce to alpha * a and alpha / a, whose ratio is a squared: 12 dB gives a = 1.995
  // and a ratio of 3.98.
  const double a = std::pow(10.0, gain / 40);
  const double r = 2 * std::sqrt(a) * alpha;
  std::array<double, 3> b{};
  std::array<double, 3> den{};
  switch (mode) {
    case EqualizerMode::Peak:
      b = {1 + alpha * a, -2 * c, 1 - alpha * a};
      den = {1 + alpha / a, -2 * c, 1 - alpha / a};
      break;
    case EqualizerMode::LowShelf:
      // At 0 Hz these coefficients sum to 4a²(1 - c) over 4(1 - c), the full shelf gain, and at
      // the Nyquist frequency the ratio is 1. The high shelf swaps the two ends by flipping the
      // sign of the cosine terms.
      b = {a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c),
           a * ((a + 1) - (a - 1) * c - r)};
      den = {(a + 1) + (a - 1) * c + r, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - r};
      break;
    case EqualizerMode::HighShelf:
      b = {a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c),
           a * ((a + 1) + (a - 1) * c - r)};
      den = {(a + 1) - (a - 1) * c + r, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - r};
      break;
    case EqualizerMode::Lowpass:
      b = {(1 - c) / 2, 1 - c, (1 - c) / 2};
      den = {1 + alpha, -2 * c, 1 - alpha};
      break;
    case EqualizerMode::Highpass:
      b = {(1 + c) / 2, -(1 + c), (1 + c) / 2};
      den = {1 + alpha, -2 * c, 1 - alpha};
      break;
  }
  // z1 is one sample of delay on the unit circle. Numerator and denominator are both left unscaled
  // by den[0], which cancels in the ratio.
  const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kEqRate);
  const Complex num = b[0] + b[1] * z1 + b[2] * z1 * z1;
  const Complex d = den[0] + den[1] * z1 + den[2] * z1 * z1;
  return 20 * std::log10(std::abs(num / d));
}

std::vector<double> thirty_frequencies() {
  std::vector<double> f;
  // Steps are logarithmic, each about 1.26 times the last, or a third of an octave.
  for (int i = 0; i < 30; ++i) f.push_back(25.0 * std::pow(800.0, i / 29.0));  // 25 Hz..20 kHz
  return f;
}

TEST(Equalizer, FiveModesMatchTheCookbook) {
  struct Case {
    EqualizerMode mode;
    double frequency;
    double gain;
    double q;
  };
  const Case cases[] = {
      {EqualizerMode::Peak, 1000, 12, 0.707},     {EqualizerMode::Peak, 3000, -18, 4},
      {EqualizerMode::Peak, 150, 6, 0.3},         {EqualizerMode::LowShelf, 200, 9, 0.707},
      {EqualizerMode::LowShelf, 500, -12, 1.5},   {EqualizerMode::HighShelf, 6000, 6, 0.707},
      {EqualizerMode::HighShelf, 2500, -15, 0.5}, {EqualizerMode::Lowpass, 1000, 0, 0.707},
      {EqualizerMode::Lowpass, 8000, 0, 5},       {EqualizerMode::Highpass, 300, 0, 0.707},
      {EqualizerMode::Highpass, 2000, 0, 3},
  };
  for (const Case& c : cases) {
    // The pass modes take two values, frequency and q, while the others take gain between them.
    // The gain of 0 in the pass rows is a filler that the cookbook's pass formulas do not use.
    const bool pass = c.mode == EqualizerMode::Lowpass || c.mode == EqualizerMode::Highpass;
    std::vector<double> values = pass ? std::vector<double>{c.frequency, c.q}
                                      : std::vector<double>{c.frequency, c.gain, c.q};
    EqualizerUnit unit = equalizer_new(static_cast<float>(kEqRate), c.mode, values);
    const std::vector<double> h = equalizer_impulse(unit, 1 << 14);
    for (const double hz : thirty_frequencies()) {
      const double expected = cookbook_db(c.mode, c.frequency, c.gain, c.q, hz);
      // Deep stop bands are limited by the binary32 output, not the design.
      if (expected < -80) continue;
      EXPECT_NEAR(measured_db(h, hz), expected, 0.01)
          << static_cast<int>(c.mode) << " " << c.frequency << " Hz at " << hz;
    }
  }
}

// With 0 dB the cookbook's a is 1, so numerator and denominator are equal and cancel whatever q
// is. Changing q in mid-signal checks that the filter's running state stays consistent with the
// new coefficients too.
TEST(Equalizer, ZeroGainPeakIsTransparentAndAQChangeKeepsIt) {
  EqualizerUnit unit = equalizer_new(static_cast<float>(kEqRate), EqualizerMode::Peak,
                                     std::vector<double>{1000, 0, 0.707});
  for (int n = 0; n < 4800; ++n) {
    const auto x = static_cast<float>(std::sin(n * 0.07) * 0.8);
    if (n == 2400) {
      // This is a copy, so it still holds the old design after the update. Without the comparison
      // the test would also pass if the new q were ignored.
      const filter::BiquadCoefficients before = unit.filter.coefficients;
      equalizer_update(unit, std::vector<double>{1000, 0, 4});
      ASSERT_NE(unit.filter.coefficients.a2, before.a2) << "redesigned";
    }
    const std::array<float, 2> y = equalizer_process(unit, x, -x);
    ASSERT_NEAR(y[0], x, 1e-6) << n;
    ASSERT_NEAR(y[1], -x, 1e-6) << n;
  }
}

TEST(Equalizer, FrequencyAboveTheLimitIsDesignedAtTheLimit) {
  EqualizerUnit unit = equalizer_new(static_cast<float>(kEqRate), EqualizerMode::Peak,
                                     std::vector<double>{30000, 6, 1});
  // The settings hold the limited frequency, 0.45 * 48000 = 21600 Hz, not the 30000 Hz requested.
  // The response is therefore compared with a cookbook peak at 21600 Hz, including one point above
  // it.
  EXPECT_EQ(unit.filter.settings.frequency, 0.45 * kEqRate);
  const std::vector<double> h = equalizer_impulse(unit, 1 << 14);
  for (const double hz : {1000.0, 15000.0, 21600.0, 23000.0}) {
    EXPECT_NEAR(measured_db(h, hz), cookbook_db(EqualizerMode::Peak, 21600, 6, 1, hz), 0.01);
  }
  // Non-finite values take the defaults.
  equalizer_update(unit, std::vector<double>{NAN, NAN, NAN});
  EXPECT_EQ(unit.filter.settings.frequency, 1000.0);
  EXPECT_EQ(unit.filter.settings.gain, 0.0);
  EXPECT_EQ(unit.filter.settings.q, 0.707);
  equalizer_reset(unit);
  EXPECT_TRUE(equalizer_is_silent(unit));
}

// frequency, q, static gain, range, threshold, ratio, knee, attack, release,
// blend, detector, link, listen.
using DynamicValues = std::array<double, kDynamicEqualizerValueCount>;

DynamicValues dynamic_defaults() { return {2800, 2, 0, -6, -24, 2.5, 6, 8, 110, 1, 12, 1, 0}; }

// The state-variable bell: (s^2 + (A/Q) s + 1) / (s^2 + s/(A Q) + 1) with the
// frequency prewarped at the centre.
double analytic_bell_db(double centre, double q, double gain_db, double hz) {
  // At the centre s is j, so s * s + 1 vanishes and the ratio left is (a / q) / (1 / (a * q)) = a
  // squared, which is gain_db.
  const double a = std::pow(10.0, gain_db / 40);
  const double g = std::tan(std::numbers::pi * centre / kEqRate);
  const Complex s(0, std::tan(std::numbers::pi * hz / kEqRate) / g);
  return 20 * std::log10(std::abs((s * s + a / q * s + 1.0) / (s * s + s / (a * q) + 1.0)));
}

// An impulse response describes the unit only while its gain stands still, which a range of 0
// ensures.
TEST(DynamicEqualizer, RangeZeroIsTheStaticBell) {
  for (const double gain : {-9.0, 0.0, 6.0}) {
    DynamicValues values = dynamic_defaults();
    values[2] = gain;
    values[3] = 0;
    DynamicEqualizer unit = dynamic_equalizer_new(static_cast<float>(kEqRate), values);
    std::vector<double> h(1 << 14);
    for (std::size_t n = 0; n < h.size(); ++n) {
      h[n] = dynamic_equalizer_process(unit, n == 0 ? 1.0f : 0.0f, 0.0f)[0];
    }
    for (const double hz : thirty_frequencies()) {
      EXPECT_NEAR(measured_db(h, hz), analytic_bell_db(2800, 2, gain, hz), 0.01)
          << gain << " dB at " << hz;
    }
  }
}

double dynamic_settled_gain(DynamicValues values, double amplitude) {
  DynamicEqualizer unit = dynamic_equalizer_new(static_cast<float>(kEqRate), values);
  double peak = 0;
  for (int n = 0; n < 48000; ++n) {
    const auto x =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 2800 * n / kEqRate));
    const float y = dynamic_equalizer_process(unit, x, x)[0];
    if (n >= 36000) peak = std::max(peak, std::fabs(double{y}));
  }
  return 20 * std::log10(peak / amplitude);
}

TEST(DynamicEqualizer, LoudBandMovesByAtMostTheRange) {
  DynamicValues values = dynamic_defaults();
  // A full-scale tone is 24 dB over the threshold, and by the usual compressor law ratio 20 would
  // ask for 24 * (1 - 1/20) = 22.8 dB, so the 6 dB range is what stops it. The ratio stays at 20
  // for the next two cases.
  values[5] = 20;
  EXPECT_NEAR(dynamic_settled_gain(values, 1.0), -6, 0.05);
  // The sign of the range sets the direction: a positive one boosts a loud band.
  values[3] = 6;
  EXPECT_NEAR(dynamic_settled_gain(values, 0.5), 6, 0.05);
  values[2] = -3;
  EXPECT_NEAR(dynamic_settled_gain(values, 0.5), 3, 0.05) << "static gain adds";
  // Below the threshold the band is left alone; ratio 1 never acts.
  EXPECT_NEAR(dynamic_settled_gain(dynamic_defaults(), 0.001), 0, 0.01);
  values = dynamic_defaults();
  values[5] = 1;
  EXPECT_NEAR(dynamic_settled_gain(values, 1.0), 0, 0.01);
}

TEST(DynamicEqualizer, ListenGivesTheDetectorBand) {
  DynamicValues values = dynamic_defaults();
  values[12] = 1;
  // The default range would pull a tone this loud down, so 0 dB also shows that the bell's gain is
  // not in the listen output.
  EXPECT_NEAR(dynamic_settled_gain(values, 0.5), 0, 0.02) << "unity at the centre";
  values[12] = 1;
  DynamicEqualizer unit = dynamic_equalizer_new(static_cast<float>(kEqRate), values);
  double peak = 0;
  for (int n = 0; n < 48000; ++n) {
    const auto x = static_cast<float>(std::sin(2 * std::numbers::pi * 100 * n / kEqRate));
    // Both branches process the frame, since the filters must run through the skipped part for
    // their start-up transient to fade.
    if (n >= 36000)
      peak = std::max(peak, std::fabs(double{dynamic_equalizer_process(unit, x, x)[0]}));
    else
      dynamic_equalizer_process(unit, x, x);
  }
  // A band-pass with unity peak at 2800 Hz and q 2 passes about 0.018 of a 100 Hz tone, which
  // leaves some margin.
  EXPECT_LT(peak, 0.03) << "far below the band";
  dynamic_equalizer_reset(unit);
  EXPECT_TRUE(dynamic_equalizer_is_silent(unit));
}

}  // namespace
}  // namespace veltrane::fx
