/*
 * Checks AdditiveModel in two ways: by the spectrum of a rendered note, and by reading the tables
 * of increments, decay factors, amplitudes and phases that a voice holds. The spectrum test uses a
 * sample rate that puts each partial exactly on a bin, while the others run at 48000 Hz. Each
 * model has one voice, so voices()[0] is the voice that plays the note. The tables are read
 * straight after note_on or apply_settings, with no render in between.
 */
#include "core/synth/instruments/models/additive_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/synth/instruments/models/model_test_settings.hpp"

namespace veltrane::synth {
namespace {

// 440 Hz falls on bin 80 of an 8192-point block at this rate.
constexpr float kAdditiveBinRate = 45056.0f;

// The normalised amplitudes the partial table is made from.
std::vector<double> expected_amplitudes(int count, double rolloff, double bias) {
  std::vector<double> raw;
  double sum = 0.0;
  for (int k = 1; k <= count; ++k) {
    // A positive bias raises even partials and lowers odd ones by half as much; a negative bias
    // only lowers the even ones. A bias of 1 gives weights 2 and 0.5, and -1 removes the even
    // partials.
    const double weight = k % 2 == 0 ? 1.0 + bias : 1.0 - 0.5 * std::max(bias, 0.0);
    raw.push_back(weight * std::pow(10.0, std::log2(k) * rolloff / 20.0));
    sum += raw.back();
  }
  // Dividing by the sum makes the amplitudes add up to 1. Four partials at -6 dB per octave start
  // as 1, 0.501, 0.335 and 0.251, which sum to 2.087, so the first ends at 0.479.
  for (double& a : raw) a /= sum;
  return raw;
}

TEST(AdditiveModel, PartialLinesFollowTheNormalisedRollOff) {
  struct Case {
    std::uint8_t count;
    float rolloff;
    float bias;
  };
  for (const Case c : {Case{1, -9.0f, 0.0f}, Case{4, -6.0f, 0.0f}, Case{8, -3.0f, 1.0f},
                       Case{8, -12.0f, -1.0f}, Case{6, 0.0f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << int{c.count} << " " << c.rolloff << " " << c.bias);
    AdditiveConfig config = test::held_additive();
    config.partial_count = c.count;
    config.rolloff_db_per_oct = c.rolloff;
    config.odd_even_bias = c.bias;
    AdditiveModel model(kAdditiveBinRate, 1, config);
    model.note_on(69, 0.0f, 1.0f);
    // The first 4096 frames are thrown away. Attack and decay take 1.5 ms, about 68 frames at this
    // rate, so the next block holds a steady tone.
    std::vector<float> left(4096), right(4096);
    model.render(left, right);
    // This both lengthens the buffers and clears them, so no sample of the settling render can
    // reach the spectrum.
    left.assign(8192, 0.0f);
    right.assign(8192, 0.0f);
    model.render(left, right);
    const std::vector<double> lines = test::line_amplitudes(left);
    const std::vector<double> expected = expected_amplitudes(c.count, c.rolloff, c.bias);
    for (int k = 1; k <= c.count; ++k) EXPECT_NEAR(lines[80 * k], expected[k - 1], 1e-3) << k;
    // The bin where one more partial would fall must be empty, which shows that the count is
    // obeyed.
    EXPECT_LT(lines[80 * (c.count + 1)], 1e-4);
  }
}

TEST(AdditiveModel, InharmonicHighAndDecayingPartials) {
  AdditiveConfig config = test::held_additive();
  config.partial_count = 32;
  config.inharmonicity = 0.01f;
  config.brightness_decay = 1.0f;
  AdditiveModel model(48000.0f, 1, config);
  model.note_on(69, 0.0f, 1.0f);
  const AdditiveVoice& voice = model.voices()[0];
  for (int k : {1, 2, 10}) {
    // Stretching grows with the partial number: the tenth lies at 4400 x sqrt(2), about 6223 Hz,
    // and not at 4400 Hz. Increments are in cycles per frame, hence the division by the sample
    // rate.
    const double frequency = std::sqrt(0.01 * k * k + 1.0) * 440.0 * k;
    EXPECT_NEAR(voice.increments()[k - 1], frequency / 48000.0, 1e-6) << k;
  }
  // Brightness decay leaves the fundamental alone and fades the partials above it.
  EXPECT_EQ(voice.decay_factors()[0], 1.0f);
  EXPECT_LT(voice.decay_factors()[5], 1.0f);

  // Key 100 (2637 Hz): partials from the 9th reach 0.45 x 48000 and are
  // silent, the eight below share the whole amplitude.
  AdditiveConfig plain = test::held_additive();
  plain.partial_count = 32;
  AdditiveModel high(48000.0f, 1, plain);
  high.note_on(100, 0.0f, 1.0f);
  const auto amplitudes = high.voices()[0].amplitudes();
  // Key 100 is 31 semitones above key 69. The limit is 21600 Hz: the eighth partial at about 21096
  // Hz is below it, the ninth at about 23733 Hz is not.
  const float f0 = 440.0f * std::exp2(31.0f / 12.0f);
  float sum = 0.0f;
  for (std::size_t i = 0; i < 32; ++i) {
    const bool audible = f0 * static_cast<float>(i + 1) < 0.45f * 48000.0f;
    EXPECT_EQ(amplitudes[i] > 0.0f, audible) << i;
    sum += amplitudes[i];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(AdditiveModel, ASettingsChangeMidNoteKeepsThePhases) {
  AdditiveModel model(48000.0f, 1, test::held_additive());
  model.note_on(60, 0.0f, 1.0f);
  // After 333 frames the fundamental has made about 1.8 turns, so a phase reset to its start would
  // show in the comparison.
  std::vector<float> left(333), right(333);
  model.render(left, right);
  // Copied out before the change, so that there are earlier values to compare with.
  const std::vector<float> phases(model.voices()[0].phases().begin(),
                                  model.voices()[0].phases().end());
  AdditiveConfig brighter = test::held_additive();
  brighter.rolloff_db_per_oct = 0.0f;
  brighter.partial_count = 3;
  model.apply_settings(InstrumentSettings{brighter});
  const AdditiveVoice& voice = model.voices()[0];
  EXPECT_EQ(std::vector<float>(voice.phases().begin(), voice.phases().end()), phases);
  // With no roll-off and no bias the three partials are equal, a third each. The fourth, which
  // sounded before the change, drops to 0.
  EXPECT_NEAR(voice.amplitudes()[0], 1.0f / 3.0f, 1e-6f);
  EXPECT_EQ(voice.amplitudes()[3], 0.0f);
  EXPECT_FALSE(model.is_idle());
}

}  // namespace
}  // namespace veltrane::synth
