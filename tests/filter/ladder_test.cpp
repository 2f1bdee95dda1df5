/*
 * Drives the ladder filter through its public calls and judges the returned taps and the filter's
 * own fields. A filter comes from ladder_new, takes its settings through ladder_update_single or
 * ladder_update_double, and is then stepped one sample at a time. With saturation 0 the taps are
 * compared with a long double bilinear reference run beside the filter. Two of the saturating
 * tests put the solved outputs back into the stage equations, which needs a copy of s taken before
 * the step. Other tests write s, g, k or the counters by hand, and do so after the update, because
 * an update may recompute the coefficients.
 */
#include "core/filter/ladder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/filter/reference_iir.hpp"

namespace veltrane::filter {
namespace {

using test::Poly;
using Long = long double;
constexpr float kLadderNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kLadderInff = std::numeric_limits<float>::infinity();
constexpr double kLadderNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLadderInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();
// Held in long double so that the reference tan carries more precision than the double g it is
// compared with, where the platform's long double is wider.
constexpr Long kLadderPiL = 3.141592653589793238462643383279502884L;
// The binary32 0.2 default resonance, times four.
constexpr double kDefaultK = 0.800000011920929;

template <class Real>
LadderSettings<Real> settings(Real cutoff, Real resonance, Real drive, Real saturation,
                              Real compensation) {
  // Braces reject a narrowing conversion from a double variable, while the call to this function
  // converts silently. That lets settings<float>(...) take the double fields of a table row and
  // round each one to binary32.
  return LadderSettings<Real>{cutoff, resonance, drive, saturation, compensation};
}

TEST(LadderConstruction, RatesAndDefaults) {
  struct Case {
    float argument;
    double sample_rate;
  };
  // A rate that is not finite falls back to 48000, negative infinity included, while a finite one
  // is clamped: 10 rises to 8000 and 1e7 drops to 1536000.
  const Case cases[] = {{kLadderNaNf, 48000}, {kLadderInff, 48000}, {44100, 44100},
                        {1e7f, 1536000},      {10, 8000},           {-kLadderInff, 48000}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.argument);
    const LadderFilter filter = ladder_new(test.argument);
    EXPECT_EQ(filter.sample_rate, test.sample_rate);
    const auto* stored = std::get_if<LadderSettings<float>>(&filter.settings);
    // get_if yields null when the variant holds the double settings, so the test must stop here
    // before it reads through the pointer.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->cutoff, 1200.0f);
    EXPECT_EQ(stored->resonance, 0.2f);
    EXPECT_EQ(stored->drive, 0.0f);
    EXPECT_EQ(stored->saturation, 1.0f);
    EXPECT_EQ(stored->compensation, 0.0f);
    EXPECT_NEAR(filter.g, std::tan(kLadderPiL * 1200 / test.sample_rate), 1e-15 * filter.g);
    EXPECT_EQ(filter.k, kDefaultK);
    // The default drive of 0 dB and compensation of 0 give (1 + k * 0) * 10^0, exactly 1.
    EXPECT_EQ(filter.makeup, 1.0);
    EXPECT_EQ(filter.s, (std::array<double, 4>{}));
    EXPECT_EQ(filter.y, (std::array<double, 4>{}));
    EXPECT_EQ(filter.residual, 0.0);
    EXPECT_EQ(filter.non_converged_count, 0u);
    EXPECT_EQ(filter.sanitized_count, 0u);
    EXPECT_EQ(filter.iterations, 0u);
  }
}

// Settings as given, with the coefficients they must lead to after clamping: k = 4 * resonance and
// makeup = (1 + k * compensation) * 10^(drive / 20). For example, resonance 0.75, drive 6 and
// compensation 1 give k = 3 and makeup = 4 * 10^0.3. A resonance of 2 clamps to 1.25, so k stops
// at 5.
struct UpdateCase {
  LadderSettings<double> given;
  Long cutoff;
  Long k;
  Long makeup;
  double saturation;
};

// At 48000 Hz, where the cutoff clamps to 21600 Hz.
const UpdateCase kUpdateCases[] = {
    {{1000, 0.5, 0, 0.25, 0}, 1000, 2, 1, 0.25},
    {{1000, 2, 0, 1, 0}, 1000, 5, 1, 1},
    {{1000, 0.5, 40, 1, 0}, 1000, 2, std::pow(10.0L, 36.0L / 20), 1},
    {{1000, 0.5, -100, 1, 0}, 1000, 2, std::pow(10.0L, -24.0L / 20), 1},
    {{1000, 0.75, 6, 1, 1}, 1000, 3, 4 * std::pow(10.0L, 6.0L / 20), 1},
    {{1000, 0.25, 0, 1, 7}, 1000, 1, 2, 1},
    {{1e9, -1, 0, 3, -1}, 21600, 0, 1, 1},
    {{5, 0.5, 0, -2, 0}, 20, 2, 1, 0},
    {{kLadderNaN, kLadderNaN, kLadderNaN, kLadderNaN, kLadderNaN}, 1200, kDefaultK, 1, 1},
    {{kLadderInf, kLadderInf, -kLadderInf, kLadderInf, kLadderInf}, 1200, kDefaultK, 1, 1},
};

// The finite values in the table are exact in binary32, so one expected result serves both
// precisions. A field that is not finite takes its default, and the double form uses the same
// binary32 0.2 for resonance, hence kDefaultK in both.
TEST(LadderUpdate, DefaultsAndClampsInBothPrecisions) {
  for (const UpdateCase& test : kUpdateCases) {
    SCOPED_TRACE(::testing::Message()
                 << test.given.cutoff << " " << test.given.resonance << " " << test.given.drive);
    LadderFilter precise = ladder_new(48000);
    ladder_update_double(precise, test.given);
    LadderFilter single = ladder_new(48000);
    const LadderSettings<double>& g = test.given;
    ladder_update_single(
        single, settings<float>(g.cutoff, g.resonance, g.drive, g.saturation, g.compensation));
    for (const LadderFilter* filter : {&precise, &single}) {
      EXPECT_NEAR(filter->g, std::tan(kLadderPiL * test.cutoff / 48000), 4e-15 * filter->g);
      EXPECT_NEAR(filter->k, test.k, 1e-15);
      EXPECT_NEAR(filter->makeup, test.makeup, 1e-15 * test.makeup);
    }
    // Saturation does not enter g, k or makeup, so its clamp can be seen only in the stored
    // settings. Each std::get also requires that the filter holds the precision it was last
    // updated with.
    EXPECT_EQ(std::get<LadderSettings<double>>(precise.settings).saturation, test.saturation);
    EXPECT_EQ(std::get<LadderSettings<float>>(single.settings).saturation, test.saturation);
  }
}

// An update compares the new settings with the stored ones and recomputes only what depends on a
// change. The test makes this visible by overwriting the coefficients and looking at which of them
// come back.
TEST(LadderUpdate, PrecisionSwitchRecomputesEverything) {
  LadderFilter filter = ladder_new(48000);
  // These values are exact in binary32, so the double settings equal them and the recomputed
  // coefficients can be compared for exact equality.
  const LadderSettings<float> single = settings<float>(900, 0.5f, 3, 0.5f, 0.5f);
  const LadderSettings<double> widened = settings<double>(900, 0.5, 3, 0.5, 0.5);
  ladder_update_single(filter, single);
  const double g = filter.g;
  const double k = filter.k;
  const double makeup = filter.makeup;
  // Nonzero stage states show at the end that no update, not even a change of precision, disturbs
  // the signal held in the filter.
  filter.s = {0.1, 0.2, 0.3, 0.4};

  // Clamped settings cannot produce -1 for g, k or makeup, so a -1 that survives an update proves
  // that the coefficient was left alone.
  const auto tamper = [&] {
    filter.g = -1;
    filter.k = -1;
    filter.makeup = -1;
  };
  const auto expect_tampered = [&] {
    EXPECT_EQ(filter.g, -1);
    EXPECT_EQ(filter.k, -1);
    EXPECT_EQ(filter.makeup, -1);
  };
  const auto expect_recomputed = [&] {
    EXPECT_EQ(filter.g, g);
    EXPECT_EQ(filter.k, k);
    EXPECT_EQ(filter.makeup, makeup);
  };
  tamper();
  ladder_update_single(filter, single);
  expect_tampered();
  ladder_update_double(filter, widened);  // equal values, other precision
  expect_recomputed();
  tamper();
  ladder_update_double(filter, widened);
  expect_tampered();
  ladder_update_double(filter, settings<double>(900, 0.5, 3, 1, 0.5));  // saturation only
  expect_tampered();
  // The filter holds double settings at this point, so going back to single recomputes although
  // cutoff, resonance, drive and compensation are unchanged.
  ladder_update_single(filter, single);
  expect_recomputed();
  EXPECT_EQ(filter.s, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));

  // Cutoff alone recomputes g only; drive alone k and makeup only.
  tamper();
  ladder_update_single(filter, settings<float>(1000, 0.5f, 3, 0.5f, 0.5f));
  EXPECT_NE(filter.g, -1);
  EXPECT_EQ(filter.k, -1);
  // Resonance is still 0.5, so the recomputed k must equal the first one. The makeup changes with
  // the drive, so it is only checked to have been replaced.
  ladder_update_single(filter, settings<float>(1000, 0.5f, 4, 0.5f, 0.5f));
  EXPECT_EQ(filter.k, k);
  EXPECT_NE(filter.makeup, -1);
}

// The linear ladder is the bilinear transform of the analog one: with
// L = 1 / (1 + s) per stage, u = x / (1 + k L^4) and y_n = L^n u. In z^-1,
// L = B / A with A = (g + 1) + (g - 1) z^-1 and B = g + g z^-1.
struct LinearReference {
  std::vector<test::DirectForm> channels;  // u, y1 .. y4

  LinearReference(Long g, Long k) {
    const Poly a{g + 1.0L, g - 1.0L};
    const Poly b{g, g};
    // Multiplying u = x / (1 + k (B/A)^4) through by A^4 gives u = x A^4 / (A^4 + k B^4). The five
    // channels therefore share this denominator, and y_n has the numerator B^n A^(4-n); n = 0 is u
    // itself.
    const Poly denominator = test::add(test::power(a, 4), test::scaled(test::power(b, 4), k));
    for (int n = 0; n <= 4; ++n) {
      channels.emplace_back(test::multiply(test::power(b, n), test::power(a, 4 - n)), denominator);
    }
  }

  // The ten taps from the reference u and y.
  std::array<Long, 10> step(Long x) {
    // Each channel is advanced once per sample, so the five stay at the same point in time and can
    // be combined below.
    const Long u = channels[0].step(x);
    const Long y1 = channels[1].step(x);
    const Long y2 = channels[2].step(x);
    const Long y3 = channels[3].step(x);
    const Long y4 = channels[4].step(x);
    // Highpass n is (1 - L)^n u, which gives the binomial weights 1, -4, 6, -4, 1 for n = 4. The
    // bandpass taps are 2 L (1 - L) u and 4 L^2 (1 - L)^2 u; L (1 - L) is s / (1 + s)^2, of size
    // 1/2 at s = j, so the factors bring the gain from u to 1 there.
    return {y1,
            y2,
            y3,
            y4,
            u - y1,
            u - 2 * y1 + y2,
            u - 3 * y1 + 3 * y2 - y3,
            u - 4 * y1 + 6 * y2 - 4 * y3 + y4,
            2 * (y1 - y2),
            4 * (y2 - 2 * y3 + y4)};
  }
};

template <class Real>
std::array<Long, 10> as_array(const LadderTaps<Real>& taps) {
  // The order must match LinearReference::step, since the tests compare the two arrays index by
  // index.
  return {taps.lowpass[0],  taps.lowpass[1],  taps.lowpass[2],  taps.lowpass[3], taps.highpass[0],
          taps.highpass[1], taps.highpass[2], taps.highpass[3], taps.bandpass2,  taps.bandpass4};
}

// One sample through either form, taps widened for comparison.
std::array<double, 10> process(LadderFilter& filter, bool precise, double x) {
  std::array<double, 10> out;
  const std::array<Long, 10> taps =
      precise ? as_array(ladder_process_double(filter, x))
              : as_array(ladder_process_single(filter, static_cast<float>(x)));
  // The taps started as float or double, so narrowing them from long double loses nothing and
  // exact comparisons remain valid.
  for (std::size_t i = 0; i < 10; ++i) out[i] = static_cast<double>(taps[i]);
  return out;
}

// The reference uses cutoff, resonance, drive and compensation as written, so a row must stay
// inside the ranges to which the update clamps.
struct LinearCase {
  float sample_rate;
  LadderSettings<double> settings;  // saturation 0
};
const LinearCase kLinearCases[] = {
    {48000, {1000, 0.5, 0, 0, 0}},
    {48000, {5000, 0.9, 6, 0, 1}},
    {44100, {100, 0, -12, 0, 0.5}},
    {96000, {30000, 0.7, 0, 0, 0.25}},
};

TEST(LadderLinear, DoublePrecisionIsTheBilinearLadder) {
  const std::vector<double> input = test::noise(4000, 0.5, 21);
  for (const LinearCase& test : kLinearCases) {
    SCOPED_TRACE(test.settings.cutoff);
    LadderFilter filter = ladder_new(test.sample_rate);
    ladder_update_double(filter, test.settings);
    const Long k = 4.0L * test.settings.resonance;
    const Long makeup =
        (1 + k * test.settings.compensation) * std::pow(10.0L, test.settings.drive / 20.0L);
    LinearReference reference(std::tan(kLadderPiL * test.settings.cutoff / test.sample_rate), k);
    Long worst = 0;
    for (const double x : input) {
      const std::array<Long, 10> actual = as_array(ladder_process_double(filter, x));
      // The makeup scales the input ahead of the feedback loop, so the reference takes it as a
      // gain on x and its own coefficients depend on g and k alone.
      const std::array<Long, 10> expected = reference.step(x * makeup);
      for (std::size_t i = 0; i < 10; ++i) {
        worst = std::max(worst, std::fabs(actual[i] - expected[i]));
      }
      // Saturation 0 is solved in closed form, so no solver step may be counted.
      ASSERT_EQ(filter.iterations, 0u);
    }
    EXPECT_LT(worst, 1e-10L);
    EXPECT_EQ(filter.non_converged_count, 0u);
    EXPECT_EQ(filter.sanitized_count, 0u);
  }
}

TEST(LadderLinear, SinglePrecisionIsTheBilinearLadder) {
  const std::vector<double> input = test::noise(4000, 0.5, 22);
  for (const LinearCase& test : kLinearCases) {
    SCOPED_TRACE(test.settings.cutoff);
    LadderFilter filter = ladder_new(test.sample_rate);
    const LadderSettings<double>& s = test.settings;
    const LadderSettings<float> given =
        settings<float>(s.cutoff, s.resonance, s.drive, 0, s.compensation);
    ladder_update_single(filter, given);
    // The reference is built from the rounded settings. A resonance of 0.9 is not exact in
    // binary32, and a k taken from the double value would differ from the filter's by about 1e-7,
    // as large as the error allowed below.
    const Long k = 4.0L * given.resonance;
    const Long makeup = (1 + k * given.compensation) * std::pow(10.0L, given.drive / 20.0L);
    LinearReference reference(std::tan(kLadderPiL * given.cutoff / test.sample_rate), k);
    Long worst = 0;
    for (const double x : input) {
      const float rounded = static_cast<float>(x);
      const std::array<Long, 10> actual = as_array(ladder_process_single(filter, rounded));
      const std::array<Long, 10> expected = reference.step(rounded * makeup);
      for (std::size_t i = 0; i < 10; ++i) {
        // The taps are rounded to binary32 at the end only.
        worst = std::max(
            worst, std::fabs(actual[i] - expected[i]) / std::max(1.0L, std::fabs(expected[i])));
      }
      ASSERT_EQ(filter.iterations, 0u);
    }
    // Rounding to nearest binary32 costs at most 2^-24, about 6e-8, relative to the tap. The bound
    // is near 2^-23 and leaves as much again for the rest. Taps below 1 in size are held to it as
    // an absolute error.
    EXPECT_LT(worst, 1.2e-7L);
    EXPECT_EQ(filter.non_converged_count, 0u);
  }
}

// The stage equations F_i, evaluated in long double at the stored outputs.
struct Residuals {
  Long largest;  // max |F_i|
  Long scaled;   // max |F_i| / w_i
};

// Here s holds the states before the sample and y the outputs solved for it, while m is the
// saturation that mixes tanh with the straight line. The first stage is fed by x - k * y[3], with
// x already scaled by the makeup; each later one is fed by the stage before it.
Residuals stage_residuals(const std::array<double, 4>& s, const std::array<double, 4>& y, Long g,
                          Long k, Long m, Long x) {
  const auto phi = [m](Long v) { return m * std::tanh(v) + (1 - m) * v; };
  Residuals out{0, 0};
  Long previous = x - k * y[3];
  for (int i = 0; i < 4; ++i) {
    const Long f = y[i] - s[i] - g * (phi(previous) - phi(y[i]));
    // w sums the magnitudes of the terms of F_i, so |F_i| / w_i cannot exceed 1 beyond rounding
    // and does not depend on the signal level.
    const Long w = g * (std::fabs(phi(previous)) + std::fabs(phi(y[i]))) + std::fabs(Long{s[i]}) +
                   std::fabs(Long{y[i]});
    out.largest = std::max(out.largest, std::fabs(f));
    // A w of 0 means that each term is zero and the equation holds exactly; dividing would give 0
    // / 0, which is NaN.
    out.scaled = std::max(out.scaled, w == 0 ? 0 : std::fabs(f) / w);
    previous = y[i];
  }
  return out;
}

struct SaturatingCase {
  float sample_rate;
  LadderSettings<double> settings;
  double amplitude;
};
const SaturatingCase kSaturatingCases[] = {
    {48000, {2000, 1, 12, 1, 0}, 1.0},    {48000, {300, 1.25, 24, 1, 1}, 2.0},
    {44100, {8000, 0.5, 0, 0.5, 0}, 4.0}, {48000, {19000, 0.9, 36, 0.8, 0.3}, 1e3},
    {96000, {50, 0.2, -6, 0.01, 0}, 0.1},
};

TEST(LadderSaturating, FastSolverConvergesToTheStageEquations) {
  for (const SaturatingCase& test : kSaturatingCases) {
    SCOPED_TRACE(test.settings.cutoff);
    LadderFilter filter = ladder_new(test.sample_rate);
    const LadderSettings<double>& s = test.settings;
    ladder_update_single(
        filter, settings<float>(s.cutoff, s.resonance, s.drive, s.saturation, s.compensation));
    // The saturation takes the same trip through float as the settings, so that 0.8 means the same
    // number here as in the filter.
    const Long m = static_cast<float>(s.saturation);
    int max_iterations = 0;
    for (const double x : test::noise(3000, test.amplitude, 31)) {
      const float rounded = static_cast<float>(x);
      // The step overwrites s with the next states, while the equations are stated for the old
      // ones, so they are copied first.
      const std::array<double, 4> before = filter.s;
      ladder_process_single(filter, rounded);
      Long largest_state = 0;
      for (const double state : before)
        largest_state = std::max(largest_state, std::fabs(Long{state}));
      const Residuals r =
          stage_residuals(before, filter.y, filter.g, filter.k, m, Long{rounded} * filter.makeup);
      // The fast solver's limit is absolute and grows with the largest state: a state of 3 allows
      // 4e-10. The factor 1 + 1e-6 covers the difference between the solver's own evaluation and
      // this one in long double.
      ASSERT_LE(r.largest, (largest_state + 1) * 1e-10L * (1 + 1e-6L));
      ASSERT_LE(filter.residual, (largest_state + 1) * 1e-10);
      max_iterations = std::max(max_iterations, int{filter.iterations});
    }
    EXPECT_EQ(filter.non_converged_count, 0u);
    // At least one sample must take a step, otherwise the bounds above would say nothing about the
    // iterative solve.
    EXPECT_GT(max_iterations, 0);
    EXPECT_LE(max_iterations, 16);
  }
}

TEST(LadderSaturating, PreciseSolverMeetsTheScaledTest) {
  for (const SaturatingCase& test : kSaturatingCases) {
    SCOPED_TRACE(test.settings.cutoff);
    LadderFilter filter = ladder_new(test.sample_rate);
    ladder_update_double(filter, test.settings);
    int max_iterations = 0;
    for (const double x : test::noise(3000, test.amplitude, 32)) {
      const std::array<double, 4> before = filter.s;
      ladder_process_double(filter, x);
      const Residuals r = stage_residuals(before, filter.y, filter.g, filter.k,
                                          test.settings.saturation, Long{x} * filter.makeup);
      // The limit is relative to the size of the terms: 2^-46 is about 1.4e-14, and 1e-16 is added
      // for rounding in this evaluation.
      ASSERT_LE(r.scaled, 0x1p-46L + 1e-16L);
      max_iterations = std::max(max_iterations, int{filter.iterations});
    }
    EXPECT_EQ(filter.non_converged_count, 0u);
    EXPECT_EQ(filter.sanitized_count, 0u);
    EXPECT_GT(max_iterations, 0);
    // A count above 16 would mean that the first solve ran out of steps and the rescue solve took
    // over.
    EXPECT_LE(max_iterations, 16);
  }
}

TEST(LadderSaturating, SmallSignalsFollowTheLinearLadder) {
  // tanh(v) = v - v^3 / 3 + ...: at 1e-4 the saturating ladder is linear to ~1e-8.
  LadderFilter saturating = ladder_new(48000);
  ladder_update_double(saturating, settings<double>(1500, 0.6, 0, 1, 0));
  LadderFilter linear = ladder_new(48000);
  ladder_update_double(linear, settings<double>(1500, 0.6, 0, 0, 0));
  for (const double x : test::noise(2000, 1e-4, 33)) {
    const LadderTaps<double> a = ladder_process_double(saturating, x);
    const LadderTaps<double> b = ladder_process_double(linear, x);
    // For one stage the cubic term at 1e-4 is 1e-12 / 3, about 3.3e-13, which the absolute bound
    // of 1e-12 accommodates.
    ASSERT_NEAR(a.lowpass[3], b.lowpass[3], 1e-12);
  }
}

TEST(LadderCounts, NonFiniteStateIsCountedAndCleared) {
  struct Case {
    bool precise;
    double saturation;
  };
  // Both forms are run with the closed-form solve (saturation 0) and with the iterative one
  // (saturation 1).
  const Case cases[] = {{false, 0}, {true, 0}, {false, 1}, {true, 1}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.precise << " " << test.saturation);
    LadderFilter filter = ladder_new(48000);
    if (test.precise) {
      ladder_update_double(filter, settings<double>(1000, 0.5, 0, test.saturation, 0));
    } else {
      ladder_update_single(filter, settings<float>(1000, 0.5f, 0, test.saturation, 0));
    }
    // One bad state is enough: the feedback joins the stages in a loop, so all four are cleared
    // and counted, while the sample counts once as not converged. The infinite residual marks the
    // failed solve.
    filter.s[0] = kLadderNaN;
    const std::array<double, 10> taps = process(filter, test.precise, 0.5);
    EXPECT_EQ(filter.non_converged_count, 1u);
    EXPECT_EQ(filter.sanitized_count, 4u);
    EXPECT_EQ(filter.residual, kLadderInf);
    EXPECT_EQ(filter.s, (std::array<double, 4>{}));
    EXPECT_EQ(filter.y, (std::array<double, 4>{}));
    // Every tap is finite: u = x with the stages cleared.
    const double u = 0.5;
    // With drive and compensation at 0 the makeup is 1 and the cleared stages feed nothing back,
    // so u is the input 0.5. The highpass taps are u minus zeros, and the others are built from
    // the stages alone.
    const std::array<double, 10> expected{0, 0, 0, 0, u, u, u, u, 0, 0};
    EXPECT_EQ(taps, expected);

    // The counts saturate instead of wrapping.
    filter.non_converged_count = kMaxCount - 1;
    filter.sanitized_count = kMaxCount - 2;
    for (int n = 0; n < 2; ++n) {
      filter.s[2] = kLadderInf;
      process(filter, test.precise, 0.0);
    }
    EXPECT_EQ(filter.non_converged_count, kMaxCount);
    EXPECT_EQ(filter.sanitized_count, kMaxCount);
  }
}

// Far from the solution the scaled measure of the precise solver is close to
// its bound of 1, so halving the step can fail to lower it and the solve stalls;
// the sample is counted and stays finite. The fast solver's plain residual
// converges from the same point.
// From this point the precise solver's damping on the scaled measure stalls
// for all 16 steps; the rescue solve damped on the plain residual converges,
// so the sample is right and nothing is counted.
TEST(LadderCounts, StalledPreciseSolveIsRescued) {
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    LadderFilter filter = ladder_new(48000);
    if (precise) {
      ladder_update_double(filter, settings<double>(1000, 0.5, 0, 1, 0));
    } else {
      ladder_update_single(filter, settings<float>(1000, 0.5f, 0, 1, 0));
    }
    // Written after the update, which would otherwise replace these coefficients; they are not the
    // ones that the settings above lead to.
    filter.g = 2.2604030455140891;
    filter.k = 2.8963803463476805;
    filter.makeup = 4.5815500809993779;
    filter.s = {0.43926235134921054, -0.16727579909954637, 0.32709608238198618,
                0.76791678135571462};
    filter.y = {0.16470680239135654, 0.48941704443513145, 0.79107366481853747, 0.93588027160801601};
    const std::array<double, 10> taps = process(filter, precise, 0.10456172235772443);
    for (const double tap : taps) EXPECT_TRUE(std::isfinite(tap));
    EXPECT_EQ(filter.non_converged_count, 0u);
    // The largest state is about 0.768, so the fast form's limit of (largest |s| + 1) * 1e-10
    // comes to about 1.77e-10, just under this bound.
    EXPECT_LE(filter.residual, 2e-10);
    if (precise) {
      // The steps of the stalled solve stay in the count, so a total above 16 shows that the
      // rescue really ran.
      EXPECT_GT(filter.iterations, 16u);
    }
  }
}

TEST(LadderCounts, OversizedStagesAreClampedAndCounted) {
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    LadderFilter filter = ladder_new(48000);
    ladder_update_double(filter, settings<double>(5000, 0, 36, 0, 0));  // makeup ~63
    if (!precise) ladder_update_single(filter, settings<float>(5000, 0, 36, 0, 0));
    for (int n = 0; n < 50; ++n) {
      const std::array<double, 10> taps = process(filter, precise, 1e9);
      // With 36 dB of drive the scaled input would be about 6.3e10, so the limit has to hold for
      // the taps as well as for s and y.
      for (const double tap : taps) ASSERT_LE(std::fabs(tap), 1e6);
      for (int i = 0; i < 4; ++i) {
        ASSERT_LE(std::fabs(filter.s[i]), 1e6);
        ASSERT_LE(std::fabs(filter.y[i]), 1e6);
      }
    }
    EXPECT_GT(filter.sanitized_count, 0u);
    // An oversized stage is set to the limit itself, not cleared as a stage that is not finite
    // would be.
    EXPECT_EQ(filter.y[0], 1e6);
  }
}

TEST(LadderProcess, TinyStatesFlushOnlyInTheFastForm) {
  for (const bool precise : {false, true}) {
    LadderFilter filter = ladder_new(48000);
    ladder_update_double(filter, settings<double>(1000, 0.5, 0, 0, 0));
    if (!precise) ladder_update_single(filter, settings<float>(1000, 0.5f, 0, 0, 0));
    // A double represents 1e-31 without trouble, so a zero afterwards comes from the fast form's
    // flush and not from underflow.
    filter.s = {1e-31, 0, 0, 0};
    if (precise) {
      ladder_process_double(filter, 0.0);
      EXPECT_NE(filter.s[0], 0.0);
      EXPECT_NE(filter.y[0], 0.0);
    } else {
      ladder_process_single(filter, 0.0f);
      EXPECT_EQ(filter.s, (std::array<double, 4>{}));
      EXPECT_EQ(filter.y, (std::array<double, 4>{}));
    }
  }
}

TEST(LadderProcess, NonFiniteInputIsSilence) {
  LadderFilter warm = ladder_new(48000);
  ladder_update_double(warm, settings<double>(1000, 0.8, 6, 1, 0.5));
  // The filter is given a history first, so that the comparison also shows that a bad sample
  // leaves the ringing stages alone instead of resetting them.
  for (const double x : test::noise(64, 1.0, 4)) ladder_process_double(warm, x);
  for (const double bad : {kLadderNaN, kLadderInf, -kLadderInf}) {
    LadderFilter a = warm;
    LadderFilter b = warm;
    // Both copies start from the same state and are compared exactly. A NaN in a tap would fail
    // the check, because NaN does not equal itself.
    EXPECT_EQ(as_array(ladder_process_double(a, bad)), as_array(ladder_process_double(b, 0.0)));
    EXPECT_EQ(a.s, b.s);
    LadderFilter c = warm;
    LadderFilter d = warm;
    EXPECT_EQ(as_array(ladder_process_single(c, static_cast<float>(bad))),
              as_array(ladder_process_single(d, 0.0f)));
    EXPECT_EQ(c.y, d.y);
  }
}

TEST(LadderSlope, BlendsNeighbouringTaps) {
  LadderTaps<double> taps;
  taps.lowpass = {1, 2, 4, 8};
  taps.highpass = {-1, -3, -5, -7};
  // Values far from the other taps, so that a bandpass tap mixed into a lowpass or highpass
  // response would show at once.
  taps.bandpass2 = 100;
  taps.bandpass4 = 200;
  LadderTaps<float> single;
  for (int i = 0; i < 4; ++i) {
    single.lowpass[i] = static_cast<float>(taps.lowpass[i]);
    single.highpass[i] = static_cast<float>(taps.highpass[i]);
  }
  single.bandpass2 = 100;
  single.bandpass4 = 200;
  struct Case {
    double slope;
    double lowpass;
    double highpass;
  };
  // Each stage adds 6 dB per octave, so the position between taps is slope / 6 - 1. A slope of 7.5
  // lies at 0.25, giving 1 + 0.25 * (2 - 1) = 1.25 for the lowpass. Finite slopes clamp to 6 and
  // 24, while one that is not finite counts as 24, even negative infinity.
  const Case cases[] = {
      {6, 1, -1},  {9, 1.5, -2},         {12, 2, -3},         {15, 3, -4},     {18, 4, -5},
      {21, 6, -6}, {24, 8, -7},          {kLadderNaN, 8, -7}, {100, 8, -7},    {kLadderInf, 8, -7},
      {0, 1, -1},  {-kLadderInf, 8, -7}, {7.5, 1.25, -1.5},   {22.5, 7, -6.5},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.slope);
    EXPECT_EQ(ladder_response_precise(taps, LadderMode::Lowpass, test.slope), test.lowpass);
    EXPECT_EQ(ladder_response_precise(taps, LadderMode::Highpass, test.slope), test.highpass);
    EXPECT_EQ(ladder_slope_response(single, LadderMode::Lowpass, static_cast<float>(test.slope)),
              static_cast<float>(test.lowpass));
    EXPECT_EQ(ladder_slope_response(single, LadderMode::Highpass, static_cast<float>(test.slope)),
              static_cast<float>(test.highpass));
  }
}

}  // namespace
}  // namespace veltrane::filter

namespace veltrane::filter {
namespace {

// Hard-driven, resonant, saturating settings that change every few samples:
// the precise solver must converge on every sample (no clicks).
TEST(LadderCounts, PreciseSolverConvergesUnderRandomSaturatingDrive) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  // The unsigned product wraps modulo 2^64 by definition. The shift keeps the top 53 bits, which a
  // double holds exactly, and the scale by 2^-53 puts the result in [0, 1).
  auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  LadderFilter filter = ladder_new(48000);
  for (int block = 0; block < 1000; ++block) {
    // Saturation stays at 0.5 or more, so the iterative solver runs throughout. The filter is kept
    // from block to block, so each new group of settings meets stages still moving under the old
    // one.
    ladder_update_double(filter,
                         settings<double>(20.0 + 19000.0 * uniform(), uniform(), 36.0 * uniform(),
                                          0.5 + 0.5 * uniform(), uniform()));
    for (int n = 0; n < 32; ++n) ladder_process_double(filter, 2.0 * uniform() - 1.0);
  }
  // The counter accumulates over the 32000 samples, so this one check covers them all.
  EXPECT_EQ(filter.non_converged_count, 0u);
}

}  // namespace
}  // namespace veltrane::filter
