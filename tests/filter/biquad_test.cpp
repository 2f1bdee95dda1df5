/*
 * Checks the design of second-order filter sections and the filter object built on them. Design
 * tests turn settings and a sample rate into five coefficients, then evaluate them on the unit
 * circle against the analog prototypes or compare them with the design for other settings. The
 * design function has wide limits and answers unusable input with a pass-through, while biquad_new
 * and biquad_update apply tighter limits and defaults before they design. Filter tests therefore
 * compare stored coefficients with a design made from the clamped settings. The last test covers
 * the text form of the kinds.
 */
#include "core/filter/biquad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

namespace veltrane::filter {
namespace {

using Complex = std::complex<long double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// The cookbook's analog prototypes, normalised to a centre frequency of 1.
Complex analog_response(BiquadKind kind, long double gain_db, long double q, Complex s) {
  // Dividing by 40 instead of 20 makes this the square root of the amplitude gain, as the formulas
  // apply it twice. At the peak's centre, s = j, the ratio is a * a: 10 dB gives a = 1.778 and a
  // gain of 3.162.
  const long double a = std::pow(10.0L, gain_db / 40.0L);
  const long double root_a = std::sqrt(a);
  switch (kind) {
    case BiquadKind::Peak:
      return (s * s + s * (a / q) + 1.0L) / (s * s + s / (a * q) + 1.0L);
    case BiquadKind::LowShelf:
      // At s = 0 this is a * a, the full shelf gain, and for large s it tends to 1. The high shelf
      // is its mirror image.
      return a * (s * s + (root_a / q) * s + a) / (a * s * s + (root_a / q) * s + 1.0L);
    case BiquadKind::HighShelf:
      return a * (a * s * s + (root_a / q) * s + 1.0L) / (s * s + (root_a / q) * s + a);
    case BiquadKind::Lowpass:
      return 1.0L / (s * s + s / q + 1.0L);
    case BiquadKind::Highpass:
      return s * s / (s * s + s / q + 1.0L);
  }
  // Reached just for a value outside the five kinds.
  return 1.0L;
}

// Evaluates the transfer function at z = e^(j omega), with omega in radians per sample. The
// leading denominator coefficient is taken as 1 and a1 and a2 are added, so a design with the
// opposite feedback sign would not match.
Complex digital_response(const BiquadCoefficients& c, long double omega) {
  const Complex z1 = std::polar(1.0L, -omega);
  const Complex z2 = z1 * z1;
  using L = long double;
  return (L{c.b0} + L{c.b1} * z1 + L{c.b2} * z2) / (1.0L + L{c.a1} * z1 + L{c.a2} * z2);
}

// With these values the output equals the input. A NaN coefficient compares unequal and so does
// not pass as the identity.
bool is_identity(const BiquadCoefficients& c) {
  return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
}

// Uses ==, so +0 and -0 count as the same and a NaN in either design makes the result false.
bool same_bits(const BiquadCoefficients& x, const BiquadCoefficients& y) {
  return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

struct DesignCase {
  BiquadKind kind;
  double frequency;
  double gain;
  double q;
  double sample_rate;
};

// The bilinear transform maps s = j tan(w / 2) / tan(w0 / 2) exactly, so every
// design must match its analog prototype at every frequency.
TEST(BiquadDesign, MatchesBilinearTransformOfAnalogPrototype) {
  // Some low-pass and high-pass rows carry a nonzero gain on purpose: their prototypes do not use
  // it, so a design that did would fail to match.
  const DesignCase cases[] = {
      {BiquadKind::Peak, 1000, 12, 0.707, 48000},    {BiquadKind::Peak, 80, -6, 4, 44100},
      {BiquadKind::Peak, 12000, 18, 0.3, 96000},     {BiquadKind::LowShelf, 200, 6, 0.707, 48000},
      {BiquadKind::LowShelf, 3000, -12, 1.5, 44100}, {BiquadKind::HighShelf, 8000, 9, 0.707, 48000},
      {BiquadKind::HighShelf, 500, -3, 0.5, 44100},  {BiquadKind::Lowpass, 1000, 0, 0.707, 48000},
      {BiquadKind::Lowpass, 15000, 30, 4, 48000},    {BiquadKind::Highpass, 80, 0, 0.5, 44100},
      {BiquadKind::Highpass, 5000, -7, 10, 96000},
  };
  for (const DesignCase& test : cases) {
    SCOPED_TRACE(std::string(biquad_kind_text(test.kind)) + " at " +
                 std::to_string(test.frequency));
    const BiquadCoefficients c = biquad_design_by_kind(
        BiquadSettings{test.frequency, test.gain, test.q, test.kind}, test.sample_rate);
    const long double w0 = 2.0L * kPiL * test.frequency / test.sample_rate;
    // The ends are left out because omega = pi would put tan at its pole. The 63 points between
    // them cover the band evenly.
    for (int step = 1; step < 64; ++step) {
      const long double omega = kPiL * step / 64.0L;
      // At omega = w0 the quotient is 1 and s = j, the prototype's centre, so the warping is exact
      // there.
      const Complex s(0.0L, std::tan(omega / 2.0L) / std::tan(w0 / 2.0L));
      const Complex expected = analog_response(test.kind, test.gain, test.q, s);
      const Complex actual = digital_response(c, omega);
      // The error allowed is relative where the response exceeds 1 and absolute below it, so deep
      // stopband values near zero do not demand impossible precision.
      EXPECT_LE(std::abs(actual - expected), 1e-10L * std::max(1.0L, std::abs(expected)))
          << "omega " << static_cast<double>(omega);
    }
  }
}

TEST(BiquadDesign, CentreGainsAreTheCookbookLandmarks) {
  const double fs = 48000;
  const double f0 = 2000;
  const long double w0 = 2.0L * kPiL * f0 / fs;
  struct Landmark {
    BiquadKind kind;
    double gain;
    long double expected_db;  // at the centre frequency
  };
  // At the corner a shelf has gain a, half the decibels of its plateau, so 10 dB reads as 5.
  // Low-pass and high-pass have magnitude Q there; the Q of 3 used below gives about 9.54 dB.
  const Landmark landmarks[] = {
      {BiquadKind::Peak, 10, 10},
      {BiquadKind::LowShelf, 10, 5},  // half the shelf gain at the corner
      {BiquadKind::HighShelf, -8, -4},
      {BiquadKind::Lowpass, 0, 20 * std::log10(3.0L)},  // |H(w0)| = Q
      {BiquadKind::Highpass, 0, 20 * std::log10(3.0L)},
  };
  for (const Landmark& landmark : landmarks) {
    const BiquadCoefficients c =
        biquad_design_by_kind(BiquadSettings{f0, landmark.gain, 3.0, landmark.kind}, fs);
    const long double db = 20 * std::log10(std::abs(digital_response(c, w0)));
    EXPECT_NEAR(static_cast<double>(db), static_cast<double>(landmark.expected_db), 1e-9)
        << biquad_kind_text(landmark.kind);
  }
}

TEST(BiquadDesign, NonFiniteInputsDesignTheIdentity) {
  struct Case {
    BiquadSettings settings;
    double sample_rate;
    bool identity;
  };
  // A NaN or infinite value that the kind uses must turn the filter into a pass-through, so that
  // no NaN reaches the coefficients.
  const Case cases[] = {
      {{kNaN, 0, 1, BiquadKind::Peak}, 48000, true},
      {{1000, 0, kNaN, BiquadKind::LowShelf}, 48000, true},
      {{1000, 0, 1, BiquadKind::HighShelf}, kInf, true},
      {{kNaN, 0, 1, BiquadKind::Lowpass}, 48000, true},
      {{1000, 0, kNaN, BiquadKind::Highpass}, 48000, true},
      {{1000, 0, 1, BiquadKind::Lowpass}, kNaN, true},
      {{1000, kInf, 1, BiquadKind::Peak}, 48000, true},
      {{1000, -kInf, 1, BiquadKind::LowShelf}, 48000, true},
      {{1000, kNaN, 1, BiquadKind::HighShelf}, 48000, true},
      // Low-pass and high-pass ignore the gain.
      {{1000, kInf, 1, BiquadKind::Lowpass}, 48000, false},
      {{1000, kNaN, 1, BiquadKind::Highpass}, 48000, false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(is_identity(biquad_design_by_kind(test.settings, test.sample_rate)), test.identity)
        << biquad_kind_text(test.settings.kind) << " f=" << test.settings.frequency
        << " gain=" << test.settings.gain << " q=" << test.settings.q << " fs=" << test.sample_rate;
  }
}

TEST(BiquadDesign, ClampsFrequencyQGainAndSampleRate) {
  struct Case {
    BiquadSettings given;
    double given_rate;
    BiquadSettings same_as;
    double same_as_rate;
  };
  // Design limits, shown by pairs that must agree: frequency from the larger of 1e-4 and rate *
  // 1e-6 up to 0.499 * rate, Q from 1e-4 to 1e4, gain within 120 dB, rate at least 1. In the last
  // row the rate must be raised first; against 0.25 the frequency 0.2 would be cut to 0.12475.
  const Case cases[] = {
      {{1e9, 3, 1, BiquadKind::Peak}, 48000, {0.499 * 48000, 3, 1, BiquadKind::Peak}, 48000},
      {{1e-9, 3, 1, BiquadKind::LowShelf}, 48000, {48000e-6, 3, 1, BiquadKind::LowShelf}, 48000},
      {{1e-9, 3, 1, BiquadKind::Lowpass}, 2, {1e-4, 3, 1, BiquadKind::Lowpass}, 2},
      {{1000, 3, 1e6, BiquadKind::Peak}, 48000, {1000, 3, 1e4, BiquadKind::Peak}, 48000},
      {{1000, 3, 0, BiquadKind::Highpass}, 48000, {1000, 3, 1e-4, BiquadKind::Highpass}, 48000},
      {{1000, 500, 1, BiquadKind::HighShelf}, 48000, {1000, 120, 1, BiquadKind::HighShelf}, 48000},
      {{1000, -500, 1, BiquadKind::Peak}, 48000, {1000, -120, 1, BiquadKind::Peak}, 48000},
      {{0.2, 3, 1, BiquadKind::Peak}, 0.25, {0.2, 3, 1, BiquadKind::Peak}, 1},
  };
  for (const Case& test : cases) {
    EXPECT_TRUE(same_bits(biquad_design_by_kind(test.given, test.given_rate),
                          biquad_design_by_kind(test.same_as, test.same_as_rate)))
        << biquad_kind_text(test.given.kind) << " f=" << test.given.frequency;
  }
}

TEST(BiquadDesign, UnknownKindDesignsAPeak) {
  const BiquadSettings peak{1000, 6, 1, BiquadKind::Peak};
  BiquadSettings unknown = peak;
  // A value outside the known kinds falls back to the peak design, not to the identity used for
  // non-finite input.
  unknown.kind = static_cast<BiquadKind>(9);
  EXPECT_TRUE(same_bits(biquad_design_by_kind(unknown, 48000), biquad_design_by_kind(peak, 48000)));
}

TEST(BiquadFilter, ConstructionClampsRateAndSettings) {
  struct Case {
    float sample_rate;
    BiquadSettings given;
    double expected_rate;
    BiquadSettings expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The filter's own limits are narrower: rate 8000 to 384000, frequency 20 to 0.45 * rate, gain
  // within 24 dB, Q 0.1 to 24. The frequency limit follows the clamped rate, so 200000 at 1e6
  // becomes 0.45 * 384000 = 172800. Non-finite settings take defaults instead of a limit, so an
  // infinite frequency becomes 1000.
  const Case cases[] = {
      {nan, {1000, 0, 1, BiquadKind::Peak}, 48000, {1000, 0, 1, BiquadKind::Peak}},
      {1e6f, {200000, 3, 2, BiquadKind::Lowpass}, 384000, {172800, 3, 2, BiquadKind::Lowpass}},
      {100, {5, 30, 100, BiquadKind::HighShelf}, 8000, {20, 24, 24, BiquadKind::HighShelf}},
      {44100,
       {kNaN, kNaN, kNaN, BiquadKind::LowShelf},
       44100,
       {1000, 0, 0.707, BiquadKind::LowShelf}},
      {44100, {kInf, -30, 0.01, BiquadKind::Peak}, 44100, {1000, -24, 0.1, BiquadKind::Peak}},
      {8000, {5000, 0, 1, BiquadKind::Highpass}, 8000, {3600, 0, 1, BiquadKind::Highpass}},
  };
  for (const Case& test : cases) {
    const BiquadFilter filter = biquad_new(test.sample_rate, test.given);
    EXPECT_EQ(filter.sample_rate, test.expected_rate);
    EXPECT_EQ(filter.settings.frequency, test.expected.frequency);
    EXPECT_EQ(filter.settings.gain, test.expected.gain);
    EXPECT_EQ(filter.settings.q, test.expected.q);
    EXPECT_EQ(filter.settings.kind, test.expected.kind);
    EXPECT_TRUE(
        same_bits(filter.coefficients, biquad_design_by_kind(test.expected, test.expected_rate)));
    EXPECT_TRUE(biquad_is_at_rest(filter));
  }
}

TEST(BiquadFilter, UpdateRedesignsOnlyOnChangeAndKeepsState) {
  BiquadFilter filter = biquad_new(48000, {1000, 6, 1, BiquadKind::Peak});
  filter.state = {0.5, -0.25, 1, 2, 3, 4, 5, 6};
  const auto state = filter.state;

  // Settings that clamp to the stored ones leave even a tampered design alone.
  filter.coefficients.b0 = 42;
  biquad_update(filter, {1000, 6, 1, BiquadKind::Peak});
  EXPECT_EQ(filter.coefficients.b0, 42);
  // The stored gain is set by hand without a redesign. A request for 100 clamps to 24 and so
  // equals it, which shows that the comparison is made after clamping.
  filter.settings.gain = 24;
  biquad_update(filter, {1000, 100, 1, BiquadKind::Peak});
  EXPECT_EQ(filter.coefficients.b0, 42);

  // Each row differs from the one before in a single field, so a change to any one of the four
  // must trigger a redesign.
  const BiquadSettings changed[] = {
      {1200, 24, 1, BiquadKind::Peak},     {1200, 24, 2, BiquadKind::Peak},
      {1200, 24, 2, BiquadKind::LowShelf}, {1200, -3, 2, BiquadKind::LowShelf},
      {kNaN, -3, 2, BiquadKind::LowShelf},  // back to the 1000 Hz default
  };
  for (const BiquadSettings& settings : changed) {
    biquad_update(filter, settings);
    const BiquadSettings expected{std::isnan(settings.frequency) ? 1000 : settings.frequency,
                                  settings.gain, settings.q, settings.kind};
    EXPECT_TRUE(same_bits(filter.coefficients, biquad_design_by_kind(expected, 48000)));
    EXPECT_EQ(filter.settings.frequency, expected.frequency);
    // A redesign must leave the filter's history alone; clearing it would cause a jump in a
    // running signal.
    EXPECT_EQ(filter.state, state);
  }
}

TEST(BiquadFilter, AtRestOnlyWhenEveryStateIsZero) {
  BiquadFilter filter = biquad_new(48000, {});
  EXPECT_TRUE(biquad_is_at_rest(filter));
  // Negative zero equals zero, so it still counts as rest. Index 7 is the last of the eight
  // values, which confirms that one passes too.
  filter.state[7] = -0.0;
  EXPECT_TRUE(biquad_is_at_rest(filter));
  // The smallest positive double is not rest, so the check is exact and has no threshold. NaN is
  // unequal to zero and must not be taken for silence either.
  filter.state[3] = std::numeric_limits<double>::denorm_min();
  EXPECT_FALSE(biquad_is_at_rest(filter));
  filter.state[3] = kNaN;
  EXPECT_FALSE(biquad_is_at_rest(filter));
}

TEST(BiquadKindText, DocumentSpellings) {
  const std::pair<BiquadKind, const char*> spellings[] = {
      {BiquadKind::Peak, "peak"},
      {BiquadKind::LowShelf, "low_shelf"},
      {BiquadKind::HighShelf, "high_shelf"},
      {BiquadKind::Lowpass, "lowpass"},
      {BiquadKind::Highpass, "highpass"},
  };
  // Both directions use one table, so the spelling written for a kind is also the one that reads
  // back as it.
  for (const auto& [kind, text] : spellings) {
    EXPECT_EQ(biquad_kind_text(kind), text);
    EXPECT_EQ(biquad_kind_from_text(text), kind);
  }
  // Matching is exact: a capital letter or a hyphen in place of the underscore gives no kind, not
  // a default one.
  EXPECT_EQ(biquad_kind_from_text("Peak"), std::nullopt);
  EXPECT_EQ(biquad_kind_from_text("low-shelf"), std::nullopt);
  EXPECT_EQ(biquad_kind_from_text(""), std::nullopt);
}

}  // namespace
}  // namespace veltrane::filter
