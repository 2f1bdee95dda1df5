/*
 * Tests the coloured noise state by calling its functions directly, for both spectrum laws. A
 * white generator seeded from the node seed and a control feeds a spectrum law, and each step
 * writes white, raw and audio outputs. Sequence tests compare the white output with draws taken
 * straight from a fresh generator, while a spectrum test measures the slope of the raw output. The
 * rest cover reset, note start, copying, short output slices and allocation.
 */
#include "core/synth/nodes/noise/colored_noise.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr double kColoredNoiseRate = 48000.0;
constexpr NoiseSpectrumKind kKinds[] = {NoiseSpectrumKind::TiltShelf, NoiseSpectrumKind::Physical};

using Controls = std::array<float, kColoredNoiseControls>;
using Inputs = std::array<float, kColoredNoiseInputs>;
using Outputs = std::array<float, kColoredNoiseOutputs>;

// Level 1, the catalogue's default slope and range, seed 0, no retrigger,
// no offset.
Controls default_controls() { return {1.0f, -3.0103f, 20.0f, 20000.0f, 1000.0f, 0.0f, 0.0f, 0.0f}; }
// No reset, no shifts, amplitude 1.
constexpr Inputs kQuiet{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Advances the caller's state by count samples, so consecutive calls continue the same sequence.
// Some tests drop the result and use it just to move the state on.
std::vector<float> whites(ColoredNoiseState& state, const Controls& controls, int count,
                          Inputs inputs = kQuiet) {
  std::vector<float> values;
  Outputs outputs{};
  for (int i = 0; i < count; ++i) {
    colored_noise_step(state, inputs, controls, outputs);
    values.push_back(outputs[kNoiseWhiteOutput]);
  }
  return values;
}

// Gives the expected white sequence without the step function, one draw per sample. A match
// therefore also shows that a step takes exactly one draw from the generator.
std::vector<float> fresh_whites(std::uint32_t node_seed, float seed_control, int count) {
  Xoshiro256 generator = xoshiro256_seeded(noise_generator_seed(node_seed, seed_control));
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(noise_uniform_draw(generator));
  return values;
}

TEST(ColoredNoise, ConstructionSeedsFromNodeSeedAndControl) {
  Controls controls = default_controls();
  ColoredNoiseState state =
      colored_noise_construct(kColoredNoiseRate, 4, 7, controls, NoiseSpectrumKind::TiltShelf);
  EXPECT_EQ(state.generator.s, xoshiro256_seeded(7ull << 32).s);
  controls[kNoiseRandomSeed] = 1e10f;
  state = colored_noise_construct(kColoredNoiseRate, 4, 7, controls, NoiseSpectrumKind::Physical);
  // The node seed fills the upper 32 bits and the control the lower 32. A control of 1e10 does not
  // fit and is held at 2^32 - 1 = 4294967295, so it cannot spill into the node seed.
  EXPECT_EQ(state.generator.s, xoshiro256_seeded((7ull << 32) | 4294967295u).s);
  EXPECT_TRUE(std::holds_alternative<PhysicalSpectrumLaw>(state.law));
}

TEST(ColoredNoise, SequencesDependOnlyOnTheSeeds) {
  Controls controls = default_controls();
  ColoredNoiseState a =
      colored_noise_construct(kColoredNoiseRate, 8, 11, controls, NoiseSpectrumKind::TiltShelf);
  ColoredNoiseState b =
      colored_noise_construct(kColoredNoiseRate, 8, 11, controls, NoiseSpectrumKind::Physical);
  // The laws shape the raw output only, so two states with equal seeds give the same white
  // sequence whichever law they hold.
  EXPECT_EQ(whites(a, controls, 200), whites(b, controls, 200));
  controls[kNoiseRandomSeed] = 1.0f;
  ColoredNoiseState c =
      colored_noise_construct(kColoredNoiseRate, 8, 11, controls, NoiseSpectrumKind::TiltShelf);
  EXPECT_NE(whites(c, controls, 200), fresh_whites(11, 0.0f, 200));
}

TEST(ColoredNoise, ZeroSlopeGivesRawEqualToWhite) {
  Controls controls = default_controls();
  controls[kNoiseSlope] = 0.0f;
  for (const NoiseSpectrumKind kind : kKinds) {
    ColoredNoiseState state = colored_noise_construct(kColoredNoiseRate, 16, 3, controls, kind);
    Outputs outputs{};
    for (int i = 0; i < 2000; ++i) {
      colored_noise_step(state, kQuiet, controls, outputs);
      // At slope 0 the filter has to pass the white value through unchanged, bit for bit and not
      // just closely, under both laws.
      ASSERT_EQ(outputs[kNoiseRawOutput], outputs[kNoiseWhiteOutput]) << i;
    }
  }
}

TEST(ColoredNoise, AudioIsLevelTimesAmplitudePlusOffset) {
  Controls controls = default_controls();
  controls[kNoiseLevel] = 0.75f;
  controls[kNoiseOffset] = -0.25f;
  Inputs inputs = kQuiet;
  inputs[kNoiseAmplitudeInput] = -1.5f;
  for (const NoiseSpectrumKind kind : kKinds) {
    ColoredNoiseState state = colored_noise_construct(kColoredNoiseRate, 6, 5, controls, kind);
    Outputs outputs{};
    for (int i = 0; i < 100; ++i) {
      colored_noise_step(state, inputs, controls, outputs);
      // Equality is exact, so the order of the operations counts: level times raw, then amplitude,
      // then offset. A raw value of 0.4 gives 0.3, then -0.45, then -0.7. A negative amplitude
      // simply inverts the signal.
      ASSERT_EQ(outputs[kNoiseAudioOutput], 0.75f * outputs[kNoiseRawOutput] * -1.5f - 0.25f);
    }
  }
}

TEST(ColoredNoise, ResetInputRestartsOnRisingEdgesOnly) {
  const Controls controls = default_controls();
  ColoredNoiseState state =
      colored_noise_construct(kColoredNoiseRate, 4, 9, controls, NoiseSpectrumKind::Physical);
  whites(state, controls, 50);
  Inputs high = kQuiet;
  // The input counts as high from 0.5 upwards. The pair 0.5 and 0.49 pins that threshold from both
  // sides.
  high[kNoiseResetInput] = 0.5f;
  Inputs low = kQuiet;
  low[kNoiseResetInput] = 0.49f;
  const std::vector<float> expected = fresh_whites(9, 0.0f, 30);
  // Held high: one restart, then the sequence runs on.
  EXPECT_EQ(whites(state, controls, 30, high), expected);
  // The low samples end the high state. Without them the next high input would not be a rising
  // edge, and the sequence would run on instead of restarting.
  whites(state, controls, 5, low);
  EXPECT_EQ(whites(state, controls, 30, high), expected);
}

TEST(ColoredNoise, ResetAndNoteStartReplayTheSequence) {
  Controls controls = default_controls();
  for (const NoiseSpectrumKind kind : kKinds) {
    ColoredNoiseState state = colored_noise_construct(kColoredNoiseRate, 8, 13, controls, kind);
    const ColoredNoiseState fresh = state;
    Outputs first{};
    // The first output comes from a copy, so the state under test has not been stepped yet when
    // the disturbance below begins.
    ColoredNoiseState copy = fresh;
    colored_noise_step(copy, kQuiet, controls, first);

    Inputs shifted = kQuiet;
    shifted[kNoiseSlopeOffsetInput] = 2.0f;
    // Holding reset high and moving the slope leaves an edge flag, filter memory and tuning
    // behind, all of which could affect the first sample after a reset.
    shifted[kNoiseResetInput] = 1.0f;
    whites(state, controls, 100, shifted);
    colored_noise_reset(state, controls);
    // If the flag stayed set, a high input right after the reset would not be seen as a rising
    // edge.
    EXPECT_FALSE(state.reset_high);
    Outputs after{};
    colored_noise_step(state, kQuiet, controls, after);
    // All three outputs are compared, so the filter must start over along with the generator.
    EXPECT_EQ(after, first) << "reset";

    whites(state, controls, 100);
    colored_noise_note_on(state, controls[kNoiseRetrigger],
                          controls[kNoiseRandomSeed]);  // retrigger off: nothing
    EXPECT_NE(whites(state, controls, 10), fresh_whites(13, 0.0f, 10));
    controls[kNoiseRetrigger] = 1.0f;
    // The seed changes together with the retrigger setting: a note start seeds from the value
    // passed to it, not from the one used at construction.
    controls[kNoiseRandomSeed] = 4.0f;
    colored_noise_note_on(state, controls[kNoiseRetrigger], controls[kNoiseRandomSeed]);
    EXPECT_EQ(whites(state, controls, 10), fresh_whites(13, 4.0f, 10)) << "note start";
    // The controls are shared by both turns of the loop, so they go back to their defaults before
    // the next kind is built.
    controls[kNoiseRetrigger] = 0.0f;
    controls[kNoiseRandomSeed] = 0.0f;
  }
}

TEST(ColoredNoise, ShiftInputsMoveTheRangeBySemitones) {
  Controls controls = default_controls();
  controls[kNoiseLowCutoff] = 100.0f;
  controls[kNoiseHighCutoff] = 1000.0f;
  controls[kNoiseReferenceFrequency] = 500.0f;
  Inputs inputs = kQuiet;
  inputs[kNoiseRangeStartShiftInput] = 12.0f;
  inputs[kNoiseRangeEndShiftInput] = -12.0f;
  inputs[kNoiseReferenceShiftInput] = 400.0f;
  const SpectrumRequest r = noise_spectrum_request(controls, inputs);
  // Twelve semitones make an octave, so 100 becomes 200 and 1000 becomes 500. The shift of 400 is
  // held at a factor of 65536 = 2^16, which is 192 semitones.
  EXPECT_EQ(r.start, 200.0f);
  EXPECT_EQ(r.end, 500.0f);
  EXPECT_EQ(r.reference, 500.0f * 65536.0f);
  ColoredNoiseState state =
      colored_noise_construct(kColoredNoiseRate, 4, 1, controls, NoiseSpectrumKind::TiltShelf);
  Outputs outputs{};
  colored_noise_step(state, inputs, controls, outputs);
  // The request itself is not limited to the audible range: it holds 32768000 Hz. The law brings
  // the reference down to 20000 when a step takes the request over.
  EXPECT_EQ(std::get<TiltShelfLaw>(state.law).request.reference, 20000.0f);
}

// The slope of the averaged periodogram, fitted in dB against octaves over a
// band well inside the requested range.
double measured_slope(NoiseSpectrumKind kind, float slope) {
  constexpr std::size_t kSize = 4096;
  constexpr int kFrames = 48;
  Controls controls = default_controls();
  controls[kNoiseSlope] = slope;
  ColoredNoiseState state = colored_noise_construct(kColoredNoiseRate, 24, 21, controls, kind);
  const auto plan = fft::prepared_fft_plan<double>(kSize);
  std::vector<double> power(kSize / 2, 0.0);
  std::vector<double> real(kSize), imaginary(kSize);
  Outputs outputs{};
  // The first 2000 samples are thrown away so that the start of the filters does not colour the
  // measurement.
  for (int i = 0; i < 2000; ++i) colored_noise_step(state, kQuiet, controls, outputs);
  for (int frame = 0; frame < kFrames; ++frame) {
    for (std::size_t i = 0; i < kSize; ++i) {
      colored_noise_step(state, kQuiet, controls, outputs);
      // A Hann window keeps strong low bins from leaking into weak high ones, which would flatten
      // a steep slope.
      const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kSize);
      real[i] = outputs[kNoiseRawOutput] * window;
      imaginary[i] = 0.0;
    }
    fft::prepared_fft_forward(plan, real, imaginary);
    // Half of the bins are enough, since the spectrum of a real signal is mirrored. Adding up 48
    // frames evens out the noise in each bin, and the missing division only shifts the level, not
    // the slope.
    for (std::size_t k = 0; k < kSize / 2; ++k) {
      power[k] += real[k] * real[k] + imaginary[k] * imaginary[k];
    }
  }
  // Least squares over bins from 100 Hz to 5 kHz.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (std::size_t k = 1; k < kSize / 2; ++k) {
    // Bins are 48000 / 4096, about 11.72 Hz, apart, so the fit uses bins 9 to 426. Starting at 1
    // also keeps zero out of the logarithm.
    const double hz = k * kColoredNoiseRate / kSize;
    if (hz < 100.0 || hz > 5000.0) continue;
    const double x = std::log2(hz);
    const double y = 10.0 * std::log10(power[k]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++n;
  }
  // With octaves on one axis and dB on the other, the slope comes out in dB per octave. A power
  // that halves with each octave gives about -3.01.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(ColoredNoise, MeasuredSpectralSlopeFollowsTheRequest) {
  for (const NoiseSpectrumKind kind : kKinds) {
    for (const float slope : {-6.0f, -3.0103f, 0.0f, 3.0f, 6.0f}) {
      EXPECT_NEAR(measured_slope(kind, slope), slope, 0.5)
          << "kind " << static_cast<int>(kind) << " slope " << slope;
    }
  }
}

TEST(ColoredNoise, CheckpointCopyNeedsTheSameLaw) {
  const Controls controls = default_controls();
  ColoredNoiseState tilt =
      colored_noise_construct(kColoredNoiseRate, 4, 3, controls, NoiseSpectrumKind::TiltShelf);
  ColoredNoiseState physical =
      colored_noise_construct(kColoredNoiseRate, 4, 3, controls, NoiseSpectrumKind::Physical);
  EXPECT_THAT([&] { colored_noise_copy_from(tilt, physical); },
              veltrane::test::ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint construction law"));
  ColoredNoiseState running =
      colored_noise_construct(kColoredNoiseRate, 4, 3, controls, NoiseSpectrumKind::TiltShelf);
  // The source runs 77 samples ahead, so the equal sequences afterwards must come from the copied
  // state and not from the shared seed.
  whites(running, controls, 77);
  colored_noise_copy_from(tilt, running);
  EXPECT_EQ(whites(tilt, controls, 20), whites(running, controls, 20));
}

TEST(ColoredNoise, ShortSlicesAreInternalErrors) {
  const Controls controls = default_controls();
  ColoredNoiseState state =
      colored_noise_construct(kColoredNoiseRate, 4, 3, controls, NoiseSpectrumKind::TiltShelf);
  std::array<float, 2> two_outputs{};
  EXPECT_THAT(
      [&] { colored_noise_step(state, kQuiet, controls, two_outputs); },
      veltrane::test::ThrowsInternalError("index out of bounds: the len is 2 but the index is 2"));
}

TEST(ColoredNoise, StepsResetsAndNoteStartsAllocateNothing) {
  Controls controls = default_controls();
  // Retrigger is on so that the note start at the end really reseeds instead of returning early.
  controls[kNoiseRetrigger] = 1.0f;
  std::vector<ColoredNoiseState> states;
  for (const NoiseSpectrumKind kind : kKinds) {
    for (const std::uint32_t sections : {1u, 5u, 8u, 32u}) {
      states.push_back(colored_noise_construct(kColoredNoiseRate, sections, 17, controls, kind));
    }
  }
  Outputs outputs{};
  veltrane::test::RealTimeScope real_time;
  for (ColoredNoiseState& state : states) {
    for (int i = 0; i < 64; ++i) {
      // A moving slope and range retune every sample.
      const Inputs inputs{i % 2 ? 1.0f : 0.0f, 0.01f * i, 0.1f * i, -0.1f * i, 0.05f * i, 1.0f};
      colored_noise_step(state, inputs, controls, outputs);
    }
    colored_noise_reset(state, controls);
    colored_noise_note_on(state, controls[kNoiseRetrigger], controls[kNoiseRandomSeed]);
  }
}

}  // namespace
}  // namespace veltrane::synth
