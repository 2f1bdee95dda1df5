/*
 * Tests the plucked string at the level of one voice and of the whole model. A pluck writes a
 * noise burst into the voice's delay line, so many tests compare delay lines directly and need no
 * rendering. They cover how key, detune, velocity and decay are limited or replaced when out of
 * range or NaN. The last tests follow a voice through release, fade and a new pluck, which must
 * restore what the ending changed.
 */
#include "core/synth/instruments/strings/pluck_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/synth/instruments/strings/guitar_model.hpp"

namespace veltrane::synth {
namespace {

constexpr float kPluckRate = 48000.0f;
const PluckConfig kPluckTone{2.5f, 0.35f, 0.8f, 0.2f, 1.0f};

// The length comes from a alone, so both lines must have the same capacity. Voices here get it by
// sharing kPluckRate.
bool same_line(const StringWaveguide& a, const StringWaveguide& b) {
  return std::memcmp(a.delay_line().data(), b.delay_line().data(), a.capacity() * sizeof(float)) ==
         0;
}

PluckVoice plucked_voice(std::uint8_t key, float detune, float velocity,
                         const PluckConfig& tone = kPluckTone) {
  PluckVoice voice(kPluckRate, sanitise_pluck_settings(tone));
  voice.start_key(key, detune, velocity);
  return voice;
}

TEST(PluckModel, VelocityZeroAddsNoEnergy) {
  PluckModel model(kPluckRate, 4, kPluckTone);
  // The amplitude would be 0 * 0, so no voice is started and the render must leave the buffers at
  // zero.
  model.note_on(60, 0.0f, 0.0f);
  EXPECT_TRUE(model.is_idle());
  std::vector<float> left(512, 0.0f), right(512, 0.0f);
  model.render(left, right);
  EXPECT_EQ(left, std::vector<float>(512, 0.0f));
}

TEST(PluckModel, APickPositionOfZeroActsAsOneSample) {
  PluckConfig at_zero = kPluckTone;
  at_zero.pick_position = 0.0f;
  PluckConfig at_one = kPluckTone;
  // Key 69 has a period of 48000 / 440, about 109.1 samples, and 440 / 48000 of that is one
  // sample. Position 0 must be raised to the same offset.
  at_one.pick_position = 440.0f / kPluckRate;  // rounds to an offset of 1
  EXPECT_TRUE(same_line(plucked_voice(69, 0.0f, 1.0f, at_zero).string(),
                        plucked_voice(69, 0.0f, 1.0f, at_one).string()));
}

TEST(PluckModel, TwoNoteOnsOfOneKeyExciteOneVoiceTwice) {
  PluckModel model(kPluckRate, 4, kPluckTone);
  model.note_on(60, 0.0f, 1.0f);
  const float once = model.voices()[0].string().energy();
  model.note_on(60, 0.0f, 1.0f);
  EXPECT_EQ(model.active_voices(), 1u);
  // The second burst goes into the line that is already ringing, so the result differs from a
  // single pluck. Mixed noise can raise or lower the energy, so only a change is required.
  EXPECT_FALSE(same_line(model.voices()[0].string(), plucked_voice(60, 0.0f, 1.0f).string()));
  EXPECT_NE(model.voices()[0].string().energy(), once);
}

TEST(PluckModel, NoteFrequencies) {
  struct Case {
    std::uint8_t key;
    float detune;
    float hz;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN detune counts as 0, and 1200 cents is one octave. Results are held between 20 Hz and
  // 6000 Hz, an eighth of the rate: key 0 is about 8.2 Hz before detune and ends at 20, while key
  // 127 is about 12544 Hz and ends at 6000.
  const Case cases[] = {
      {60, 0.0f, 261.6256f}, {60, nan, 261.6256f},     {69, 1200.0f, 880.0f},
      {0, -20000.0f, 20.0f}, {127, 10000.0f, 6000.0f}, {200, 0.0f, 6000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.key} << " " << c.detune);
    EXPECT_NEAR(plucked_voice(c.key, c.detune, 1.0f).string().frequency(), c.hz, 0.01f);
    GuitarVoice guitar(kPluckRate, 0, sanitise_guitar_settings(GuitarConfig{}));
    guitar_voice_note_on(guitar, c.key, c.detune, 1.0f);
    EXPECT_NEAR(guitar.string().frequency(), c.hz, 0.01f);
  }
  // A NaN note number plays as key 69, and numbers far outside the key range are clamped, so 400
  // and 150 give one pitch.
  EXPECT_EQ(model_note_frequency(nan), 440.0f);
  EXPECT_EQ(model_note_frequency(400.0f), model_note_frequency(150.0f));
  EXPECT_EQ(model_note_frequency(-400.0f), model_note_frequency(-150.0f));
}

// The amplitude is the clamped velocity squared: exact scalings of one pluck.
TEST(PluckModel, VelocitySetsTheAmplitude) {
  const PluckVoice full = plucked_voice(60, 0.0f, 1.0f);
  EXPECT_TRUE(same_line(plucked_voice(60, 0.0f, 1.5f).string(), full.string()));
  const PluckVoice half = plucked_voice(60, 0.0f, 0.5f);
  for (std::size_t i = 0; i < full.string().capacity(); ++i) {
    // 0.5 squared is 0.25, a power of two, so the scaling changes only the exponent and exact
    // equality holds.
    ASSERT_EQ(half.string().delay_line()[i], 0.25f * full.string().delay_line()[i]) << i;
  }
  EXPECT_FALSE(plucked_voice(60, 0.0f, std::numeric_limits<float>::quiet_NaN()).is_sounding());
}

TEST(PluckModel, DecayTimes) {
  struct Case {
    float decay_s;
    float seconds;
  };
  // Decay is kept between 0.05 and 20 seconds, and NaN falls back to 2.5.
  for (const Case c : {Case{0.0f, 0.05f}, Case{100.0f, 20.0f},
                       Case{std::numeric_limits<float>::quiet_NaN(), 2.5f}, Case{3.0f, 3.0f}}) {
    PluckConfig tone = kPluckTone;
    tone.decay_s = c.decay_s;
    EXPECT_EQ(plucked_voice(60, 0.0f, 1.0f, tone).string().decay_time(), c.seconds) << c.decay_s;
  }
  EXPECT_EQ(string_decay_seconds(100000.0f / 1000.0f), 20.0f);
  // A released pluck rings for 80 ms until it is plucked again.
  PluckVoice voice = plucked_voice(60, 0.0f, 1.0f);
  voice.release();
  EXPECT_EQ(voice.string().decay_time(), 0.08f);
  EXPECT_FALSE(voice.is_gated());
  PluckConfig longer = sanitise_pluck_settings(kPluckTone);
  longer.decay_s = 9.0f;
  // New settings must not lengthen a release under way; the 9 seconds wait until the next
  // start_key.
  voice.apply_settings(longer);
  EXPECT_EQ(voice.string().decay_time(), 0.08f);
  voice.start_key(60, 0.0f, 1.0f);
  EXPECT_EQ(voice.string().decay_time(), 9.0f);
}

// The fade's last sample still sounds; the next frame is silence.
TEST(PluckModel, AFadingVoiceStopsOnTheFrameItsGainFallsBelowAThousandth) {
  PluckVoice voice = plucked_voice(48, 0.0f, 1.0f);
  voice.stop();
  std::size_t expected = 0;
  // Counts the frames whose gain is still at least 0.001, multiplying in the same order as the
  // voice. With a coefficient of 0.5 it would be 10, as 0.5^9 is about 0.00195 and 0.5^10 about
  // 0.00098.
  for (float gain = 1.0f; gain >= 0.001f; gain *= voice.fade_coefficient()) ++expected;
  std::vector<float> left(1000, 0.0f), right(1000, 0.0f);
  pluck_voice_render_add(voice, left, right);
  EXPECT_NE(left[expected - 1], 0.0f);
  for (std::size_t i = expected; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << i;
  EXPECT_FALSE(voice.is_sounding());
  // The gain returns to 1 when the voice stops, or the next pluck would start almost inaudible.
  EXPECT_EQ(voice.fade_gain(), 1.0f);
  pluck_voice_note_on(voice, 60, 0.0f, 1.0f);
  EXPECT_TRUE(voice.is_gated());
}

}  // namespace
}  // namespace veltrane::synth
