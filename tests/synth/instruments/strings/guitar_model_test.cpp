/*
 * Checks the guitar at two levels: single GuitarVoice objects driven through free functions for
 * note-on, release and adding render, and whole GuitarModel objects driven through note_on,
 * apply_settings and render. Tests start from the settings in guitar_tone and usually alter a
 * field or two. A voice's attack and energy move on as it is rendered, so some tests render only
 * to pass time. Bit-exact equality is demanded where two paths must run the same arithmetic, and a
 * tolerance where they may round differently.
 */
#include "core/synth/instruments/strings/guitar_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/synth/instruments/strings/guitar_body.hpp"
#include "tests/synth/instruments/strings/string_test_signals.hpp"

namespace veltrane::synth {
namespace {

constexpr float kGuitarRate = 48000.0f;

GuitarConfig guitar_tone() {
  return sanitise_guitar_settings(
      GuitarConfig{4.2f, 0.3f, 0.72f, 0.18f, 0.6f, 110.0f, 0.65f, 1.0f, 0.0f, 0.75f, 0});
}

// Compares bits rather than values, so a rounding difference in a single sample counts. Capacities
// come first because the byte count is taken from a, and a shorter b would be read past its end.
bool same_guitar_line(const StringWaveguide& a, const StringWaveguide& b) {
  return a.capacity() == b.capacity() &&
         std::memcmp(a.delay_line().data(), b.delay_line().data(), a.capacity() * 4) == 0;
}

// Runs the voice forward and drops the sound; callers want only the state it leaves behind.
void render_guitar_voice(GuitarVoice& voice, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  guitar_voice_render_add(voice, left, right);
}

TEST(GuitarModel, PanGainsAreSquareRoots) {
  struct Case {
    float pan;
    float left;
    float right;
  };
  // The gains are sqrt(1 - pan) and sqrt(1 + pan), so their squares add up to 2: centre gives 1
  // and 1, hard left gives sqrt(2) and 0.
  for (const Case c : {Case{-1.0f, std::sqrt(2.0f), 0.0f}, Case{0.0f, 1.0f, 1.0f},
                       Case{1.0f, 0.0f, std::sqrt(2.0f)}}) {
    GuitarConfig tone = guitar_tone();
    tone.pan = c.pan;
    GuitarModel model(kGuitarRate, 2, tone);
    EXPECT_EQ(model.left_pan_current(), c.left) << c.pan;
    EXPECT_EQ(model.right_pan_current(), c.right) << c.pan;
    model.note_on(52, 0.0f, 1.0f);
    std::vector<float> left(2048, 0.0f), right(2048, 0.0f);
    model.render(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
      // Cross-multiplying checks the channel ratio without dividing by a gain of 0. At pan -1 it
      // reduces to right * sqrt(2) being near 0, so the muted side must be silent.
      ASSERT_NEAR(left[i] * c.right, right[i] * c.left, 1e-6f) << i;
    }
  }
}

TEST(GuitarModel, EveryVoiceHasItsOwnNoise) {
  GuitarModel model(kGuitarRate, 16, guitar_tone());
  std::set<std::uint32_t> seeds;
  for (const GuitarVoice& voice : model.voices()) seeds.insert(voice.string().seed());
  // The set drops repeats, so 16 entries mean that no two voices share a seed.
  EXPECT_EQ(seeds.size(), 16u);
  EXPECT_EQ(model.voices()[0].string().seed(), 2654435769u ^ 1730458497u);
  EXPECT_EQ(guitar_string_seed(0, 2654435769u), kStringNoiseSeed);
}

TEST(GuitarModel, ReplayingTheRingingKeyKeepsTheStringAnotherKeyStartsAfresh) {
  GuitarVoice voice(kGuitarRate, 3, guitar_tone());
  guitar_voice_note_on(voice, 60, 0.0f, 1.0f);
  render_guitar_voice(voice, 200);
  const float attack = voice.attack_level();
  ASSERT_GT(attack, 0.0f);

  GuitarVoice again = voice;
  guitar_voice_note_on(again, 60, 0.0f, 1.0f);
  EXPECT_EQ(again.attack_level(), attack);
  // Index 3 again, because the index feeds the noise seed and another one would change the line by
  // itself.
  GuitarVoice fresh_same(kGuitarRate, 3, guitar_tone());
  guitar_voice_note_on(fresh_same, 60, 0.0f, 1.0f);
  EXPECT_FALSE(same_guitar_line(again.string(), fresh_same.string()));

  GuitarVoice other = voice;
  // A different key must leave no trace of the ringing note: the attack restarts from 0, and both
  // the returned value and the delay line match a voice that never played.
  const float energy = guitar_voice_note_on(other, 62, 0.0f, 1.0f);
  EXPECT_EQ(other.attack_level(), 0.0f);
  GuitarVoice fresh_other(kGuitarRate, 3, guitar_tone());
  EXPECT_EQ(guitar_voice_note_on(fresh_other, 62, 0.0f, 1.0f), energy);
  EXPECT_TRUE(same_guitar_line(other.string(), fresh_other.string()));
}

TEST(GuitarModel, ReleaseActsOnce) {
  GuitarVoice voice(kGuitarRate, 0, guitar_tone());
  guitar_voice_note_on(voice, 60, 0.0f, 1.0f);
  guitar_voice_release(voice);
  // The 110 ms release becomes 0.11 s of decay. Had the second release acted, the new 400 ms would
  // have made it 0.4 s.
  EXPECT_FLOAT_EQ(voice.string().decay_time(), 0.11f);
  GuitarConfig slower = guitar_tone();
  slower.release_ms = 400.0f;
  voice.apply_settings(slower);
  guitar_voice_release(voice);
  EXPECT_FLOAT_EQ(voice.string().decay_time(), 0.11f);
  EXPECT_TRUE(voice.releasing());
}

TEST(GuitarModel, TheBodyResonatesAtItsThreeModes) {
  for (const float size : {1.0f, 1.3f}) {
    GuitarBody body(kGuitarRate, size);
    // 65536 samples give bins of 48000 / 65536, about 0.73 Hz. The lowest mode tested is 110 /
    // 1.3, about 84.6 Hz, where the 3% tolerance is about 2.5 Hz.
    std::vector<float> response(1 << 16);
    for (std::size_t i = 0; i < response.size(); ++i) {
      response[i] = body.tick(i == 0 ? 1.0f : 0.0f, 1.0f);
    }
    for (const double mode : {110.0, 205.0, 435.0}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", mode " << mode);
      const double hz = mode / size;
      const double peak = test::spectral_peak_hz(response, kGuitarRate, hz * 0.9, hz * 1.1);
      EXPECT_NEAR(peak, hz, hz * 0.03);
    }
  }
}

// The voice ends only once the string is silent and the body has rung out.
TEST(GuitarModel, AVoiceEndsWhenStringAndBodyAreQuiet) {
  GuitarConfig tone = guitar_tone();
  tone.decay_s = 0.1f;
  GuitarVoice voice(kGuitarRate, 0, tone);
  guitar_voice_note_on(voice, 64, 0.0f, 1.0f);
  ASSERT_TRUE(voice.is_sounding());
  std::size_t frames = 0;
  float string_energy = voice.string().energy();
  float output_energy = voice.output_energy();
  while (voice.is_sounding() && frames < 5 * 48000) {
    // Read before each one-frame render, so after the loop they hold the levels from just before
    // the frame that ended the voice.
    string_energy = voice.string().energy();
    output_energy = voice.output_energy();
    render_guitar_voice(voice, 1);
    ++frames;
  }
  EXPECT_FALSE(voice.is_sounding());
  EXPECT_LT(string_energy, 1.01e-9f);  // its last tick took it to 1e-9
  EXPECT_LT(output_energy, 1.2e-10f);
  EXPECT_GT(frames, 4800u);
  EXPECT_EQ(voice.attack_level(), 0.0f);
  EXPECT_FALSE(voice.plucked());
}

// The guitar mixes with its own pan: chunked like every model, its three
// smoothers stepping per frame, advanced in one step while idle, snapped by
// a reset.
TEST(GuitarModel, ItsPannedMixRendersInChunksAndCatchesUpWhenIdle) {
  GuitarConfig moved = guitar_tone();
  moved.pan = 0.5f;
  moved.gain = 2.0f;
  GuitarModel whole(kGuitarRate, 4, guitar_tone());
  GuitarModel pieces(kGuitarRate, 4, guitar_tone());
  for (GuitarModel* model : {&whole, &pieces}) {
    model->note_on(52, 0.0f, 1.0f);
    model->note_on(59, 0.0f, 0.7f);
    model->apply_settings(InstrumentSettings{moved});
  }
  std::vector<float> left(600, 0.0f), right(600, 0.0f);
  whole.render(left, right);
  std::vector<float> got_left, got_right;
  for (const std::size_t n : {256, 256, 88}) {
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    pieces.render(l, r);
    got_left.insert(got_left.end(), l.begin(), l.end());
    got_right.insert(got_right.end(), r.begin(), r.end());
  }
  EXPECT_EQ(std::memcmp(left.data(), got_left.data(), 600 * 4), 0);
  EXPECT_EQ(std::memcmp(right.data(), got_right.data(), 600 * 4), 0);

  GuitarModel idle(kGuitarRate, 2, guitar_tone());
  idle.apply_settings(InstrumentSettings{moved});
  // Adding 0.0 to -0.0 gives +0.0, so the sign bit shows whether an idle render wrote to the
  // buffer at all, even by adding silence.
  std::vector<float> quiet_left(700, -0.0f), quiet_right(700, 5.0f);
  idle.render(quiet_left, quiet_right);
  EXPECT_EQ(quiet_right, std::vector<float>(700, 5.0f));
  EXPECT_TRUE(std::signbit(quiet_left[0]));
  // Repeats the per-frame smoothing 700 times from the centred gain of 1. The tolerance leaves
  // room for rounding, since the idle model covers the same distance in one step.
  float stepped = 1.0f;
  for (int i = 0; i < 700; ++i)
    stepped += (std::sqrt(0.5f) - stepped) * model_gain_coefficient(kGuitarRate);
  EXPECT_NEAR(idle.left_pan_current(), stepped, 1e-5f);
  EXPECT_LT(idle.gain_current(), 2.0f);
  idle.reset_voices();
  EXPECT_EQ(idle.left_pan_current(), std::sqrt(0.5f));
  EXPECT_EQ(idle.right_pan_current(), std::sqrt(1.5f));
  EXPECT_EQ(idle.gain_current(), 2.0f);
}

}  // namespace
}  // namespace veltrane::synth
