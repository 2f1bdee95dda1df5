/*
 * Checks FmModel by the spectra of settled notes, by the pitch and levels a voice derives from its
 * settings, and by when a voice ends. The spectrum tests play key 69 at a rate that puts 440 Hz on
 * bin 80, so harmonics and sidebands fall on multiples of 80. The algorithm decides which
 * operators are heard directly as carriers and which only modulate others. A voice lives as long
 * as one of its carriers does, so changing the algorithm can end it.
 */
#include "core/synth/instruments/models/fm_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/synth/instruments/models/model_test_settings.hpp"

namespace veltrane::synth {
namespace {

// 440 Hz falls on bin 80 of an 8192-point block at this rate.
constexpr float kBinRate = 45056.0f;
constexpr std::size_t kBlock = 8192;

// Renders and discards `settle` frames to get past the attack, then returns the left channel of
// the next kBlock frames. The note must already be on, and the model is left settle + kBlock
// frames further along.
std::vector<float> settled_block(InstrumentSource& model, std::size_t settle) {
  std::vector<float> left(settle, 0.0f), right(settle, 0.0f);
  model.render(left, right);
  left.assign(kBlock, 0.0f);
  right.assign(kBlock, 0.0f);
  model.render(left, right);
  return left;
}

TEST(FmModel, OneSineModulatorGivesBesselSidebands) {
  // Carrier at 8 x 440 Hz, modulator at 440 Hz with level 0.125: index 1.
  FmConfig config = test::held_fm();
  config.ops[0].ratio = 8.0f;
  config.ops[1].level = 0.125f;
  // With operators 2 and 3 silent, nothing modulates operator 1, so it stays the pure sine that
  // the Bessel formula assumes.
  config.ops[2].level = 0.0f;
  config.ops[3].level = 0.0f;
  FmModel model(kBinRate, 1, config);
  model.note_on(69, 0.0f, 1.0f);
  const std::vector<double> lines = test::line_amplitudes(settled_block(model, 4096));
  // The carrier is on bin 640 and its sidebands are 80 bins apart, so n from -4 to 4 covers bins
  // 320 to 960.
  const int carrier = 8 * 80;
  for (int n = -4; n <= 4; ++n) {
    SCOPED_TRACE(n);
    // Line n has the size of the Bessel function of order |n| at index 1: about 0.765, 0.440 and
    // 0.115 for orders 0, 1 and 2. The sign is dropped because a spectrum line holds only a
    // magnitude.
    EXPECT_NEAR(lines[carrier + 80 * n], std::abs(std::cyl_bessel_j(n < 0 ? -n : n, 1.0)), 2e-3);
  }
  // Bin 680 lies midway between two sidebands, where nothing should sound.
  EXPECT_LT(lines[carrier + 40], 1e-3);
}

TEST(FmModel, FourVoicesIsTheAverageOfFourSines) {
  FmConfig config = test::held_fm();
  config.algorithm = FmAlgorithm::FourVoices;
  const float ratios[] = {1.0f, 2.0f, 3.0f, 4.0f};
  // Different ratios put the four sines on bins 80, 160, 240 and 320, so each one's quarter share
  // can be read alone.
  for (std::size_t op = 0; op < 4; ++op) config.ops[op].ratio = ratios[op];
  FmModel model(kBinRate, 1, config);
  model.note_on(69, 0.0f, 1.0f);
  const std::vector<double> lines = test::line_amplitudes(settled_block(model, 4096));
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(lines[80 * k], 0.25, 1e-3) << k;
}

TEST(FmModel, DerivedPitchLevelsAndFeedback) {
  FmConfig config = test::held_fm();
  config.ops[0].ratio = 16.0f;
  config.ops[1].velocity_sensitivity = 1.0f;
  config.ops[2].velocity_sensitivity = 0.5f;
  FmModel model(48000.0f, 2, config);
  model.note_on(127, 0.0f, 0.5f);
  const FmVoice& voice = model.voices()[0];
  // Ratio 16 on key 127 is held at 0.45 x rate.
  EXPECT_DOUBLE_EQ(voice.increment(0), static_cast<double>(0.45f * 48000.0f) / 48000.0);
  // The three levels fit 1 - sensitivity x (1 - velocity). At velocity 0.5, sensitivities of 0, 1
  // and 0.5 give 1, 0.5 and 0.75.
  EXPECT_FLOAT_EQ(voice.output_level(0), 1.0f);
  EXPECT_FLOAT_EQ(voice.output_level(1), 0.5f);
  EXPECT_FLOAT_EQ(voice.output_level(2), 0.75f);

  // Feedback 0 leaves operator 3 a pure sine: with everything else silent a
  // FourVoices voice is exactly that sine over four, times velocity squared.
  FmConfig lone = test::held_fm();
  lone.algorithm = FmAlgorithm::FourVoices;
  for (std::size_t op = 0; op < 3; ++op) lone.ops[op].level = 0.0f;
  FmModel plain(kBinRate, 1, lone);
  plain.note_on(69, 0.0f, 0.5f);
  const std::vector<double> lines = test::line_amplitudes(settled_block(plain, 4096));
  // One sine out of four gives 0.25, and velocity 0.5 squared gives another 0.25, so the line is
  // 0.0625.
  EXPECT_NEAR(lines[80], 0.25 * 0.25, 1e-4);
  EXPECT_LT(lines[160], 1e-5);
  lone.feedback = 1.0f;
  FmModel fed(kBinRate, 1, lone);
  fed.note_on(69, 0.0f, 0.5f);
  // Feedback bends the sine, so the second harmonic on bin 160, under 1e-5 before, must now show.
  EXPECT_GT(test::line_amplitudes(settled_block(fed, 4096))[160], 1e-3);
}

TEST(FmModel, SettingsSanitiseAndAnAlgorithmChangeCanEndAVoice) {
  FmConfig wild = test::held_fm();
  wild.feedback = 7.0f;
  wild.gain = std::nanf("");
  wild.ops[0].ratio = 100.0f;
  wild.ops[1].detune_cents = -1000.0f;
  wild.ops[2].level = std::numeric_limits<float>::infinity();
  const FmConfig clean = sanitise_fm_settings(wild);
  EXPECT_EQ(clean.feedback, 1.0f);
  EXPECT_EQ(clean.gain, 1.0f);
  EXPECT_EQ(clean.ops[0].ratio, 16.0f);
  EXPECT_EQ(clean.ops[1].detune_cents, -100.0f);
  EXPECT_EQ(clean.ops[2].level, 1.0f);
  // The constructor is given the raw settings and must store the sanitised ones.
  FmModel model(48000.0f, 4, wild);
  EXPECT_EQ(model.settings(), clean);

  // Operator 3 alone sounds; moving to Stack4 leaves no carrier going.
  FmConfig four = test::held_fm();
  four.algorithm = FmAlgorithm::FourVoices;
  FmModel voices(48000.0f, 1, four);
  voices.note_on(60, 0.0f, 1.0f);
  std::vector<float> left(100), right(100);
  voices.render(left, right);
  voices.note_off(60);
  voices.render(left, right);
  // Held by value, so the level before the second note-off is still there to compare.
  const AdsrEnvelope released = voices.voices()[0].envelope(0);
  EXPECT_EQ(released.stage, EnvelopeStage::Release);
  // A second note-off of a releasing key changes nothing.
  voices.note_off(60);
  EXPECT_EQ(voices.voices()[0].envelope(0).level, released.level);

  // Operator 0 ends its release long before operator 3: under FourVoices the
  // voice still sounds, under Stack4 it has no carrier left and clears.
  FmConfig staggered = four;
  staggered.ops[0].env.release_ms = 2.0f;
  staggered.ops[2].env.release_ms = 30000.0f;
  staggered.ops[3].env.release_ms = 30000.0f;
  FmModel model_b(48000.0f, 1, staggered);
  model_b.note_on(60, 0.0f, 1.0f);
  // 2000 frames are about 42 ms. That outlasts the 2 ms release of operator 0 but is a tiny part
  // of the 30 s releases of operators 2 and 3.
  std::vector<float> l2(2000), r2(2000);
  model_b.render(l2, r2);
  model_b.note_off(60);
  model_b.render(l2, r2);
  // These two are preconditions for the algorithm changes below: operator 0 has finished, yet the
  // voice is still alive.
  ASSERT_EQ(model_b.voices()[0].envelope(0).stage, EnvelopeStage::Idle);
  ASSERT_FALSE(model_b.is_idle());
  FmConfig two_pairs = staggered;
  two_pairs.algorithm = FmAlgorithm::TwoPairs;
  model_b.apply_settings(InstrumentSettings{two_pairs});
  // TwoPairs still has a carrier in its release, so the voice goes on.
  EXPECT_FALSE(model_b.is_idle());
  FmConfig stack = staggered;
  stack.algorithm = FmAlgorithm::Stack4;
  model_b.apply_settings(InstrumentSettings{stack});
  // The voice is cleared inside apply_settings, with no render needed. Operator 3 goes idle too,
  // although most of its 30 s release was left.
  EXPECT_TRUE(model_b.is_idle());
  EXPECT_EQ(model_b.voices()[0].envelope(3).stage, EnvelopeStage::Idle);
}

}  // namespace
}  // namespace veltrane::synth
