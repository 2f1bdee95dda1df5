// The piano as an instrument source: the damper pedal per key, note-off by
// velocity, one voice per key when modal and a new voice per strike when
// sampled, voice choice by stamp, settings, all sound off, the idle gain and
// its real-time behaviour.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/synth/instruments/piano/instrument.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

const PianoConfig kPianoDefaults{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f};

PianoSampleBank small_bank() {
  auto sample = std::make_shared<StereoSamplePcm>();
  sample->sample_rate = 44100;
  for (int i = 0; i < 44100; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    const float decay = std::exp(-3.0f * t);
    sample->left.push_back(0.5f * decay * std::sin(2.0f * 3.14159265f * 261.63f * t));
    sample->right.push_back(0.4f * decay * std::sin(2.0f * 3.14159265f * 261.63f * t + 0.2f));
  }
  PianoLayer low;
  low.sample = sample;
  low.root_key = 60;
  low.key_high = 66;
  // The copy also copies the shared pointer, so both layers play the same PCM.
  PianoLayer high = low;
  high.root_key = 72;
  high.key_low = 67;
  high.key_high = 127;
  high.gain = 0.8f;
  auto bank = build_piano_sample_bank({low, high});
  EXPECT_TRUE(bank);
  return std::move(*bank);
}

// The bank decides the kind of piano: with one it is sampled, with nullopt it is modal.
std::unique_ptr<PianoInstrument> piano(bool sampled, std::uint64_t voices = 8) {
  return new_piano(48000.0f, voices, sampled ? std::optional(small_bank()) : std::nullopt,
                   kPianoDefaults);
}

void render_blocks(PianoInstrument& p, int blocks) {
  std::array<float, 256> left{}, right{};
  for (int i = 0; i < blocks; ++i) p.render(left, right);
}

// Only voices that still sound are counted, so one that has finished its release drops out.
std::size_t releasing_voices(const PianoInstrument& p) {
  std::size_t n = 0;
  for (const PianoVoice& voice : p.voices()) n += voice.is_sounding() && voice.is_releasing();
  return n;
}

TEST(PianoInstrument, PedalKeepsReleasedKeysSoundingUntilLifted) {
  for (const bool sampled : {false, true}) {
    SCOPED_TRACE(sampled ? "sampled" : "modal");
    auto p = piano(sampled);
    p->set_sustain_pedal(true);
    p->note_on(60, 0.0f, 0.8f);
    p->note_off(60);
    render_blocks(*p, 4);
    EXPECT_EQ(releasing_voices(*p), 0u);
    EXPECT_TRUE(p->is_key_sounding(60));
    p->set_sustain_pedal(false);
    EXPECT_EQ(releasing_voices(*p), 1u);

    // Released under the pedal, pressed again: lifting leaves it held.
    p->all_sound_off();
    // 40 blocks are 10240 frames, about 213 ms. The second part needs an idle piano, or voices
    // left from key 60 would spoil its counts.
    render_blocks(*p, 40);
    ASSERT_TRUE(p->is_idle());
    p->set_sustain_pedal(true);
    p->note_on(62, 0.0f, 0.8f);
    p->note_off(62);
    p->note_on(62, 0.0f, 0.8f);
    p->set_sustain_pedal(false);
    EXPECT_EQ(releasing_voices(*p), 0u) << "key 62 is held again";
    // Pressing key 62 again reuses the modal voice but adds a second sampled one, and the first
    // keeps sounding.
    EXPECT_EQ(p->active_voices(), sampled ? 2u : 1u);
    EXPECT_TRUE(p->key_down(62));
    p->note_off(62);
    // One note-off releases each voice on the key, the earlier strike included.
    EXPECT_EQ(releasing_voices(*p), sampled ? 2u : 1u);
  }
}

TEST(PianoInstrument, RepeatedKeysAndNoteOffs) {
  struct Case {
    bool sampled;
    std::uint64_t voices_after_two;
  };
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.sampled ? "sampled" : "modal");
    auto p = piano(c.sampled);
    EXPECT_EQ(p->retrigger_reuses_voice(), !c.sampled);
    p->note_on(60, 0.0f, 0.7f);
    render_blocks(*p, 1);
    p->note_on(60, 0.0f, 0.7f);
    EXPECT_EQ(p->active_voices(), c.voices_after_two);
    p->note_off(60);
    EXPECT_EQ(releasing_voices(*p), c.voices_after_two) << "one note-off releases them all";
    // A velocity that rounds to byte 0 is a note-off.
    p->note_on(64, 0.0f, 0.8f);
    // 0.002 * 127 = 0.254, which rounds to 0.
    p->note_on(64, 0.0f, 0.002f);
    EXPECT_FALSE(p->key_down(64));
    // Nothing was rendered since key 60 was let go, so its voices still count, and key 64 adds
    // one: 2 when modal, 3 when sampled.
    EXPECT_EQ(releasing_voices(*p), c.voices_after_two + 1);
  }
}

TEST(PianoInstrument, VoiceChoiceByStampThenIndex) {
  auto p = piano(false, 3);
  p->note_on(60, 0.0f, 0.8f);
  p->note_on(62, 0.0f, 0.8f);
  p->note_on(64, 0.0f, 0.8f);
  // All sounding, none releasing, none on the key: the lowest stamp goes.
  p->note_on(65, 0.0f, 0.8f);
  // Keys 60, 62 and 64 took voices 0, 1 and 2 in turn, so the oldest stamp belongs to voice 0.
  EXPECT_EQ(p->pool().keys()[0], 65);
  EXPECT_EQ(p->pool().keys()[1], 62);
  // A releasing voice is taken before the oldest gated one.
  p->note_off(64);
  p->note_on(67, 0.0f, 0.8f);
  // Voice 1 has the older stamp, but key 62 is still held there, so the released voice 2 goes
  // first.
  EXPECT_EQ(p->pool().keys()[2], 67);
  // Two idle voices with equal stamps: the lower index.
  auto fresh = piano(false, 2);
  fresh->note_on(70, 0.0f, 0.5f);
  EXPECT_EQ(fresh->pool().keys()[0], 70);
}

TEST(PianoInstrument, SettingsConstructionAndClearing) {
  const float nan = std::nanf("");
  // Each setting that is not a number falls back to its default, and a request for 0 voices gives
  // one.
  auto defaults =
      new_piano(48000.0f, 0, std::nullopt, PianoConfig{nan, nan, nan, nan, nan, nan, nan});
  EXPECT_EQ(defaults->settings(), kPianoDefaults);
  EXPECT_EQ(defaults->voice_count(), 1u);
  PianoConfig short_damper = kPianoDefaults;
  short_damper.damper_release_ms = 10.0f;
  EXPECT_EQ(new_piano(48000.0f, 4, std::nullopt, short_damper)->settings().damper_release_ms,
            20.0f);

  auto p = piano(false);
  p->note_on(60, 0.0f, 0.8f);
  // Settings of another kind change nothing.
  p->apply_settings(InstrumentSettings{FmConfig{}});
  EXPECT_EQ(p->settings(), kPianoDefaults);
  PianoConfig louder = kPianoDefaults;
  louder.gain = 2.0f;
  p->apply_settings(InstrumentSettings{louder});
  EXPECT_EQ(p->settings().gain, 2.0f);

  // A 0-frame render changes nothing.
  const float gain = p->gain_current();
  std::vector<float> none;
  p->render(none, none);
  EXPECT_EQ(p->gain_current(), gain);
  EXPECT_EQ(p->held_frames(60), 0u);
  render_blocks(*p, 2);
  EXPECT_EQ(p->held_frames(60), 512u);
  // 0.8 * 127 = 101.6, which rounds to 102.
  EXPECT_EQ(p->key_velocity(60), 102);

  p->all_sound_off();
  EXPECT_FALSE(p->key_down(60));
  EXPECT_EQ(p->held_frames(60), 0u);
  // One block is 256 frames or 5.3 ms, longer than the fade.
  render_blocks(*p, 1);
  EXPECT_TRUE(p->is_idle()) << "faded below 0.001 within 3 ms";
}

TEST(PianoInstrument, IdleGainMovesAsPerFrameStepsWould) {
  auto p = piano(false);
  PianoConfig quiet = kPianoDefaults;
  quiet.gain = 0.1f;
  p->apply_settings(InstrumentSettings{quiet});
  std::vector<float> left(1000), right(1000);
  p->render(left, right);
  // No note is played, so the whole 1000-frame render is idle. It must end where a per-frame glide
  // with a 15 ms time constant ends: 1000 of 720 frames leaves about 0.249 of the gap, so 0.9
  // moves to about 0.30.
  float stepped = 0.9f;
  const float coefficient = 1.0f - std::exp(-1.0f / (0.015f * 48000.0f));
  for (int i = 0; i < 1000; ++i) stepped += (0.1f - stepped) * coefficient;
  EXPECT_NEAR(p->gain_current(), stepped, 1e-5f);
}

TEST(PianoInstrument, PlaysWithoutAllocatingOrLocking) {
  for (const bool sampled : {false, true}) {
    auto p = piano(sampled, 16);
    std::array<float, 256> left{}, right{};
    PianoConfig changed = kPianoDefaults;
    changed.brightness = 0.3f;
    const InstrumentSettings settings{changed};
    // Declared after the piano, the buffers and the settings, because building those may allocate.
    // It is also destroyed first, so the piano frees its memory outside the scope.
    veltrane::test::RealTimeScope real_time;
    // Ten keys, 40 to 67, fit in the 16 voices without taking one from another.
    for (std::uint8_t key = 40; key < 70; key += 3) p->note_on(key, 5.0f, 0.9f);
    p->set_sustain_pedal(true);
    p->render(left, right);
    p->note_off(40);
    p->apply_settings(settings);
    p->set_sustain_pedal(false);
    p->render(left, right);
    p->all_notes_off();
    p->all_sound_off();
    p->render(left, right);
    // The fade of all_sound_off needs rendered frames to finish; this call must leave the piano
    // idle with no further render.
    p->reset_voices();
    EXPECT_TRUE(p->is_idle());
  }
}

}  // namespace
}  // namespace veltrane::synth
