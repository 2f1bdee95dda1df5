// Steady-state magnitudes of the state-variable filter nodes against the
// analytic transfer function of the trapezoidal state-variable filter, and the
// identities between its outputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"

namespace veltrane::synth {
namespace {

using Complex = std::complex<long double>;

// The reference is worked out in long double so that its own rounding stays well below the 1e-9
// relative bound of the double precision test.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr double kFilterResponseRate = 48000.0;
constexpr int kSettle = 48000;  // one second: every case below has decayed by far
constexpr int kMeasure = 4800;  // 0.1 s: a whole number of periods of any multiple of 10 Hz

// Mixing weights of the lowpass, bandpass (raw, peak gain 1 / k) and
// highpass responses.
struct Mix {
  long double lowpass;
  long double bandpass;
  long double highpass;
};

// H(z) of the trapezoidal state-variable filter at `frequency`: with
// s = j tan(pi f / fs) / tan(pi fc / fs), (lp + bp s + hp s^2) / (s^2 + k s + 1).
long double analytic_magnitude(long double cutoff, long double k, Mix mix, long double frequency) {
  // Both tangents bend frequency the way the trapezoidal rule does, so the response is exact at
  // the cutoff. There s = j and s^2 = -1, the denominator shrinks to j k, and each pure response
  // has magnitude 1 / k.
  const long double g = std::tan(kPi * cutoff / kFilterResponseRate);
  const Complex s(0.0L, std::tan(kPi * frequency / kFilterResponseRate) / g);
  const Complex h =
      (mix.lowpass + mix.bandpass * s + mix.highpass * s * s) / (s * s + k * s + 1.0L);
  return std::abs(h);
}

// Amplitude of the component at `frequency` of a steady-state response.
long double measured_amplitude(const std::vector<long double>& output, long double frequency) {
  // Correlates the output with a complex exponential at the test frequency. Over whole periods the
  // other harmonics and any constant offset cancel: 300 Hz fits 30 periods into the 4800 samples.
  // The output must hold at least kMeasure values.
  Complex sum = 0.0L;
  for (int n = 0; n < kMeasure; ++n) {
    const long double phase = 2.0L * kPi * frequency * n / kFilterResponseRate;
    sum += output[n] * Complex(std::cos(phase), -std::sin(phase));
  }
  // A sine of amplitude A sums to magnitude A * kMeasure / 2, hence the factor 2. Taking the
  // magnitude discards the phase, so neither the filter's delay nor the starting point of the kept
  // samples matters.
  return 2.0L * std::abs(sum) / kMeasure;
}

// Runs `step(x)` on a unit sine and keeps the last kMeasure outputs.
template <class Step>
std::vector<long double> steady_state(long double frequency, Step step) {
  std::vector<long double> kept;
  kept.reserve(kMeasure);
  // The step carries filter state, so it runs for the settling samples as well; only their outputs
  // are dropped.
  for (int n = 0; n < kSettle + kMeasure; ++n) {
    const double x =
        std::sin(static_cast<double>(2.0L * kPi * frequency * n / kFilterResponseRate));
    const long double y = step(x);
    if (n >= kSettle) kept.push_back(y);
  }
  return kept;
}

// ------------------------------------------------------------------ filter

struct FilterCase {
  FilterMode mode;
  float cutoff;
  float resonance;
  float frequency;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << "mode" << static_cast<int>(c.mode) << "_fc" << c.cutoff << "_r" << c.resonance << "_f"
       << c.frequency;
}

class FilterMagnitude : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterMagnitude, FollowsTheAnalyticResponse) {
  const FilterCase c = GetParam();
  FilterNodeState state = filter_node_new(static_cast<float>(kFilterResponseRate), c.mode);
  const std::array<float, 3> controls{c.cutoff, c.resonance, 0.0f};
  const auto output = steady_state(c.frequency, [&](double x) {
    // Only the audio input is driven. The other two stay at zero so that the fixed controls alone
    // set the response.
    const std::array<float, 3> inputs{static_cast<float>(x), 0.0f, 0.0f};
    return filter_node_step(state, controls, inputs, 60.0f);
  });
  // Any mode other than lowpass and bandpass is measured against the highpass weights.
  const Mix mix = c.mode == FilterMode::Lowpass    ? Mix{1, 0, 0}
                  : c.mode == FilterMode::Bandpass ? Mix{0, 1, 0}
                                                   : Mix{0, 0, 1};
  // Maps resonance to damping: 0 gives k = 2, and 1 gives k = 0.1, a peak gain of 10 at the
  // cutoff.
  const long double k = 2.0L - 1.9L * c.resonance;
  const long double expected = analytic_magnitude(c.cutoff, k, mix, c.frequency);
  // The absolute term takes over where the filter attenuates strongly. The 500 Hz lowpass at 8000
  // Hz expects about 0.0032, whose relative share is only 3.2e-7, below what single precision
  // output is held to here.
  EXPECT_NEAR(measured_amplitude(output, c.frequency), expected, 1e-4L * expected + 2e-6L);
}

// The cases sit below, at and above the cutoff. A new one needs a frequency that is a multiple of
// 10 Hz, or the measuring window no longer holds whole periods, and one below 24000 Hz, half the
// rate.
INSTANTIATE_TEST_SUITE_P(Modes, FilterMagnitude,
                         ::testing::Values(FilterCase{FilterMode::Lowpass, 1200, 0.2f, 100},
                                           FilterCase{FilterMode::Lowpass, 1200, 0.2f, 1200},
                                           FilterCase{FilterMode::Lowpass, 1200, 0.9f, 1200},
                                           FilterCase{FilterMode::Lowpass, 500, 0.5f, 8000},
                                           FilterCase{FilterMode::Bandpass, 1000, 0.7f, 700},
                                           FilterCase{FilterMode::Bandpass, 1000, 1.0f, 1000},
                                           FilterCase{FilterMode::Bandpass, 8000, 0.3f, 15000},
                                           FilterCase{FilterMode::Highpass, 2000, 0.0f, 300},
                                           FilterCase{FilterMode::Highpass, 2000, 0.8f, 2000},
                                           FilterCase{FilterMode::Highpass, 200, 0.2f, 10000}));

// ------------------------------------------------------------------ state_variable_filter

struct SvfCase {
  const char* name;
  float cutoff;
  float quality;  // as requested
  // The quality the reference uses. It differs from the requested one only in the cases that ask
  // for a value outside 0.25 to 32.
  long double effective_quality;
  Mix mix;
  float input_db;
  float output_db;
  float frequency;
};

void PrintTo(const SvfCase& c, std::ostream* out) { *out << c.name; }

// Every case runs through both precisions. The last two request 0.1 and 50 and expect the
// responses of 0.25 and 32, which pins the limits at both ends of the range.
constexpr std::array<SvfCase, 8> kSvfCases{{
    {"lowpass_below", 1200, 0.70710677f, 0.70710677L, {1, 0, 0}, 0, 0, 300},
    {"lowpass_at_cutoff", 1200, 4, 4, {1, 0, 0}, 0, 0, 1200},
    {"bandpass_peak", 3000, 8, 8, {0, 1, 0}, 0, 0, 3000},
    {"highpass_below", 5000, 2, 2, {0, 0, 1}, 0, 0, 1000},
    {"mixed_weights", 2000, 1.5f, 1.5L, {0.5L, 1, -0.5L}, 0, 0, 2500},
    {"gains_staged", 800, 1, 1, {1, 0, 0}, 12, -18, 400},
    {"q_below_range_reads_quarter", 1000, 0.1f, 0.25L, {1, 0, 0}, 0, 0, 1000},
    {"q_above_range_reads_32", 6000, 50, 32, {0, 1, 0}, 0, 0, 6000},
}};

long double svf_expected(const SvfCase& c) {
  // The filter is linear, so the gains before and after it simply add in decibels: 12 and -18 make
  // -6 dB, a factor of about 0.501.
  const long double gain = std::pow(10.0L, (c.input_db + c.output_db) / 20.0L);
  // Both kernels receive the quality as an f32 value.
  const long double quality = static_cast<float>(c.effective_quality);
  // Damping is the reciprocal of quality, so a quality of 4 gives k = 0.25 and a lowpass magnitude
  // of 4 at the cutoff.
  return gain * analytic_magnitude(c.cutoff, 1.0L / quality, c.mix, c.frequency);
}

class StateVariableMagnitude : public ::testing::TestWithParam<SvfCase> {};

TEST_P(StateVariableMagnitude, SinglePrecisionFollowsTheAnalyticResponse) {
  const SvfCase c = GetParam();
  StateVariableFilterState state = state_variable_filter_new(kFilterResponseRate);
  // Passes the requested quality, not the effective one, so that the filter itself has to apply
  // the limits.
  const std::array<float, 8> controls{c.cutoff,
                                      c.quality,
                                      0.0f,
                                      static_cast<float>(c.mix.lowpass),
                                      static_cast<float>(c.mix.bandpass),
                                      static_cast<float>(c.mix.highpass),
                                      c.input_db,
                                      c.output_db};
  // Captured by reference and overwritten on each step; only element 0, the weighted mix, is
  // measured.
  std::array<float, 7> outputs{};
  const auto output = steady_state(c.frequency, [&](double x) {
    const std::array<float, 4> inputs{static_cast<float>(x), 0, 0, 0};
    state_variable_filter_step(state, controls, inputs, 60.0f, outputs);
    return outputs[0];
  });
  const long double expected = svf_expected(c);
  EXPECT_NEAR(measured_amplitude(output, c.frequency), expected, 1e-4L * expected + 2e-6L);
}

TEST_P(StateVariableMagnitude, DoublePrecisionFollowsTheAnalyticResponse) {
  const SvfCase c = GetParam();
  PreciseStateVariableFilterState state = precise_state_variable_filter_new(kFilterResponseRate);
  const std::array<double, 8> controls{c.cutoff,
                                       c.quality,
                                       0.0,
                                       static_cast<double>(c.mix.lowpass),
                                       static_cast<double>(c.mix.bandpass),
                                       static_cast<double>(c.mix.highpass),
                                       c.input_db,
                                       c.output_db};
  std::array<double, 7> outputs{};
  const auto output = steady_state(c.frequency, [&](double x) {
    // The sine goes in as double. Rounding it to float could shift a sample near 1 by about 3e-8,
    // more than the relative bound used below.
    const std::array<double, 4> inputs{x, 0, 0, 0};
    precise_state_variable_filter_step(state, controls, inputs, 60.0, outputs);
    return outputs[0];
  });
  const long double expected = svf_expected(c);
  EXPECT_NEAR(measured_amplitude(output, c.frequency), expected, 1e-9L * expected + 1e-12L);
}

INSTANTIATE_TEST_SUITE_P(Responses, StateVariableMagnitude, ::testing::ValuesIn(kSvfCases));

// ------------------------------------------------------------------ identities

// A deterministic input with energy across the band.
float filter_response_noise(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32, which is defined behaviour, so a given seed yields the
  // same sequence everywhere.
  state = state * 1664525u + 1013904223u;
  // The top 24 bits fit a float exactly, and dividing by 2^23 and subtracting 1 gives values from
  // -1 up to just below 1. Seed 7 becomes 1025555898, whose top bits are 4006077, giving about
  // -0.522.
  return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

// Positions in the seven-element output arrays of both kernels, so the order here has to match the
// order in which they write.
enum Output { kMixed, kLowpass, kBandpass, kHighpass, kNotch, kAllpass, kNormalizedBandpass };

// The outputs hold allpass + k bp = notch and lp + hp + k bp = input, and
// `normalized_bandpass` is k bp, at any Q and cutoff.
TEST(StateVariableIdentities, HoldInBothPrecisions) {
  // The first and last qualities are the ends of the accepted range, so none of the four is
  // altered and k below can be taken from the requested value.
  for (const float quality : {0.25f, 0.70710677f, 3.0f, 32.0f}) {
    for (const float cutoff : {40.0f, 1200.0f, 15000.0f}) {
      SCOPED_TRACE(testing::Message() << "Q " << quality << ", cutoff " << cutoff);
      // New states for each combination, so that no ringing from the previous settings carries
      // over.
      StateVariableFilterState single = state_variable_filter_new(kFilterResponseRate);
      PreciseStateVariableFilterState precise =
          precise_state_variable_filter_new(kFilterResponseRate);
      const std::array<float, 8> controls{cutoff, quality, 0, 1, 0, 0, 0, 0};
      const std::array<double, 8> wide_controls{cutoff, quality, 0, 1, 0, 0, 0, 0};
      const long double k = 1.0L / quality;
      std::uint32_t seed = 7;
      // There is no settling time here: the identities must hold on every sample, the opening
      // transient included.
      for (int n = 0; n < 2000; ++n) {
        const float x = filter_response_noise(seed);
        std::array<float, 7> out{};
        state_variable_filter_step(single, controls, std::array<float, 4>{x, 0, 0, 0}, 60, out);
        std::array<double, 7> wide{};
        precise_state_variable_filter_step(precise, wide_controls,
                                           std::array<double, 4>{x, 0, 0, 0}, 60, wide);
        // Single precision: each output is rounded to f32 separately; the
        // bandpass peaks at Q, so the bound scales with it.
        const long double single_tolerance = 4e-6L * (1.0L + quality);
        // With D = s^2 + k s + 1, the allpass is (s^2 - k s + 1) / D and the bandpass s / D.
        // Adding k times the bandpass cancels the middle term and leaves the notch, (s^2 + 1) / D.
        EXPECT_NEAR(out[kAllpass] + k * out[kBandpass], out[kNotch], single_tolerance);
        // The three numerators 1, s^2 and k s add up to D itself, so the sum gives back the input
        // sample with no delay.
        EXPECT_NEAR(out[kLowpass] + out[kHighpass] + k * out[kBandpass], x, single_tolerance);
        EXPECT_NEAR(out[kNormalizedBandpass], k * out[kBandpass], single_tolerance);
        EXPECT_NEAR(out[kNotch], out[kLowpass] + out[kHighpass], single_tolerance);
        // The same scaling with quality as above: at 32 the bound is 33 * 1e-14 = 3.3e-13.
        const long double wide_tolerance = 1e-14L * (1.0L + quality);
        EXPECT_NEAR(wide[kAllpass] + k * wide[kBandpass], wide[kNotch], wide_tolerance);
        EXPECT_NEAR(wide[kLowpass] + wide[kHighpass] + k * wide[kBandpass], x, wide_tolerance);
        EXPECT_NEAR(wide[kNormalizedBandpass], k * wide[kBandpass], wide_tolerance);
        // EXPECT_NEAR does not stop the test, so this ends it after the first bad sample instead
        // of reporting up to 2000 of them for each combination.
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
