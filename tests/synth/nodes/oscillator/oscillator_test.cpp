/*
 * Checks the oscillator from its smallest parts upwards: the two sample kernels against a formula
 * in long double, the tuning functions against known ratios, then whole steps, resets and note
 * starts. An OscillatorState carries both a single and a precise part; the Original variant is
 * read through the first and the other three through the second. Most tests construct a state,
 * step it with an input and a control array, and read the output or the state back. The last two
 * tests step many oscillators together, from states or from columns, and require the same bits as
 * stepping each alone. Columns must be placed from the states before they are stepped and stored
 * back before those states are read.
 */
#include "core/synth/nodes/oscillator/oscillator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// The precise accumulator counts in hertz with this rate as its period, while the increments are
// in cycles per sample: 440 Hz gives 440 / 48000, about 0.00917.
constexpr double kRate = 48000.0;
constexpr OscillatorVariant kVariants[] = {OscillatorVariant::Original, OscillatorVariant::Accurate,
                                           OscillatorVariant::PrecisePitch,
                                           OscillatorVariant::Native64};
constexpr OscillatorVariant kPreciseVariants[] = {
    OscillatorVariant::Accurate, OscillatorVariant::PrecisePitch, OscillatorVariant::Native64};
constexpr Waveform kWaveforms[] = {Waveform::Sine, Waveform::Saw, Waveform::Pulse,
                                   Waveform::Triangle};

// Inputs: frequency, transpose, linear FM, pulse width offset.
std::array<float, 4> inputs_at(float hz, float width_offset = 0.0f) {
  // Transpose and linear FM stay 0, so with kControls the oscillator runs at exactly hz, as long
  // as that lies within the band.
  return {hz, 0.0f, 0.0f, width_offset};
}
// Controls: ratio 1, no transpose or fine tune, level 1, width 0.5.
constexpr std::array<float, 7> kControls{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f};

// Gives the phase in cycles for either kind of state, so one expected value serves all variants.
double phase_of(const OscillatorState& state) {
  return state.variant == OscillatorVariant::Original
             ? state.single.phase
             : phase_accumulator_read(state.precise.accumulator, 0.0);
}

// The band-limited step residual, from its formula, in long double.
long double blep(long double t, long double d) {
  // Just after the edge. The residual rises from -1 at t = 0 to 0 at t = d: with t = 0.004 and d =
  // 0.01, u is 0.4 and the result 0.8 - 0.16 - 1 = -0.36. With d = 0 neither branch is taken for a
  // phase in [0, 1), so nothing divides by zero.
  if (t < d) {
    const long double u = t / d;
    return 2 * u - u * u - 1;
  }
  // Just before the edge. Here u runs from -1 to 0 and the residual from 0 to 1, which leaves a
  // jump of 2 at the wrap that cancels the jump of the naive wave.
  if (t > 1 - d) {
    const long double u = (t - 1) / d;
    return 2 * u + u * u + 1;
  }
  return 0;
}

long double clamp_unit(long double v) { return v < -1 ? -1 : (v > 1 ? 1 : v); }

// One kernel state: phase t in cycles, increment d in cycles per sample, and pulse width. The
// fields are binary32, so both kernels and the reference start from identical values.
struct BlepCase {
  float t;
  float d;
  float width;
};

constexpr BlepCase kBlepCases[] = {
    {0.0f, 0.01f, 0.5f},    {0.004f, 0.01f, 0.5f}, {0.0099f, 0.01f, 0.5f}, {0.995f, 0.01f, 0.5f},
    {0.9999f, 0.01f, 0.5f}, {0.3f, 0.01f, 0.5f},   {0.505f, 0.02f, 0.5f},  {0.49f, 0.02f, 0.5f},
    {0.31f, 0.02f, 0.3f},   {0.29f, 0.02f, 0.3f},  {0.2f, 0.45f, 0.5f},    {0.8f, 0.45f, 0.05f},
    {0.3f, 0.0f, 0.5f},     {0.0f, 0.0f, 0.5f},    {0.94f, 0.03f, 0.95f},
};

long double reference_saw(const BlepCase& c) {
  // At t = 0 this gives -1 - (-1) = 0, the middle of the jump.
  return clamp_unit((2.0L * c.t - 1) - blep(c.t, c.d));
}

long double reference_pulse(const BlepCase& c) {
  const long double naive = c.t < c.width ? 1 : -1;
  // Widened before the subtraction, so that the distance to the falling edge is not rounded to
  // binary32. A phase before that edge is wrapped up by 1 to reach the residual's second branch: t
  // = 0.29 with width 0.3 gives 0.99, which at d = 0.02 yields 0.25 and a pulse of 0.75.
  long double tw = static_cast<long double>(c.t) - c.width;
  if (tw < 0) tw += 1;
  // The pulse rises at phase 0 and falls at the width, hence the opposite signs of the two
  // corrections.
  return clamp_unit(naive + blep(c.t, c.d) - blep(tw, c.d));
}

// The state is filled in by hand, without construction or tuning, so a failure points at the
// kernel alone. The tolerance of 2e-6 leaves room for binary32 rounding.
TEST(PolyBlep, SingleKernelIsTheNaiveWaveMinusTheCorrection) {
  for (const BlepCase& c : kBlepCases) {
    for (const Waveform waveform : {Waveform::Saw, Waveform::Pulse}) {
      PolyBlepOscillator state;
      state.phase = c.t;
      state.increment = c.d;
      state.pulse_width = c.width;
      state.waveform = waveform;
      const long double expected =
          waveform == Waveform::Saw ? reference_saw(c) : reference_pulse(c);
      EXPECT_NEAR(polyblep_oscillator_sample(state), static_cast<double>(expected), 2e-6)
          << "t " << c.t << " d " << c.d << " w " << c.width << " waveform "
          << static_cast<int>(waveform);
    }
  }
}

TEST(PolyBlep, DoubleKernelIsTheNaiveWaveMinusTheCorrection) {
  for (const BlepCase& c : kBlepCases) {
    for (const Waveform waveform : {Waveform::Saw, Waveform::Pulse}) {
      Binary64Oscillator state;
      // The accumulator needs its period before a phase is set, because it is kept in units of
      // that period and not in cycles.
      state.accumulator = {0.0, 0.0, kRate};
      phase_accumulator_set(state.accumulator, c.t);
      state.increment = c.d;
      // One sample is taken per state, and the expected value depends on phase, increment and
      // width only, so the frequency can stay 0.
      state.frequency = 0.0;
      state.pulse_width = c.width;
      state.waveform = waveform;
      const long double expected =
          waveform == Waveform::Saw ? reference_saw(c) : reference_pulse(c);
      EXPECT_NEAR(binary64_oscillator_sample(state), static_cast<double>(expected), 1e-12)
          << "t " << c.t << " d " << c.d << " w " << c.width << " waveform "
          << static_cast<int>(waveform);
    }
  }
}

// Adding 441 at each of 48000 samples makes exactly 441 periods of 48000, and those integers are
// exact in binary64. A sum of the rounded fraction 441 / 48000 would not be certain to land on
// zero.
TEST(Oscillator, DoubleVariantsAddExactIntegersAndReturnToPhaseZero) {
  for (const OscillatorVariant variant : kPreciseVariants) {
    OscillatorState state = oscillator_construct(kRate, Waveform::Saw, variant, 0.0);
    const auto inputs = inputs_at(441.0f);
    for (int i = 0; i < 48000; ++i) oscillator_step(state, inputs, kControls);
    // Both halves must be zero; a residue left in lo would not show in hi.
    EXPECT_EQ(state.precise.accumulator.hi, 0.0) << static_cast<int>(variant);
    EXPECT_EQ(state.precise.accumulator.lo, 0.0) << static_cast<int>(variant);
  }
}

// At 0 Hz nothing may move: the precise accumulator must keep both halves unchanged, and the
// Original variant must repeat the uncorrected wave value for 100 samples.
TEST(Oscillator, FrequencyZeroHoldsTheDoublePhaseAndTheNaiveSingleLevels) {
  const auto silent = inputs_at(0.0f);
  for (const OscillatorVariant variant : kPreciseVariants) {
    for (const Waveform waveform : kWaveforms) {
      OscillatorState state = oscillator_construct(kRate, waveform, variant, 0.3);
      const PhaseAccumulator64 before = state.precise.accumulator;
      for (int i = 0; i < 100; ++i) oscillator_step(state, silent, kControls);
      EXPECT_EQ(state.precise.accumulator.hi, before.hi);
      EXPECT_EQ(state.precise.accumulator.lo, before.lo);
    }
  }
  struct Case {
    Waveform waveform;
    float expected;
  };
  // A binary32 value, widened exactly when passed to construction, so the single state starts at
  // these very bits and the outputs can be compared for equality. The saw must give 2 * 0.3 - 1,
  // about -0.4, and the pulse 1 because 0.3 is below the width of 0.5.
  const float t = 0.3f;
  for (const Case c : {Case{Waveform::Sine, std::sin(6.2831855f * t)},
                       Case{Waveform::Saw, 2.0f * t - 1.0f}, Case{Waveform::Pulse, 1.0f}}) {
    OscillatorState state = oscillator_construct(kRate, c.waveform, OscillatorVariant::Original, t);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(oscillator_step(state, silent, kControls), c.expected)
          << static_cast<int>(c.waveform) << " sample " << i;
    }
  }
}

// At 0 Hz the integrator gains nothing and is only multiplied by the leak. It starts at -1 for
// phase 0, so the output stays negative while its magnitude shrinks.
TEST(Oscillator, FrequencyZeroTriangleDecaysByTheLeak) {
  OscillatorState state =
      oscillator_construct(kRate, Waveform::Triangle, OscillatorVariant::Original, 0.0);
  const auto silent = inputs_at(0.0f);
  float previous = std::fabs(oscillator_step(state, silent, kControls));
  // Read after the first step, so that it is the leak in force at 0 Hz.
  const float leak = state.single.leak;
  EXPECT_LT(leak, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const float value = oscillator_step(state, silent, kControls);
    // previous holds a magnitude, so the minus sign restores the side the wave is on. Equality is
    // exact: one binary32 multiplication per sample.
    EXPECT_EQ(value, -previous * leak) << i;
    previous = std::fabs(value);
  }
}

TEST(Oscillator, TriangleFollowsTheIdealShape) {
  // The integrator's leak bends the wave slightly; a wrong sign or scale in
  // the integration would not stay anywhere near it.
  for (const OscillatorVariant variant : kVariants) {
    for (const float hz : {100.0f, 1000.0f}) {
      OscillatorState state = oscillator_construct(kRate, Waveform::Triangle, variant, 0.0);
      double worst = 0.0;
      for (int n = 0; n < 9600; ++n) {
        // Sample n belongs to phase n * hz / rate, because a step returns the value at the current
        // phase before moving on. At 1000 Hz a cycle has 48 samples, so sample 12 is at 0.25,
        // where the ideal is 0.
        const double t = std::fmod(n * static_cast<double>(hz) / kRate, 1.0);
        const double ideal = 1.0 - 4.0 * std::fabs(t - 0.5);
        worst =
            std::max(worst, std::fabs(oscillator_step(state, inputs_at(hz), kControls) - ideal));
      }
      // The bound is looser at 1000 Hz, where a cycle has only 48 samples against 480 at 100 Hz.
      EXPECT_LT(worst, hz < 500.0f ? 0.06 : 0.15) << static_cast<int>(variant) << " " << hz;
    }
  }
}

TEST(Oscillator, PulseWidthIsClampedAndNanGivesASquare) {
  struct Case {
    float offset;
    float expected;
  };
  const Case cases[] = {{0.0f, 0.5f}, {-0.49f, 0.05f}, {0.49f, 0.95f},
                        {0.3f, 0.8f}, {NAN, 0.5f},     {INFINITY, 0.5f}};
  for (const OscillatorVariant variant : kVariants) {
    for (const Case& c : cases) {
      OscillatorState state = oscillator_construct(kRate, Waveform::Pulse, variant, 0.0);
      oscillator_step(state, inputs_at(440.0f, c.offset), kControls);
      // Original keeps its width in binary32, and widening it to double is exact. The equality
      // below therefore holds all variants to the same binary32 value.
      const double width = variant == OscillatorVariant::Original ? state.single.pulse_width
                                                                  : state.precise.pulse_width;
      EXPECT_EQ(width, c.expected)
          << "variant " << static_cast<int>(variant) << " offset " << c.offset;
    }
  }
}

// The wide path must use the binary32 limits widened, not the decimal ones: 0.05f and 0.05 are
// different doubles. Offsets of -1 and 1 around 0.5 reach -0.5 and 1.5, well past both ends.
TEST(Oscillator, WideWidthsClampToTheSingleLimits) {
  const std::array<double, 4> narrow{440.0, 0.0, 0.0, -1.0};
  const std::array<double, 4> wide{440.0, 0.0, 0.0, 1.0};
  // Five controls are enough here; the width at index 4 is the last one given.
  const std::array<double, 5> controls{1.0, 0.0, 0.0, 1.0, 0.5};
  OscillatorState state =
      oscillator_construct(kRate, Waveform::Pulse, OscillatorVariant::Native64, 0.0);
  oscillator_step_wide(state, narrow, std::span<const double>(controls));
  EXPECT_EQ(state.precise.pulse_width, static_cast<double>(0.05f));
  oscillator_step_wide(state, wide, std::span<const double>(controls));
  EXPECT_EQ(state.precise.pulse_width, static_cast<double>(0.95f));
}

// Both variants must run the same binary64 computation and differ only in a final rounding of the
// output, so rounding the Native64 value has to reproduce the PrecisePitch one exactly.
TEST(Oscillator, PrecisePitchIsNative64RoundedToSinglePrecision) {
  std::array<double, 5> controls{1.0, 0.0, 3.0, 1.0, 0.5};
  OscillatorState precise =
      oscillator_construct(kRate, Waveform::Triangle, OscillatorVariant::PrecisePitch, 0.1);
  OscillatorState native =
      oscillator_construct(kRate, Waveform::Triangle, OscillatorVariant::Native64, 0.1);
  int unrounded = 0;
  for (int i = 0; i < 2000; ++i) {
    // The pitch climbs by 0.01 Hz per sample, so the two tunings are compared at 2000 different
    // frequencies and not at one held pitch.
    const std::array<double, 4> inputs{261.6255653005986 + i * 0.01, 0.0, 0.0, 0.0};
    const double p = oscillator_step_wide(precise, inputs, std::span<const double>(controls));
    const double n = oscillator_step_wide(native, inputs, std::span<const double>(controls));
    ASSERT_EQ(p, static_cast<double>(static_cast<float>(n))) << i;
    unrounded += n != p;
  }
  // Guards the comparison above against passing emptily: if Native64 were rounded as well, the two
  // would agree at every sample and this count would be 0.
  EXPECT_GT(unrounded, 1000);
}

// The transpose input, the transpose control and the fine tune in cents add up before the clamp at
// 192 semitones either way. So 100 + 96 + 12 = 208 becomes 192, a ratio of 2 to the 16th, or
// 65536. Clamping the terms one by one would let such a sum through.
TEST(TuningLaw, SemitonesAreClampedToSixteenOctaves) {
  struct Case {
    float transpose_input;
    float transpose;
    float fine;
    double ratio;
  };
  const Case cases[] = {
      {300.0f, 0.0f, 0.0f, 65536.0},     {-300.0f, 0.0f, 0.0f, 1.0 / 65536.0},
      {100.0f, 96.0f, 1200.0f, 65536.0}, {-100.0f, -96.0f, -1200.0f, 1.0 / 65536.0},
      {12.0f, 0.0f, 0.0f, 2.0},          {0.0f, 7.0f, 0.0f, 1.4983070768766815},
      {0.0f, 0.0f, -1200.0f, 0.5},
  };
  for (const Case& c : cases) {
    const std::array<float, 3> inputs{100.0f, c.transpose_input, 0.0f};
    const std::array<float, 3> controls{1.0f, c.transpose, c.fine};
    // New caches for each case, so no ratio is carried over from the case before.
    TuningCacheF32 single;
    TuningCacheF64 precise;
    // The tolerance is relative, since results run from about 0.0015 Hz to 6.5 MHz. The latter
    // also shows that these functions do not apply the band limit; that is seen only in a whole
    // step.
    EXPECT_NEAR(oscillator_tuning_f32(single, inputs, controls), 100.0 * c.ratio,
                100.0 * c.ratio * 1e-6)
        << c.transpose_input;
    EXPECT_NEAR(oscillator_tuning_f64(precise, inputs, controls), 100.0 * c.ratio,
                100.0 * c.ratio * 1e-15)
        << c.transpose_input;
  }
}

// The linear FM is added in hertz after the ratio and the transposition: 220 * 2 * 2 + 15.5 =
// 895.5. Scaling it with the pitch would give 942. The terms are exact in binary64, so equality is
// required.
TEST(TuningLaw, LinearFmAndRatioCombine) {
  const std::array<double, 3> inputs{220.0, 0.0, 15.5};
  const std::array<double, 3> controls{2.0, 12.0, 0.0};
  TuningCacheF64 cache;
  EXPECT_EQ(oscillator_tuning_f64(cache, inputs, std::span<const double>(controls)), 895.5);
  // The second call at the same semitones reads the cache.
  EXPECT_EQ(cache.ratio, 2.0);
  EXPECT_EQ(oscillator_tuning_f64(cache, inputs, std::span<const double>(controls)), 895.5);
}

// A NaN transpose must not reach the phase, where it would stay for good. The step tunes to 440 Hz
// instead of keeping the 220 Hz it was given.
TEST(TuningLaw, NanSemitonesFallBackTo440Hz) {
  for (const OscillatorVariant variant : kVariants) {
    OscillatorState state = oscillator_construct(kRate, Waveform::Saw, variant, 0.0);
    const std::array<float, 4> inputs{220.0f, NAN, 0.0f, 0.0f};
    oscillator_step(state, inputs, kControls);
    const double increment =
        variant == OscillatorVariant::Original ? state.single.increment : state.precise.increment;
    EXPECT_NEAR(increment, 440.0 / kRate, 1e-7) << static_cast<int>(variant);
  }
}

// Below the band the frequency becomes 0, above it 0.45 of the rate, which is 21600 Hz at 48000.
// An infinite frequency counts as invalid and gives 440 Hz, not the upper limit.
TEST(Oscillator, FrequencyIsClampedToTheBand) {
  struct Case {
    float hz;
    double expected;
  };
  for (const Case c : {Case{-500.0f, 0.0}, Case{30000.0f, 21600.0}, Case{INFINITY, 440.0}}) {
    for (const OscillatorVariant variant : kVariants) {
      OscillatorState state = oscillator_construct(kRate, Waveform::Saw, variant, 0.0);
      oscillator_step(state, inputs_at(c.hz), kControls);
      const double increment =
          variant == OscillatorVariant::Original ? state.single.increment : state.precise.increment;
      EXPECT_NEAR(increment, c.expected / kRate, 1e-7) << c.hz;
    }
  }
}

// A start phase is reduced to [0, 1), with NaN read as 0, and the integrator begins at the
// triangle's value there, 1 - 4 * |t - 0.5|. A start of 0.125 gives -0.5. Without that seed the
// wave would begin offset and only the leak would bring it back.
TEST(Oscillator, StartPhaseWrapsAndSeedsTheTriangle) {
  struct Case {
    double start;
    double phase;
    double triangle;
  };
  const Case cases[] = {{1.25, 0.25, 0.0}, {-0.25, 0.75, 0.0},   {0.0, 0.0, -1.0},
                        {0.5, 0.5, 1.0},   {0.125, 0.125, -0.5}, {NAN, 0.0, -1.0}};
  for (const OscillatorVariant variant : kVariants) {
    for (const Case& c : cases) {
      OscillatorState state = oscillator_construct(kRate, Waveform::Triangle, variant, c.start);
      // Run after construction and again after a reset, since both must leave the same phase and
      // integrator. The starts are exact in binary32, so Original can be held to equality too.
      const auto check = [&](const char* when) {
        EXPECT_EQ(phase_of(state), c.phase) << when << " " << c.start;
        const double integrator = variant == OscillatorVariant::Original ? state.single.integrator
                                                                         : state.precise.integrator;
        EXPECT_EQ(integrator, c.triangle) << when << " " << c.start;
      };
      check("construction");
      // Moves the phase and the integrator away from their start, so that the reset has something
      // to undo.
      oscillator_step(state, inputs_at(1000.0f), kControls);
      oscillator_reset(state, c.start);
      check("reset");
    }
  }
}

// Wrapping -1e-10 gives 0.9999999999, which rounds to 1 in binary32, where the neighbouring value
// below 1 is about 6e-8 away. A phase must stay below 1, so it has to read 0.
TEST(Oscillator, NegativeStartJustBelowZeroReadsZero) {
  OscillatorState state =
      oscillator_construct(kRate, Waveform::Saw, OscillatorVariant::Original, -1e-10);
  EXPECT_EQ(state.single.phase, 0.0f);
}

TEST(Oscillator, NoteOnRestartsOnlyWhenAsked) {
  for (const OscillatorVariant variant : kVariants) {
    OscillatorState state = oscillator_construct(kRate, Waveform::Saw, variant, 0.0);
    // 37 samples at 1000 Hz bring the phase to about 0.771, far from the restart phase of 0.25, so
    // an unwanted restart cannot go unnoticed.
    for (int i = 0; i < 37; ++i) oscillator_step(state, inputs_at(1000.0f), kControls);
    const double running = phase_of(state);
    oscillator_note_on(state, 0.25, 0.0f);
    EXPECT_EQ(phase_of(state), running);
    // The last argument is a switch with its threshold at 0.5: 0.49 still leaves the phase
    // running, and exactly 0.5 restarts it.
    oscillator_note_on(state, 0.25, 0.49f);
    EXPECT_EQ(phase_of(state), running);
    oscillator_note_on(state, 0.25, 0.5f);
    EXPECT_EQ(phase_of(state), 0.25);
  }
}

// A rate that is NaN, negative or below 8000 becomes 8000. The accumulator's period must follow
// the corrected rate, because frequencies in hertz are added to it; a different period would
// detune the oscillator.
TEST(Oscillator, ConstructionSanitisesTheRate) {
  for (const double rate : {static_cast<double>(NAN), 4000.0, -1.0}) {
    const OscillatorState single =
        oscillator_construct(rate, Waveform::Saw, OscillatorVariant::Original, 0.0);
    const OscillatorState precise =
        oscillator_construct(rate, Waveform::Saw, OscillatorVariant::Native64, 0.0);
    EXPECT_EQ(single.single.sample_rate, 8000.0f);
    EXPECT_EQ(precise.precise.sample_rate, 8000.0);
    EXPECT_EQ(precise.precise.accumulator.period, 8000.0);
    // The precise state holds 440 Hz from construction, before a step has supplied a frequency.
    EXPECT_EQ(precise.precise.frequency, 440.0);
  }
}

TEST(Oscillator, LevelScalesTheOutput) {
  std::array<float, 7> controls = kControls;
  controls[kOscillatorLevel] = 2.5f;
  for (const OscillatorVariant variant : kVariants) {
    OscillatorState a = oscillator_construct(kRate, Waveform::Sine, variant, 0.1);
    OscillatorState b = a;
    const float unit = oscillator_step(a, inputs_at(440.0f), kControls);
    // Exact equality fixes the order of the work: the level multiplies the value already in
    // binary32, in the precise variants as well. A level above 1 is passed on without a limit.
    EXPECT_EQ(oscillator_step(b, inputs_at(440.0f), controls), unit * 2.5f);
  }
}

// Each slice is one entry short of the width operand it must supply: control 4 in the first case,
// input 3 in the second. The step must raise an internal error that names this index and not read
// past the end.
TEST(Oscillator, ShortSlicesAreInternalErrors) {
  OscillatorState state =
      oscillator_construct(kRate, Waveform::Saw, OscillatorVariant::Original, 0);
  const std::array<float, 4> four_controls{1.0f, 0.0f, 0.0f, 1.0f};
  const std::array<float, 3> three_inputs{440.0f, 0.0f, 0.0f};
  EXPECT_THAT(
      [&] { oscillator_step(state, inputs_at(440.0f), four_controls); },
      veltrane::test::ThrowsInternalError("index out of bounds: the len is 4 but the index is 4"));
  EXPECT_THAT(
      [&] { oscillator_step(state, three_inputs, kControls); },
      veltrane::test::ThrowsInternalError("index out of bounds: the len is 3 but the index is 3"));
}

// Energy outside the harmonics' own bins, relative to the energy in them, of
// a Hann-windowed periodogram.
double folded_energy_ratio(const std::vector<double>& signal, double hz) {
  const std::size_t n = signal.size();
  std::vector<double> real(n), imaginary(n, 0.0);
  // The Hann window keeps a harmonic that falls between two bins from spreading over the whole
  // spectrum, where it would be counted as folded energy.
  for (std::size_t i = 0; i < n; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
    real[i] = signal[i] * window;
  }
  const auto plan = fft::prepared_fft_plan<double>(n);
  fft::prepared_fft_forward(plan, real, imaginary);
  double harmonic = 0.0;
  double folded = 0.0;
  // Bin 0 is left out so that a constant offset counts on neither side. The signal is real, so the
  // bins above n / 2 only mirror those below.
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double power = real[k] * real[k] + imaginary[k] * imaginary[k];
    bool near_harmonic = false;
    // A bin within 4 of a multiple of hz below half the rate counts as harmonic. At 10 kHz and
    // 16384 samples these multiples lie at about 3413.3 and 6826.7, the latter being 20 kHz.
    for (double h = hz; h < kRate / 2; h += hz) {
      near_harmonic |= std::fabs(static_cast<double>(k) - h / kRate * n) <= 4.0;
    }
    (near_harmonic ? harmonic : folded) += power;
  }
  // The signal must have energy at its harmonics; silence would give 0 / 0.
  return folded / harmonic;
}

// At 48 kHz the third harmonic of a 10 kHz saw, 30 kHz, folds to 18 kHz, or bin 6144, clear of the
// true harmonics at 10 and 20 kHz. The energy measured there is what the band limiting must
// reduce.
TEST(Oscillator, TenKilohertzSawFoldsLittleEnergy) {
  constexpr std::size_t kSamples = 16384;
  constexpr float kHz = 10000.0f;
  std::vector<double> naive(kSamples);
  float phase = 0.0f;
  // The baseline is the uncorrected saw, taken from a plain binary32 phase.
  for (double& value : naive) {
    value = 2.0 * phase - 1.0;
    phase += kHz / static_cast<float>(kRate);
    if (phase >= 1.0f) phase -= 1.0f;
  }
  const double naive_ratio = folded_energy_ratio(naive, kHz);
  for (const OscillatorVariant variant : kVariants) {
    OscillatorState state = oscillator_construct(kRate, Waveform::Saw, variant, 0.0);
    std::vector<double> band_limited(kSamples);
    for (double& value : band_limited) value = oscillator_step(state, inputs_at(kHz), kControls);
    const double ratio = folded_energy_ratio(band_limited, kHz);
    // Two bounds: at most a quarter of the naive saw's folded share, and less than 2 percent of
    // the harmonic energy in absolute terms, so that a poor baseline cannot hide a poor result.
    EXPECT_LT(ratio, 0.25 * naive_ratio) << static_cast<int>(variant) << " naive " << naive_ratio;
    EXPECT_LT(ratio, 0.02) << static_cast<int>(variant);
  }
}

TEST(Oscillator, StepsResetsAndNoteStartsAllocateNothing) {
  // Filled before the real-time scope opens, because growing the vector and constructing the
  // states may allocate. The scope then lasts to the end of the test.
  std::vector<OscillatorState> states;
  for (const OscillatorVariant variant : kVariants) {
    for (const Waveform waveform : kWaveforms) {
      states.push_back(oscillator_construct(kRate, waveform, variant, 0.2));
    }
  }
  const std::array<double, 4> wide_inputs{330.0, 1.0, 2.0, 0.1};
  const std::array<double, 7> wide_controls{1.0, 0.0, 0.0, 1.0, 0.5, 0.0, 0.0};
  veltrane::test::RealTimeScope real_time;
  for (OscillatorState& state : states) {
    for (int i = 0; i < 256; ++i) {
      // The frequency rises by 1 Hz per pass, so the retuning path runs under the scope and not
      // only the one for a held pitch.
      oscillator_step(state, inputs_at(330.0f + i, 0.1f), kControls);
      oscillator_step_wide(state, wide_inputs, std::span<const double>(wide_controls));
      oscillator_step_wide(state, wide_inputs, std::span<const float>(kControls));
    }
    oscillator_reset(state, 0.4);
    oscillator_note_on(state, 0.6, 1.0f);
  }
}

// Oscillators stepped side by side, at every vector level the processor
// has, against each stepped alone: saws of both wide variants on binary32 or
// binary64 controls, at rest, at the band's edge, retuned, starting on and
// next to their edges, mixed with lanes of other shapes and kernels, in
// groups across the chunk boundary. Every value and phase bit for bit.
TEST(Oscillator, WideLanesStepAsEachAlone) {
  // One lane of the group. With wide_controls unset the lane takes its controls from the binary32
  // array, whatever its variant.
  struct LaneCase {
    OscillatorVariant variant;
    Waveform waveform;
    double hz;
    double start_phase;
    bool wide_controls;
  };
  // A group of count lanes takes the first count rows, so order matters: five lanes are all saws,
  // eight add a pulse and the Original variant, and only twelve include the sine.
  constexpr LaneCase kCases[] = {
      {OscillatorVariant::Native64, Waveform::Saw, 440.0, 0.0, true},
      {OscillatorVariant::PrecisePitch, Waveform::Saw, 261.6255653005986, 0.25, false},
      {OscillatorVariant::Native64, Waveform::Saw, 0.0, 0.9999999, true},
      {OscillatorVariant::Native64, Waveform::Saw, 21600.0, 0.5, false},
      {OscillatorVariant::PrecisePitch, Waveform::Saw, 13000.7, 1e-12, true},
      {OscillatorVariant::Native64, Waveform::Pulse, 880.0, 0.0, true},
      {OscillatorVariant::Native64, Waveform::Saw, 1e-300, 0.999999999999, false},
      {OscillatorVariant::Original, Waveform::Saw, 440.0, 0.0, false},
      {OscillatorVariant::Native64, Waveform::Saw, 9000.25, 0.3, true},
      {OscillatorVariant::PrecisePitch, Waveform::Saw, 47.0, 0.0, false},
      {OscillatorVariant::Native64, Waveform::Sine, 3000.0, 0.1, true},
      {OscillatorVariant::Native64, Waveform::Saw, 17.5, 0.75, false},
  };
  constexpr std::size_t kSteps = 600;
  const auto hz_at = [](const LaneCase& lane, std::size_t step) {
    // Every lane but the resting ones is retuned now and then.
    if (lane.hz == 0.0 || step < 211) return lane.hz;
    // The changes at steps 211 and 400 fall between two layouts, which come at multiples of 97, so
    // a laid-out lane must take up a new pitch by itself. The 21600 Hz lane goes to 32400 Hz, past
    // the band's edge, and the 1e-300 Hz lane ends at 3 Hz.
    return step < 400 ? lane.hz * 1.5 : lane.hz * 0.25 + 3.0;
  };
  // Every level up to the detected one is forced in turn, so the narrower code is tested on a
  // processor that would not choose it.
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{8}, std::size_t{12}}) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(static_cast<cpu::VectorLevel>(level))) +
                   ", " + std::to_string(count) + " lanes");
      std::vector<OscillatorState> alone;
      for (std::size_t j = 0; j < count; ++j) {
        const LaneCase& lane = kCases[j];
        alone.push_back(oscillator_construct(kRate, lane.waveform, lane.variant, lane.start_phase));
      }
      std::vector<OscillatorState> grouped = alone;
      // The same lanes from a group's columns, laid out again every 97 steps
      // (the first layout finds no pitch known: those lanes step from their
      // states until the next).
      std::vector<OscillatorState> held = alone;
      OscillatorWideColumns columns{};
      std::vector<std::uint8_t> index(count);
      // Lanes in order for an even count, in reverse for an odd one; those
      // past the columns' lanes step alone.
      const std::size_t column_lanes = std::min(count, kOscillatorWideColumnLanes);
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t lane = count % 2 == 0 ? j : column_lanes - 1 - j;
        // An index at or beyond the number of column lanes marks a lane without a column. The 200
        // keeps these marks well apart from real columns, and 200 + 11 still fits in eight bits.
        index[j] = static_cast<std::uint8_t>(j < column_lanes ? lane : 200 + j);
      }
      std::vector<OscillatorWideLane> held_lanes(count);
      std::vector<double> held_outputs(count);
      std::vector<std::array<double, 4>> inputs(count);
      std::vector<std::array<double, 7>> wide_controls(count);
      std::vector<std::array<float, 7>> controls(count);
      // The lanes below hold pointers and spans into these vectors, so none of them may be resized
      // once the stepping has begun.
      std::vector<double> outputs(count);
      for (std::size_t j = 0; j < count; ++j) {
        // Levels such as 0.65 for lane 1 are not exact in binary32, so taking controls of the
        // wrong precision changes the output bits. The level differs from lane to lane, which also
        // exposes swapped lanes.
        wide_controls[j] = {1.0, 0.0, 3.0, 0.75 - 0.1 * static_cast<double>(j), 0.5, 0.0, 0.0};
        for (std::size_t i = 0; i < 7; ++i)
          controls[j][i] = static_cast<float>(wide_controls[j][i]);
      }
      std::vector<OscillatorWideLane> lanes(count);
      for (std::size_t step = 0; step < kSteps; ++step) {
        for (std::size_t j = 0; j < count; ++j) {
          const LaneCase& lane = kCases[j];
          // The width offset cycles through 0 to 0.06 in seven steps, so the width changes while
          // the pitch is held.
          inputs[j] = {hz_at(lane, step), 0.0, 0.0, 0.01 * static_cast<double>(step % 7)};
          const std::span<const double> wide_inputs(inputs[j]);
          const double expected =
              lane.wide_controls ? oscillator_step_wide(alone[j], wide_inputs,
                                                        std::span<const double>(wide_controls[j]))
                                 : oscillator_step_wide(alone[j], wide_inputs,
                                                        std::span<const float>(controls[j]));
          // An empty span of wide controls tells the group step to use the binary32 ones, matching
          // the overload chosen for the lone oscillator above.
          lanes[j] =
              OscillatorWideLane{&grouped[j], wide_inputs, controls[j],
                                 lane.wide_controls ? std::span<const double>(wide_controls[j])
                                                    : std::span<const double>{},
                                 &outputs[j]};
          outputs[j] = expected;
        }
        // The group's values must replace the expected ones, bit for bit.
        std::vector<double> expected = outputs;
        // All ones is a NaN pattern, so an output that the group step leaves unwritten cannot
        // match the finite value expected.
        for (double& output : outputs) output = std::bit_cast<double>(~std::uint64_t{0});
        oscillator_step_wide_lanes(lanes);
        if (step % 97 == 0) {
          for (std::size_t j = 0; j < count; ++j) {
            if (index[j] >= kOscillatorWideColumnLanes) continue;
            // The columns hold the progress made since the last layout, so they go back to the
            // states before these are laid out anew; otherwise a lane would jump back 97 steps. At
            // step 0 there is nothing to store.
            if (step != 0) oscillator_wide_columns_store(columns, index[j]);
            // The store call names no state, so the columns must remember where held[j] lives from
            // this call on. The vector must not reallocate while they are in use.
            oscillator_wide_columns_place(columns, index[j], held[j]);
          }
        }
        for (std::size_t j = 0; j < count; ++j) {
          held_lanes[j] = lanes[j];
          // The inputs and controls are shared with the other group; only the state and the output
          // are redirected, so the two runs cannot affect each other.
          held_lanes[j].state = &held[j];
          held_lanes[j].output = &held_outputs[j];
          held_outputs[j] = std::bit_cast<double>(~std::uint64_t{0});
        }
        oscillator_step_wide_lanes(held_lanes, columns, index.data());
        for (std::size_t j = 0; j < count; ++j) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(outputs[j]),
                    std::bit_cast<std::uint64_t>(expected[j]))
              << "lane " << j << ", step " << step;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(held_outputs[j]),
                    std::bit_cast<std::uint64_t>(expected[j]))
              << "held lane " << j << ", step " << step;
        }
      }
      for (std::size_t j = 0; j < count; ++j) oscillator_wide_columns_store(columns, index[j]);
      for (std::size_t j = 0; j < count; ++j) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(grouped[j].precise.accumulator.hi),
                  std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.hi));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(grouped[j].precise.accumulator.lo),
                  std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.lo));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(grouped[j].precise.pulse_width),
                  std::bit_cast<std::uint64_t>(alone[j].precise.pulse_width));
        // Equal outputs do not prove equal states, so both halves of the phase, the width and the
        // frequency are compared for both groups.
        for (const OscillatorState* other : {&grouped[j], &held[j]}) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(other->precise.accumulator.hi),
                    std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.hi));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(other->precise.accumulator.lo),
                    std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.lo));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(other->precise.pulse_width),
                    std::bit_cast<std::uint64_t>(alone[j].precise.pulse_width));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(other->precise.frequency),
                    std::bit_cast<std::uint64_t>(alone[j].precise.frequency));
        }
      }
    }
  }
}

// Held saws stepped from input columns with their controls laid out for a
// block, at every vector level, against each stepped alone: pitch inputs
// moving within a block, controls changing between blocks, pulse widths
// clamped, not finite and out of range. Every value and phase bit for bit.
TEST(Oscillator, ColumnLanesStepAsEachAlone) {
  // One held lane. The waveform is missing because every lane here is a saw, and both variants
  // listed use the precise state.
  struct HeldCase {
    OscillatorVariant variant;
    double hz;
    double start_phase;
    bool wide_controls;
  };
  constexpr HeldCase kHeld[] = {
      {OscillatorVariant::Native64, 440.0, 0.0, true},
      {OscillatorVariant::PrecisePitch, 261.6255653005986, 0.25, false},
      {OscillatorVariant::Native64, 0.0, 0.9999999, true},
      {OscillatorVariant::Native64, 21600.0, 0.5, false},
      {OscillatorVariant::PrecisePitch, 13000.7, 1e-12, true},
      {OscillatorVariant::Native64, 1e-300, 0.999999999999, false},
      {OscillatorVariant::Native64, 9000.25, 0.3, true},
      {OscillatorVariant::PrecisePitch, 47.0, 0.0, false},
  };
  constexpr double kWidthInputs[] = {0.01,
                                     -0.3,
                                     0.7,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e300,
                                     0.0};
  constexpr std::size_t kSteps = 500;
  // Not a multiple of the 13, 17 and 29 step patterns of the inputs, so the pitch changes fall at
  // different places in successive blocks.
  constexpr std::size_t kBlock = 61;
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{8}}) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(static_cast<cpu::VectorLevel>(level))) +
                   ", " + std::to_string(count) + " lanes");
      std::vector<OscillatorState> alone;
      for (std::size_t j = 0; j < count; ++j) {
        alone.push_back(
            oscillator_construct(kRate, Waveform::Saw, kHeld[j].variant, kHeld[j].start_phase));
      }
      std::vector<std::array<double, 7>> wide_controls(count);
      std::vector<std::array<float, 7>> controls(count);
      const auto set_controls = [&](std::size_t block) {
        for (std::size_t j = 0; j < count; ++j) {
          const double b = static_cast<double>(block);
          // The ratio, transpose, fine tune and width move with the block number. In the last
          // block, number 8, they are 2, -16, 11 and about 0.1. The level depends only on the
          // lane.
          wide_controls[j] = {
              1.0 + 0.125 * b, -2.0 * b, 3.0 + b, 0.75 - 0.1 * static_cast<double>(j),
              0.5 - 0.05 * b,  0.0,      0.0};
          for (std::size_t i = 0; i < 7; ++i) {
            controls[j][i] = static_cast<float>(wide_controls[j][i]);
          }
        }
      };
      // Hides the file's inputs_at within this test. It depends on lane and step alone, so the two
      // calls made for one step, for the lone oscillator and for the columns, give the same
      // values.
      const auto inputs_at = [&](std::size_t j, std::size_t step) {
        const double hz = kHeld[j].hz;
        // Pitch moving within blocks, now and then.
        const double pitch = hz == 0.0 || step % 13 < 9 ? hz : hz * 1.5 + 1.0;
        return std::array<double, 4>{pitch, step % 29 == 3 ? 0.5 : 0.0, step % 17 == 5 ? 2.5 : 0.0,
                                     kWidthInputs[(step + j) % std::size(kWidthInputs)]};
      };
      const auto step_alone = [&](std::vector<OscillatorState>& states, std::size_t j,
                                  std::size_t step) {
        const std::array<double, 4> in = inputs_at(j, step);
        return kHeld[j].wide_controls
                   ? oscillator_step_wide(states[j], in, std::span<const double>(wide_controls[j]))
                   : oscillator_step_wide(states[j], in, std::span<const float>(controls[j]));
      };
      set_controls(0);
      // One step alone first, so that each lane's pitch is known and held.
      for (std::size_t j = 0; j < count; ++j) step_alone(alone, j, 0);
      // Copied after the step above, so both sets have taken step 0 and the comparison starts at
      // step 1.
      std::vector<OscillatorState> held = alone;
      OscillatorWideColumns columns{};
      std::array<std::array<double, kOscillatorWideColumnLanes>, 4> input_columns{};
      std::vector<double> outputs(count);
      std::vector<double*> output_pointers(count);
      for (std::size_t j = 0; j < count; ++j) output_pointers[j] = &outputs[j];
      // Indexed by operand first and lane second. The pointers stay fixed while the loop below
      // refills the arrays before each step.
      const std::array<const double*, 4> inputs = {input_columns[0].data(), input_columns[1].data(),
                                                   input_columns[2].data(),
                                                   input_columns[3].data()};
      for (std::size_t step = 1; step < kSteps; ++step) {
        // True at steps 1, 62, 123 and so on, and step / kBlock then gives 0, 1, 2. The new
        // controls are set first, so the lone oscillators and the columns change in the same step.
        if (step % kBlock == 1) {
          set_controls(step / kBlock);
          for (std::size_t j = 0; j < count; ++j) {
            if (step != 1) oscillator_wide_columns_store(columns, j);
            oscillator_wide_columns_place(columns, j, held[j]);
            // The column step receives no list of lanes to fall back on, so each lane must have
            // been laid out with a known pitch before it starts.
            ASSERT_TRUE(columns.held[j]) << "lane " << j;
            // Lays out the controls for the whole block. It must be repeated whenever they change,
            // because the step below is passed only the inputs. An empty span again selects the
            // binary32 controls.
            oscillator_wide_columns_fix(columns, j, controls[j],
                                        kHeld[j].wide_controls
                                            ? std::span<const double>(wide_controls[j])
                                            : std::span<const double>{});
          }
        }
        std::vector<double> expected(count);
        for (std::size_t j = 0; j < count; ++j) {
          expected[j] = step_alone(alone, j, step);
          const std::array<double, 4> in = inputs_at(j, step);
          for (std::size_t i = 0; i < 4; ++i) input_columns[i][j] = in[i];
          // Overwritten with a NaN pattern, so a value left from the previous step cannot pass for
          // a new one.
          outputs[j] = std::bit_cast<double>(~std::uint64_t{0});
        }
        oscillator_step_wide_columns(columns, count, inputs.data(), output_pointers.data());
        for (std::size_t j = 0; j < count; ++j) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(outputs[j]),
                    std::bit_cast<std::uint64_t>(expected[j]))
              << "lane " << j << ", step " << step;
        }
      }
      // The final phases live in the columns until they are stored; without this the states would
      // still show the start of the last block.
      for (std::size_t j = 0; j < count; ++j) oscillator_wide_columns_store(columns, j);
      for (std::size_t j = 0; j < count; ++j) {
        SCOPED_TRACE("lane " + std::to_string(j));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(held[j].precise.accumulator.hi),
                  std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.hi));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(held[j].precise.accumulator.lo),
                  std::bit_cast<std::uint64_t>(alone[j].precise.accumulator.lo));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(held[j].precise.pulse_width),
                  std::bit_cast<std::uint64_t>(alone[j].precise.pulse_width));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(held[j].precise.frequency),
                  std::bit_cast<std::uint64_t>(alone[j].precise.frequency));
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
