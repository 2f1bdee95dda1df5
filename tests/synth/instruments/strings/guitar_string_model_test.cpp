/*
 * Tests a single guitar string that sounds one note at a time, then runs the pluck, guitar and
 * single-string models through the instrument factory. The string turns a key into a fret from its
 * open note and capo, and the position on the neck shapes decay, damping and attack. When a new
 * key is played or the capo moves, the old vibration is handed over and fades during the following
 * renders instead of being cut. Tests therefore render between events and compare steps between
 * neighbouring samples to find clicks.
 */
#include "core/synth/instruments/strings/guitar_string_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"
#include "core/synth/instruments/strings/guitar_model.hpp"
#include "core/synth/instruments/strings/pluck_model.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kStringRate = 48000.0f;

// The open note is key 40, and the capo raises the lowest playable key by its own number: low_e(2)
// starts at 42.
GuitarStringConfig low_e(std::uint8_t capo = 0) {
  GuitarStringConfig config;
  config.tone = GuitarConfig{4.2f, 0.3f, 0.72f, 0.18f, 0.6f, 110.0f, 0.65f, 1.0f, 0.0f, 0.75f, 0};
  config.base_open_midi = 40;
  config.capo = capo;
  config.string_index = 5;
  return config;
}

std::vector<float> render_string(InstrumentSource& source, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  source.render(left, right);
  return left;
}

// Looks at steps ending in [from, to). Each sample is compared with the one before it, so the
// first index is raised to 1 when from is 0.
float largest_step(const std::vector<float>& signal, std::size_t from, std::size_t to) {
  float step = 0.0f;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
    step = std::max(step, std::abs(signal[i] - signal[i - 1]));
  }
  return step;
}

TEST(GuitarStringModel, KeysFindTheirPlaceOnTheNeck) {
  struct Case {
    std::uint8_t key;
    StringPosition position;
    std::uint8_t fret;
  };
  // With the open note at 40 and the capo at 2, the fret is key - 42. Key 64 is fret 22, neck
  // position 24 counted from the nut, and is the last one playable; key 65 would be position 25,
  // and key 41 lies behind the capo.
  const Case cases[] = {
      {41, StringPosition::None, 0},    {42, StringPosition::OpenAtCapo, 0},
      {43, StringPosition::Fretted, 1}, {64, StringPosition::Fretted, 22},
      {65, StringPosition::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.key});
    const FretPlace place = guitar_fret_place(40, 2, c.key);
    EXPECT_EQ(place.position, c.position);
    EXPECT_EQ(place.fret, c.fret);
    GuitarStringModel model(kStringRate, low_e(2));
    model.note_on(c.key, 0.0f, 1.0f);
    EXPECT_EQ(model.is_idle(), c.position == StringPosition::None);
    EXPECT_EQ(model.is_key_sounding(c.key), c.position != StringPosition::None);
  }
  // Playable, but above an eighth of the rate: ignored, as is a non-finite
  // detune.
  GuitarStringConfig high = low_e();
  // At 8000 Hz the limit is 1000 Hz. Key 84 is fret 24 and about 1046.5 Hz, so it is ignored; key
  // 83 is about 987.8 Hz and plays.
  high.base_open_midi = 60;
  GuitarStringModel slow(8000.0f, high);
  slow.note_on(84, 0.0f, 1.0f);
  slow.note_on(70, std::numeric_limits<float>::infinity(), 1.0f);
  EXPECT_TRUE(slow.is_idle());
  slow.note_on(83, 0.0f, 1.0f);
  EXPECT_FALSE(slow.is_idle());
  EXPECT_EQ(guitar_fret_place(40, 0, 40).position, StringPosition::Open);
  // These two are refused for the string's own setup, not for the fret: key 30 would be fret 7
  // above an open note of 23, and key 60 would be fret 7 above a capo at 13.
  EXPECT_EQ(guitar_fret_place(23, 0, 30).position, StringPosition::None);
  EXPECT_EQ(guitar_fret_place(40, 13, 60).position, StringPosition::None);
}

TEST(GuitarStringModel, TimbreFollowsTheNeckPosition) {
  struct Case {
    std::uint8_t position;
    StringTimbre timbre;
  };
  // Between the points at 7, 12 and 24 the values run in straight lines. Position 10 is 3/5 of the
  // way from 7 to 12, so its decay factor is 1.08 - 0.6 * 0.06 = 1.044; position 18 is halfway
  // from 12 to 24, giving 0.97.
  const Case cases[] = {
      {1, {0.88f, 0.065f, 1.22f}}, {7, {1.08f, -0.025f, 0.92f}},  {10, {1.044f, -0.004f, 0.992f}},
      {12, {1.02f, 0.01f, 1.04f}}, {18, {0.97f, 0.0275f, 1.09f}}, {24, {0.92f, 0.045f, 1.14f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.position});
    const StringTimbre t = guitar_string_timbre(StringPosition::Fretted, 0, c.position);
    EXPECT_NEAR(t.decay_factor, c.timbre.decay_factor, 1e-6f);
    EXPECT_NEAR(t.damping_offset, c.timbre.damping_offset, 1e-6f);
    EXPECT_NEAR(t.attack_factor, c.timbre.attack_factor, 1e-6f);
  }
  // The capo counts toward the neck position.
  const StringTimbre capo = guitar_string_timbre(StringPosition::Fretted, 5, 5);
  EXPECT_NEAR(capo.decay_factor, 1.044f, 1e-6f);
  const StringTimbre at_capo = guitar_string_timbre(StringPosition::OpenAtCapo, 5, 0);
  EXPECT_EQ(at_capo.decay_factor, 1.04f);

  // Fret 1 plays 0.88 of the decay with its attack stretched by 1.22.
  GuitarStringModel model(kStringRate, low_e());
  model.note_on(41, 0.0f, 1.0f);
  EXPECT_NEAR(model.string().decay_time(), 0.88f * 4.2f, 1e-5f);
  // The attack rises by one over its length in frames: 1.22 * 0.6 ms * 48 frames per ms is about
  // 35.1 frames, or about 0.0285 per frame.
  EXPECT_NEAR(model.attack_increment(), 1.0f / (1.22f * 0.6f * 48.0f), 1e-6f);
}

TEST(GuitarStringModel, VelocityZeroReleasesOnlyTheHeldKey) {
  GuitarStringModel model(kStringRate, low_e());
  model.note_on(52, 0.0f, 1.0f);
  // Key 53 isn't the one held, so its zero velocity must leave key 52 ringing. A negative velocity
  // on key 52 then counts as zero and releases it.
  model.note_on(53, 0.0f, 0.0f);
  EXPECT_FALSE(model.releasing());
  model.note_on(52, 0.0f, -1.0f);
  EXPECT_TRUE(model.releasing());
  EXPECT_NEAR(model.string().decay_time(), 0.11f, 1e-6f);
  // A NaN in either velocity or detune makes the call do nothing, so the release carries on.
  model.note_on(52, 0.0f, std::nanf(""));
  model.note_on(52, std::nanf(""), 1.0f);
  EXPECT_TRUE(model.releasing());
}

// A new note on a ringing string crossfades the old vibration: no step
// between frames larger than either note makes alone, unlike a hard cut.
TEST(GuitarStringModel, ANewNoteTakesOverWithoutAClick) {
  GuitarStringConfig config = low_e();
  // A duller tone and a slow 4 ms attack keep each note's own steps small, which makes the bound
  // strict enough for a hard cut to break it.
  config.tone.brightness = 0.3f;
  config.tone.attack_ms = 4.0f;
  constexpr std::size_t kChange = 9000;
  constexpr std::size_t kLength = 14000;
  const auto play = [&](std::uint8_t first, bool change) {
    GuitarStringModel model(kStringRate, config);
    model.note_on(first, 0.0f, 1.0f);
    std::vector<float> out = render_string(model, kChange);
    if (change) model.note_on(47, 0.0f, 1.0f);
    const std::vector<float> rest = render_string(model, kLength - kChange);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const std::vector<float> first_alone = play(40, false);
  const std::vector<float> second_alone = play(47, false);
  const std::vector<float> handed_over = play(40, true);
  // During the crossfade both notes sound together, so one step of the mix can be as large as a
  // step of each added up, at most twice the larger. The second note is measured over the 5000
  // frames that it plays after the change.
  const float bound = 2.0f * std::max(largest_step(first_alone, 1, kLength),
                                      largest_step(second_alone, 1, kLength - kChange));
  // Starting at kChange - 1 includes the join itself, the step from the last old frame to the
  // first new one.
  EXPECT_LE(largest_step(handed_over, kChange - 1, kLength), bound);

  std::vector<float> hard_cut(first_alone.begin(), first_alone.begin() + kChange);
  hard_cut.insert(hard_cut.end(), second_alone.begin(), second_alone.begin() + 2000);
  // Cut at the old note's loudest point near the change.
  std::size_t loudest = kChange - 300;
  // Key 40 is about 82.4 Hz, a period of about 582 frames, so these 300 frames span about half a
  // cycle. Cutting near a peak gives the clear jump that the bound has to catch; a cut near a zero
  // crossing could pass unnoticed.
  for (std::size_t i = kChange - 300; i < kChange; ++i) {
    if (std::abs(first_alone[i]) > std::abs(first_alone[loudest])) loudest = i;
  }
  hard_cut.resize(loudest);
  hard_cut.insert(hard_cut.end(), second_alone.begin(), second_alone.begin() + 2000);
  EXPECT_GT(largest_step(hard_cut, loudest - 1, loudest + 1), bound);
}

TEST(GuitarStringModel, AllSoundOffSilencesWithinTheGateRamp) {
  GuitarStringModel model(kStringRate, low_e());
  model.note_on(45, 0.0f, 1.0f);
  render_string(model, 3000);
  model.all_sound_off();
  // 3 ms at 48000 Hz is 144 frames. After 143 the string must still be active, and after 145 it
  // must be idle.
  const auto ramp = static_cast<std::size_t>(std::ceil(0.003 * kStringRate));
  EXPECT_EQ(model.gate_ramp_length(), ramp);
  render_string(model, ramp - 1);
  EXPECT_FALSE(model.is_idle());
  render_string(model, 2);
  EXPECT_TRUE(model.is_idle());
  EXPECT_FALSE(model.mono_voice_sounding());
  EXPECT_EQ(render_string(model, 64), std::vector<float>(64, 0.0f));
  // The closed gate must open again for the next note, or the string would stay silent after one
  // all_sound_off.
  model.note_on(45, 0.0f, 1.0f);
  EXPECT_GT(std::abs(render_string(model, 2000)[1999]), 0.0f);
}

TEST(GuitarStringModel, ThePedalHoldsTheReleaseUntilLifted) {
  GuitarStringModel model(kStringRate, low_e());
  EXPECT_TRUE(model.handles_sustain_pedal());
  model.note_on(52, 0.0f, 1.0f);
  // The string keeps the pedal state itself: note_off under a held pedal is remembered, and
  // lifting the pedal carries it out.
  model.set_sustain_pedal(true);
  model.note_off(52);
  EXPECT_FALSE(model.releasing());
  EXPECT_TRUE(model.mono_voice_sounding());
  model.set_sustain_pedal(false);
  EXPECT_TRUE(model.releasing());
  model.note_on(55, 0.0f, 1.0f);
  model.all_notes_off();
  EXPECT_TRUE(model.releasing());
}

TEST(GuitarStringModel, MovingTheCapoHandsTheSoundingNoteOver) {
  GuitarStringModel model(kStringRate, low_e());
  model.note_on(50, 0.0f, 1.0f);
  const std::vector<float> before = render_string(model, 2000);
  // Key 50 would still be playable, moving from fret 10 to fret 7, yet the held place is cleared
  // and the old vibration fades out over 192 frames, 4 ms at this rate. The 400 frames rendered
  // next outlast that handover.
  model.apply_settings(InstrumentSettings{low_e(3)});
  EXPECT_EQ(model.handover_remaining(), model.handover_length());
  EXPECT_EQ(model.handover_length(), 192u);
  EXPECT_EQ(model.held_place().position, StringPosition::None);
  EXPECT_FALSE(model.is_key_sounding(50));
  const std::vector<float> after = render_string(model, 400);
  EXPECT_LT(std::abs(after[0] - before.back()), 2.0f * largest_step(before, 1000, 2000));
  EXPECT_EQ(model.handover_remaining(), 0u);
  render_string(model, 48000);
  EXPECT_TRUE(model.is_idle());

  // Another kind's settings and a seed change on an idle string.
  GuitarStringModel other(kStringRate, low_e());
  // Settings of another kind must leave the string's own settings as they were.
  other.apply_settings(InstrumentSettings{GuitarConfig{}});
  EXPECT_EQ(other.settings(), GuitarStringModel(kStringRate, low_e()).settings());
  GuitarStringConfig reseeded = low_e();
  reseeded.tone.seed = 99;
  other.apply_settings(InstrumentSettings{reseeded});
  EXPECT_EQ(other.string().seed(), guitar_string_seed(5, 99));
}

// Every string model plays on the audio thread without allocating, freeing
// or locking, through the factory's adapter.
TEST(StringModels, PlayingNeverAllocatesFreesOrLocks) {
  struct Case {
    const char* name;
    InstrumentSpec::Model model;
    InstrumentSettings changed;
  };
  GuitarStringConfig moved = low_e(2);
  moved.tone.pan = 0.5f;
  Case cases[] = {
      {"Pluck", InstrumentSpec::Model{PluckConfig{1.0f, 0.2f, 0.9f, 0.3f, 1.0f}},
       InstrumentSettings{PluckConfig{3.0f, 0.5f, 0.5f, 0.1f, 0.5f}}},
      {"Guitar", InstrumentSpec::Model{low_e().tone},
       InstrumentSettings{
           GuitarConfig{2.0f, 0.4f, 0.5f, 0.3f, 2.0f, 300.0f, 0.3f, 1.2f, -0.5f, 1.0f, 77}}},
      {"GuitarString", InstrumentSpec::Model{low_e()}, InstrumentSettings{moved}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Construction, the buffers and the changed settings all come before the real-time scope,
    // because they may allocate. The assertions stay outside it too.
    auto source = construct_instrument(InstrumentSpec{std::move(c.model), 8}, 48000.0);
    ASSERT_NE(dynamic_cast<const SustainPedalAdapter*>(source.get()), nullptr);
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
    {
      veltrane::test::RealTimeScope real_time;
      source->note_on(52, 0.0f, 1.0f);
      source->note_on(57, 5.0f, 0.7f);
      source->set_sustain_pedal(true);
      source->render(left, right);
      source->note_off(57);
      source->set_sustain_pedal(false);
      // Settings change while one key is held and another is released, so the update has to work
      // on sounding voices, not just idle ones.
      source->apply_settings(c.changed);
      source->render_with_workers(left, right);
      source->all_notes_off();
      source->render(left, right);
      source->note_on(60, 0.0f, 1.0f);
      source->all_sound_off();
      source->render(left, right);
      source->note_on(64, 0.0f, 1.0f);
      source->reset_voices();
      source->render(left, right);
    }
    EXPECT_TRUE(source->is_idle());
  }
}

TEST(StringModels, TheFactoryBuildsThemAtTheirVoiceCounts) {
  struct Case {
    const char* name;
    // A function rather than a stored value, since each case builds its spec twice and each
    // construction gets a new model.
    std::function<InstrumentSpec::Model()> model;
    std::uint64_t voices;
  };
  const Case cases[] = {
      {"Pluck",
       [] {
         return InstrumentSpec::Model{PluckConfig{2.5f, 0.35f, 0.8f, 0.2f, 1.0f}};
       },
       16},
      {"Guitar", [] { return InstrumentSpec::Model{low_e().tone}; }, 16},
      {"GuitarString", [] { return InstrumentSpec::Model{low_e()}; }, 1},
  };
  const auto budget = storage::new_synthesis_budget({1 << 30, 1 << 20});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built =
        construct_instrument_within_budget(InstrumentSpec{c.model(), 0}, 48000.0, budget, false);
    // The same kind of spec is refused under a budget and built without one, so the refusal comes
    // from the model not being modular.
    ASSERT_FALSE(built.has_value());
    EXPECT_TRUE(std::holds_alternative<InstrumentConstructionError::NonModularWithinBudget>(
        built.error().kind));
    auto source = construct_instrument(InstrumentSpec{c.model(), 0}, 48000.0);
    // 24 keys, 40 to 63, exceed the 16 voices, so the count shows the size of the pool and not the
    // number of notes. They all fit on the single string, which still sounds only one.
    for (int key = 40; key < 64; ++key) source->note_on(static_cast<std::uint8_t>(key), 0.0f, 1.0f);
    EXPECT_EQ(source->active_voices(), c.voices);
  }
}

}  // namespace
}  // namespace veltrane::synth
