/*
 * Checks the state-variable filter's settings, coefficients, bell response and sample output
 * against long-double references. The construction and update tests read the filter's fields
 * directly, including after some were overwritten by hand to reveal what an update recomputes. The
 * response and tick tests turn analog prototypes into polynomials with the bilinear transform,
 * then evaluate them at a frequency or run them as a recursion beside the filter. Both sides share
 * the tangent of the cutoff, so the references take settings that are already clamped.
 */
#include "core/filter/state_variable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/filter/reference_iir.hpp"

namespace veltrane::filter {
namespace {

using test::Poly;
constexpr float kSvfNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kSvfInff = std::numeric_limits<float>::infinity();
constexpr double kSvfNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSvfInf = std::numeric_limits<double>::infinity();
constexpr long double kSvfPiL = 3.141592653589793238462643383279502884L;

// The tangent makes the analog frequency 1 land exactly on the cutoff after the bilinear
// transform; 12000 Hz at 48000 Hz gives tan(pi / 4) = 1. The cutoff must stay below half the rate,
// where the tangent grows without bound.
long double prewarped(long double cutoff, long double sample_rate) {
  return std::tan(kSvfPiL * cutoff / sample_rate);
}

// Derives the three gains from the filter's own g and k, so it proves only that the stored fields
// agree with each other; a wrong tangent needs its own check. Tolerances are relative. With g = 1
// and k = 2, all three gains are 1 / 4.
template <class Filter>
void expect_gains_consistent(const Filter& filter, long double tolerance) {
  const long double g = filter.g;
  const long double a1 = 1.0L / ((filter.k + g) * g + 1.0L);
  EXPECT_NEAR(filter.a1, a1, tolerance * a1);
  EXPECT_NEAR(filter.a2, a1 * g, tolerance * a1 * g);
  EXPECT_NEAR(filter.a3, a1 * g * g, tolerance * a1 * g * g);
}

TEST(TptSvfConstruction, RatesCutoffsAndDamping) {
  struct Case {
    float argument;
    float sample_rate;
  };
  // Non-finite rates become 48000, even negative infinity, so that test comes before the lower
  // limit of 8000 that catches 100 and -5. A rate of 1e6 passes unchanged.
  const Case cases[] = {{1e6f, 1e6f},      {8000, 8000},       {44100, 44100}, {kSvfNaNf, 48000},
                        {kSvfInff, 48000}, {-kSvfInff, 48000}, {100, 8000},    {-5, 8000}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.argument);
    const TptStateVariableFilter single = tpt_svf_f32_new(test.argument);
    EXPECT_EQ(single.sample_rate, test.sample_rate);
    EXPECT_EQ(single.cutoff, 1000.0f);
    EXPECT_EQ(single.k, 2.0f);
    EXPECT_EQ(single.mode, SvfMode::Lowpass);
    EXPECT_EQ(single.ic1eq, 0.0f);
    EXPECT_EQ(single.ic2eq, 0.0f);
    EXPECT_NEAR(single.g, prewarped(1000, test.sample_rate), 4e-7L * single.g);
    expect_gains_consistent(single, 4e-7L);

    const TptStateVariableFilterF64 precise = tpt_svf_f64_new(test.argument);
    EXPECT_EQ(precise.sample_rate, double{test.sample_rate});
    EXPECT_EQ(precise.cutoff, 1000.0);
    // The double form starts at k = 1, the damping of Q 1, while the single form starts at 2, the
    // damping of resonance 0.
    EXPECT_EQ(precise.k, 1.0);
    EXPECT_NEAR(precise.g, prewarped(1000, test.sample_rate), 1e-15L * precise.g);
    expect_gains_consistent(precise, 1e-15L);
  }
}

TEST(TptSvfF32Update, ResonanceMapsToDamping) {
  struct Case {
    float resonance;
    float k;
  };
  // The expected damping is 2 - 1.9 r with r held to 0 through 1, so 0.25 gives 2 - 0.475 = 1.525
  // and 5 gives 0.1. Infinity counts as resonance 0, not as the maximum.
  const Case cases[] = {{0, 2},  {1, 0.1f},     {5, 0.1f},     {kSvfNaNf, 2},
                        {-3, 2}, {0.5f, 1.05f}, {kSvfInff, 2}, {0.25f, 1.525f}};
  for (const Case& test : cases) {
    TptStateVariableFilter filter = tpt_svf_f32_new(48000);
    tpt_svf_f32_update(filter, 2000, test.resonance);
    EXPECT_FLOAT_EQ(filter.k, test.k) << "resonance " << test.resonance;
    expect_gains_consistent(filter, 4e-7L);
  }
}

TEST(TptSvfUpdate, QMapsToDampingInBothPrecisions) {
  struct Case {
    double q;
    double k;
  };
  // Damping is 1 / Q with Q held to 0.25 through 32: 0.1 becomes 0.25 and gives 4, and 100 becomes
  // 32. A non-finite Q acts as 1.
  const Case cases[] = {{1, 1},       {2, 0.5},     {0.1, 4},  {100, 1.0 / 32},
                        {kSvfNaN, 1}, {kSvfInf, 1}, {0.25, 4}, {3, 1.0 / 3}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.q);
    TptStateVariableFilter single = tpt_svf_f32_new(48000);
    tpt_svf_f32_update_q(single, 2000, static_cast<float>(test.q));
    EXPECT_FLOAT_EQ(single.k, static_cast<float>(test.k));

    TptStateVariableFilterF64 precise = tpt_svf_f64_new(48000);
    tpt_svf_f64_update(precise, 2000, test.q);
    EXPECT_DOUBLE_EQ(precise.k, test.k);

    // The single-precision form clamps in binary32 but divides in binary64.
    TptStateVariableFilterF64 from_single = tpt_svf_f64_new(48000);
    tpt_svf_f64_update_single(from_single, 2000, static_cast<float>(test.q));
    // Compared exactly, so a quotient rounded to float, as for Q 3, would fail. The finite test
    // comes first because clamping cannot replace a NaN.
    EXPECT_EQ(from_single.k, 1.0 / double{std::isfinite(test.q)
                                              ? std::clamp(static_cast<float>(test.q), 0.25f, 32.0f)
                                              : 1.0f});
  }
}

TEST(TptSvfUpdate, CutoffDefaultsAndClamps) {
  struct Case {
    double cutoff;
    double expected;  // at 48000 Hz
  };
  // The upper limit is 0.45 of the rate, 21600 at 48000 Hz, and the lower is 20. Negative infinity
  // takes the default of 1000 rather than the lower limit.
  const Case cases[] = {{2000, 2000},    {5, 20},         {-100, 20},      {1e9, 21600},
                        {kSvfNaN, 1000}, {kSvfInf, 1000}, {-kSvfInf, 1000}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.cutoff);
    TptStateVariableFilter single = tpt_svf_f32_new(48000);
    tpt_svf_f32_update(single, static_cast<float>(test.cutoff), 0.5f);
    EXPECT_EQ(single.cutoff, static_cast<float>(test.expected));
    // At 21600 Hz the tangent magnifies a relative error in its argument about nine times, hence a
    // wider bound than at construction.
    EXPECT_NEAR(single.g, prewarped(test.expected, 48000), 1e-6L * single.g);

    TptStateVariableFilterF64 precise = tpt_svf_f64_new(48000);
    tpt_svf_f64_update(precise, test.cutoff, 2);
    EXPECT_EQ(precise.cutoff, test.expected);
    // tan near pi / 2 magnifies the rounding of its argument.
    EXPECT_NEAR(precise.g, prewarped(test.expected, 48000), 4e-15L * precise.g);
  }
}

TEST(TptSvfUpdate, RecomputesOnlyWhatChangedAndKeepsState) {
  TptStateVariableFilter filter = tpt_svf_f32_new(48000);
  tpt_svf_f32_update(filter, 500, 0.5f);
  // Non-zero state, so a reset by one of the later updates would show in the checks below.
  filter.ic1eq = 0.25f;
  filter.ic2eq = -0.5f;

  // Unchanged settings: even tampered coefficients stay.
  filter.a1 = 7;
  tpt_svf_f32_update(filter, 500, 0.5f);
  EXPECT_EQ(filter.a1, 7);

  // A new damping alone keeps the (tampered) tangent and recomputes the gains.
  filter.g = 0.125f;
  tpt_svf_f32_update(filter, 500, 1.0f);
  EXPECT_EQ(filter.g, 0.125f);
  // Exact equality holds only while the filter evaluates this formula in float in the same order.
  // Resonance 1 gives k = 0.1, so a1 is about 0.973.
  EXPECT_EQ(filter.a1, 1.0f / ((filter.k + 0.125f) * 0.125f + 1.0f));

  // A new cutoff recomputes the tangent.
  tpt_svf_f32_update(filter, 600, 1.0f);
  EXPECT_NEAR(filter.g, prewarped(600, 48000), 4e-7L * filter.g);
  EXPECT_EQ(filter.ic1eq, 0.25f);
  EXPECT_EQ(filter.ic2eq, -0.5f);

  TptStateVariableFilterF64 precise = tpt_svf_f64_new(48000);
  tpt_svf_f64_update(precise, 500, 2);
  precise.g = 0.125;
  // Same cutoff through another entry point: the overwritten tangent must survive, so the double
  // updates have to compare against the same stored cutoff.
  tpt_svf_f64_update_single(precise, 500, 4);
  EXPECT_EQ(precise.g, 0.125);
  EXPECT_EQ(precise.k, 0.25);
  tpt_svf_f64_update_bell(precise, 700, 4, 0);
  EXPECT_NEAR(precise.g, prewarped(700, 48000), 1e-15L * precise.g);
}

TEST(TptSvfBell, BandGainAndDamping) {
  struct Case {
    double gain;
    long double clamped_gain;
  };
  // Gain is held to -48 through 48 dB, and a non-finite gain means 0.
  const Case cases[] = {{0, 0},     {48, 48},     {100, 48},    {-12, -12},
                        {-60, -48}, {kSvfNaN, 0}, {kSvfInf, 0}, {6, 6}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.gain);
    TptStateVariableFilterF64 filter = tpt_svf_f64_new(48000);
    const double band_gain = tpt_svf_f64_update_bell(filter, 1000, 2, test.gain);
    const long double a = std::pow(10.0L, test.clamped_gain / 40.0L);
    // The returned gain is A^2 - 1 with A = 10^(gain / 40); 48 dB gives about 250.2. The floor of
    // 1 keeps the tolerance usable for cuts, where A^2 is small.
    EXPECT_NEAR(band_gain, a * a - 1.0L, 1e-14L * std::max(1.0L, a * a));
    // Damping is 1 / (Q A) with Q = 2, so a boost narrows the band and a cut widens it.
    EXPECT_NEAR(filter.k, 1.0L / (2.0L * a), 1e-15L / a);
  }
  TptStateVariableFilterF64 flat = tpt_svf_f64_new(48000);
  // At 0 dB A is 1, and the exact zero means the band output adds nothing to the input.
  EXPECT_EQ(tpt_svf_f64_update_bell(flat, 1000, 2, 0), 0.0);
  EXPECT_NEAR(tpt_svf_f64_update_bell(flat, 1000, 2, 48), std::pow(10.0L, 2.4L) - 1, 1e-11);
}

// The bell x + (A^2 - 1) k bp, mapped through the bilinear transform.
struct BellReference {
  Poly numerator;
  Poly denominator;
};

// With k = 1 / (A Q), adding (A^2 - 1) k s to the denominator turns its middle term into A / Q. At
// the centre the two middle terms alone remain, and their ratio is A^2, the full gain.
BellReference bell_reference(long double fs, long double cutoff, long double q, long double gain) {
  const long double a = std::pow(10.0L, gain / 40.0L);
  const long double g = prewarped(cutoff, fs);
  return {test::bilinear({1.0L, a / q, 1.0L}, 2, g),
          test::bilinear({1.0L, 1.0L / (a * q), 1.0L}, 2, g)};
}

TEST(TptBellResponse, OutsideTheBandIsZero) {
  // At 48000 Hz, 24000 is exactly half the rate and already counts as outside.
  const double frequencies[] = {0, -0.0, -10, kSvfNaN, kSvfInf, -kSvfInf, 24000, 30000};
  for (const double f : frequencies) {
    EXPECT_EQ(tpt_bell_response_db(48000, 1000, 1, 12, f), 0.0) << f;
  }
  // The rate takes the construction rules: 100 Hz runs at 8000 Hz.
  EXPECT_EQ(tpt_bell_response_db(100, 1000, 1, 12, 4000), 0.0);
  // One hertz below half the rate the response is tiny but must not be cut to zero.
  EXPECT_NE(tpt_bell_response_db(100, 1000, 1, 12, 3999), 0.0);
}

TEST(TptBellResponse, MatchesTheBilinearBell) {
  struct Case {
    float fs;
    double cutoff;
    double q;
    double gain;
    long double clamped_cutoff;
    long double clamped_q;
    long double clamped_gain;
  };
  // The last three rows give settings that are out of range or NaN, beside the values they must
  // turn into; 3600 is 0.45 of 8000.
  const Case cases[] = {
      {48000, 1000, 1, 12, 1000, 1, 12},
      {44100, 250, 4, -9, 250, 4, -9},
      {96000, 9000, 0.5, 30, 9000, 0.5, 30},
      {48000, 5, 100, 60, 20, 32, 48},
      {48000, kSvfNaN, kSvfNaN, kSvfNaN, 1000, 1, 0},
      {8000, 1e6, 0.1, -70, 3600, 0.25, -48},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.cutoff);
    const BellReference reference =
        bell_reference(test.fs, test.clamped_cutoff, test.clamped_q, test.clamped_gain);
    // At the centre the bell reaches exactly the clamped gain.
    EXPECT_NEAR(tpt_bell_response_db(test.fs, test.cutoff, test.q, test.gain,
                                     static_cast<double>(test.clamped_cutoff)),
                test.clamped_gain, 1e-9);
    // Steps 1 to 49 leave out zero and half the rate, where the function returns 0 by rule. At
    // 48000 Hz they run from 480 to 23520 Hz.
    for (int step = 1; step < 50; ++step) {
      const long double f = test.fs * 0.5L * step / 50.0L;
      const long double omega = 2.0L * kSvfPiL * f / test.fs;
      // The factor the transform multiplies into both polynomials cancels in this ratio.
      const long double expected =
          20.0L * std::log10(std::abs(test::evaluate_at(reference.numerator, omega)) /
                             std::abs(test::evaluate_at(reference.denominator, omega)));
      EXPECT_NEAR(
          tpt_bell_response_db(test.fs, test.cutoff, test.q, test.gain, static_cast<double>(f)),
          expected, 1e-9)
          << "f " << static_cast<double>(f);
    }
  }
}

// The trapezoidal state-variable filter is the bilinear transform of the analog
// one: lp = 1 / D, bp = s / D, hp = s^2 / D with D = s^2 + k s + 1.
struct SvfReference {
  // Three recursions with separate histories, so all of them must step once per input sample to
  // stay aligned with the filter.
  test::DirectForm lp;
  test::DirectForm bp;
  test::DirectForm hp;
};

// Order 2 is passed even for the shorter numerators, so they carry the same multiplier as the
// denominator. The lowpass numerator becomes g^2, 2 g^2, g^2.
SvfReference svf_reference(long double fs, long double cutoff, long double k) {
  const long double g = prewarped(cutoff, fs);
  const Poly d = test::bilinear({1.0L, k, 1.0L}, 2, g);
  return {test::DirectForm(test::bilinear({1.0L}, 2, g), d),
          test::DirectForm(test::bilinear({0.0L, 1.0L}, 2, g), d),
          test::DirectForm(test::bilinear({0.0L, 0.0L, 1.0L}, 2, g), d)};
}

struct TickCase {
  double cutoff;
  double q;
};
// These lie inside the cutoff and Q limits, since the reference does not clamp; 0.3 and 30 come
// close to the ends of the Q range.
const TickCase kTickCases[] = {{1500, 0.7}, {200, 8}, {15000, 2}, {40, 0.3}, {9000, 30}};

TEST(TptSvfTick, DoublePrecisionMatchesTheBilinearFilter) {
  const std::vector<double> input = test::noise(3000, 1.0, 7);
  for (const TickCase& test : kTickCases) {
    SCOPED_TRACE(test.cutoff);
    TptStateVariableFilterF64 filter = tpt_svf_f64_new(48000);
    tpt_svf_f64_update(filter, test.cutoff, test.q);
    SvfReference reference = svf_reference(48000, test.cutoff, 1.0L / test.q);
    long double worst = 0;
    for (const double x : input) {
      const SvfOutputs<double> out = tpt_svf_tick(filter, x);
      worst = std::max({worst, std::fabs(out.lp - reference.lp.step(x)),
                        std::fabs(out.bp - reference.bp.step(x)),
                        std::fabs(out.hp - reference.hp.step(x))});
    }
    // The bound grows with Q because a resonant filter rings longer and carries rounding errors
    // further; Q 30 allows 3e-9.
    EXPECT_LT(worst, 1e-10L * test.q);
  }
}

TEST(TptSvfTick, SinglePrecisionMatchesTheBilinearFilter) {
  const std::vector<double> input = test::noise(3000, 1.0, 8);
  for (const TickCase& test : kTickCases) {
    SCOPED_TRACE(test.cutoff);
    TptStateVariableFilter filter = tpt_svf_f32_new(48000);
    tpt_svf_f32_update_q(filter, static_cast<float>(test.cutoff), static_cast<float>(test.q));
    SvfReference reference = svf_reference(48000, test.cutoff, 1.0L / test.q);
    long double worst = 0;
    for (const double x : input) {
      const SvfOutputs<float> out = tpt_svf_tick(filter, static_cast<float>(x));
      // The reference gets the same rounded sample as the filter, so the rounding of the input is
      // not counted as filter error.
      const long double rounded_x = static_cast<float>(x);
      worst = std::max({worst, std::fabs(out.lp - reference.lp.step(rounded_x)),
                        std::fabs(out.bp - reference.bp.step(rounded_x)),
                        std::fabs(out.hp - reference.hp.step(rounded_x))});
    }
    EXPECT_LT(worst, 2e-4L * test.q);
  }
}

TEST(TptSvfTick, BellFormMatchesTheBilinearBell) {
  const std::vector<double> input = test::noise(3000, 1.0, 9);
  TptStateVariableFilterF64 filter = tpt_svf_f64_new(44100);
  const double band_gain = tpt_svf_f64_update_bell(filter, 3000, 1.5, -10);
  const BellReference shape = bell_reference(44100, 3000, 1.5, -10);
  test::DirectForm reference(shape.numerator, shape.denominator);
  long double worst = 0;
  for (const double x : input) {
    // The update returns only the band gain, so the caller mixes the bell itself. Here A^2 - 1 is
    // about -0.684 and k about 1.186, so roughly 0.811 of the band output is subtracted from the
    // input.
    const double y = x + band_gain * filter.k * tpt_svf_tick(filter, x).bp;
    worst = std::max(worst, std::fabs(y - reference.step(x)));
  }
  EXPECT_LT(worst, 1e-12L);
}

}  // namespace
}  // namespace veltrane::filter
