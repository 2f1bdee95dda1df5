/*
 * Checks SubtractiveModel by the state its voices expose, not by the sound they make. A test
 * builds a model at 48 kHz, starts one note, renders some frames whose samples are thrown away,
 * and compares noise state, filter cutoff or oscillator increment with a value worked out in the
 * test. Only the waveform switch is read straight after apply_settings, with no render between.
 */
#include "core/synth/instruments/models/subtractive_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/synth/instruments/models/model_test_settings.hpp"

namespace veltrane::synth {
namespace {

constexpr float kSubtractiveRate = 48000.0f;

void run(InstrumentSource& model, std::size_t frames) {
  std::vector<float> left(frames), right(frames);
  model.render(left, right);
}

TEST(SubtractiveModel, VoicesRunTheirOwnNoiseFromDistinctSeeds) {
  EXPECT_EQ(subtractive_noise_seed(0), 2654435769u);
  EXPECT_NE(subtractive_noise_seed(1), subtractive_noise_seed(0));
  // An odd seed is never 0, which matters because xorshift started at 0 stays at 0.
  EXPECT_EQ(subtractive_noise_seed(1) & 1u, 1u);

  SubtractiveConfig config = test::held_subtractive();
  config.osc1.level = 0.0f;
  config.osc2.level = 0.0f;
  config.noise_level = 1.0f;
  SubtractiveModel model(kSubtractiveRate, 2, config);
  model.note_on(60, 0.0f, 1.0f);
  run(model, 1000);
  std::uint32_t state = 2654435769u;
  for (int i = 0; i < 1000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The top 24 bits fit a float exactly: 0 gives -1 and 2^24 - 1 gives 1 - 2^-23, so 1 is never
    // reached.
    const float noise = static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
    ASSERT_GE(noise, -1.0f);
    ASSERT_LT(noise, 1.0f);
  }
  EXPECT_EQ(model.voices()[0].noise_state(), state);
  // Voice 1 got no note, so its generator still stands at its seed.
  EXPECT_EQ(model.voices()[1].noise_state(), subtractive_noise_seed(1));
}

TEST(SubtractiveModel, CutoffFollowsKeyTrackingUpToItsLimit) {
  SubtractiveConfig config = test::held_subtractive();
  config.filter = FilterConfig{1000.0f, 0.2f, 0.0f, 1.0f, 0.0f};
  const auto cutoff_for = [&](std::uint8_t key, const SubtractiveConfig& settings) {
    SubtractiveModel model(kSubtractiveRate, 1, settings);
    model.note_on(key, 0.0f, 0.7f);
    run(model, 64);
    return model.voices()[0].filter().cutoff;
  };
  EXPECT_NEAR(cutoff_for(60, config), 1000.0f, 1e-2f);
  EXPECT_NEAR(cutoff_for(72, config) / cutoff_for(60, config), 2.0f, 1e-5f);
  EXPECT_NEAR(cutoff_for(48, config), 500.0f, 1e-2f);
  // Key 127 would ask for 1000 * 2^(67/12), about 47950 Hz, so the limit of 21600 Hz takes over.
  EXPECT_EQ(cutoff_for(127, config), 0.45f * kSubtractiveRate);

  SubtractiveConfig fixed = config;
  fixed.filter.key_tracking = 0.0f;
  for (std::uint8_t key : {20, 60, 100}) EXPECT_NEAR(cutoff_for(key, fixed), 1000.0f, 1e-2f);
}

TEST(SubtractiveModel, OctaveAndVibratoMoveBothOscillators) {
  SubtractiveConfig low = test::held_subtractive();
  low.osc1.octave = -3;
  low.osc2.octave = -3;
  low.osc2.detune_cents = 0.0f;
  SubtractiveModel model(kSubtractiveRate, 1, low);
  model.note_on(69, 0.0f, 1.0f);
  run(model, 16);
  // Three octaves below 440 Hz is 440 / 8 = 55 Hz, held as cycles per sample.
  EXPECT_NEAR(model.voices()[0].oscillator(0).increment, 55.0f / kSubtractiveRate, 1e-9f);
  EXPECT_NEAR(model.voices()[0].oscillator(1).increment, 55.0f / kSubtractiveRate, 1e-9f);

  SubtractiveConfig wobble = test::held_subtractive();
  wobble.osc2.detune_cents = 0.0f;
  wobble.vibrato = VibratoConfig{10.0f, 100.0f};
  SubtractiveModel vibrato(kSubtractiveRate, 1, wobble);
  vibrato.note_on(69, 0.0f, 1.0f);
  float lowest = 1.0f, highest = 0.0f;
  // 4800 frames are 0.1 s, one whole 10 Hz vibrato cycle, rendered singly so that both extremes
  // are seen.
  for (int i = 0; i < 4800; ++i) {
    run(vibrato, 1);
    const float increment = vibrato.voices()[0].oscillator(1).increment;
    lowest = std::min(lowest, increment);
    highest = std::max(highest, increment);
  }
  EXPECT_NEAR(highest * kSubtractiveRate, 440.0f * std::exp2(1.0f / 12.0f), 0.05f);
  EXPECT_NEAR(lowest * kSubtractiveRate, 440.0f * std::exp2(-1.0f / 12.0f), 0.05f);
}

TEST(SubtractiveModel, SwitchingToTriangleStartsFromTheCurrentPhase) {
  SubtractiveModel model(kSubtractiveRate, 1, test::held_subtractive());
  model.note_on(57, 0.0f, 1.0f);
  run(model, 777);
  SubtractiveConfig triangle = test::held_subtractive();
  triangle.osc1.waveform = Waveform::Triangle;
  model.apply_settings(InstrumentSettings{triangle});
  const PolyBlepOscillator& osc = model.voices()[0].oscillator(0);
  EXPECT_EQ(osc.waveform, Waveform::Triangle);
  // The integrator must sit on the triangle at the current phase: -1 at phase 0, 0 at 0.25, 1 at
  // 0.5. Any other start would leave an offset in the wave.
  EXPECT_FLOAT_EQ(osc.integrator, 1.0f - 4.0f * std::fabs(osc.phase - 0.5f));
  EXPECT_FALSE(model.is_idle());
}

}  // namespace
}  // namespace veltrane::synth
