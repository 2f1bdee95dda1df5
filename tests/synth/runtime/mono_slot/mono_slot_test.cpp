/*
 * These tests drive one MonoVoiceSlot through presses, releases, pedal moves, holds and expression
 * changes, and check which key it plays and what its single voice does. Each test builds a config,
 * wraps it in a SlotFixture, takes a slot from it and sends events, rendering frames in between
 * where the envelope or glide has to advance. Two observations recur: note_serial changes when the
 * voice is sent to an entry, and the envelope stage tells a full restart from a legato retune.
 * Tables of cases cover priority, legato, glide and the silencing events, while single tests cover
 * the held-key table, identified notes, observation, checkpoints and allocation.
 */
#include "core/synth/runtime/mono_slot/mono_slot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/synth/nodes/envelope/adsr.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

using mono::MonoVoiceSlot;
using test::VoiceFixture;

// The defaults leave glide off and keep the first velocity, so a test names only the settings it
// is about. Tests that need another glide law have to spell out velocity and application too,
// because glide is the last argument.
MonoConfig config_of(NotePriority priority, bool legato,
                     LegatoVelocity velocity = LegatoVelocity::KeepInitial,
                     GlideApplication application = GlideApplication::OverlapOnly,
                     Glide glide = Glide{Glide::Off{}}) {
  MonoConfig config;
  config.priority = priority;
  config.legato = legato;
  config.velocity = velocity;
  config.glide_application = application;
  config.glide = glide;
  return config;
}

// A constant into the output, played in mono with `config`: the envelope
// (5 ms attack, 150 ms decay to 0.7) shows whether a note restarted.
struct SlotFixture {
  // The config is given twice: here it goes into the patch the voice is built from, and slot()
  // hands one to the slot itself. The two may differ, which lets a test make slots with other
  // configs from one fixture.
  explicit SlotFixture(const MonoConfig& config) : fixture(patch_for(config)) {}

  static Patch patch_for(const MonoConfig& config) {
    Patch patch = test::constant_patch(0.5f);
    patch.play_mode.mode = PlayMode::Monophonic{config};
    return patch;
  }

  MonoVoiceSlot slot(const MonoConfig& config) const {
    return MonoVoiceSlot(fixture.voice(), config);
  }

  VoiceFixture fixture;
};

// The audio is thrown away; the call is there to move the envelope, glide and fades forward. It
// allocates two buffers each time, so it cannot be used where allocation is forbidden.
void render(MonoVoiceSlot& slot, std::size_t frames) {
  std::vector<float> left(frames), right(frames);
  slot.render(left, right);
}

// A full start puts the voice back in Attack, while a legato retune leaves the stage it had, so
// the stage is enough to tell them apart without looking at samples.
EnvelopeStage stage_of(const MonoVoiceSlot& slot) { return envelope_stage(slot.voice().envelope); }

// A plain key press is identified by its key number and an identified press by its NoteId. A
// release has to use the same kind of identity as its press.
HeldKeyIdentity key(std::uint8_t k) { return HeldKeyIdentity::key(k); }
HeldKeyIdentity note(NoteId id) { return HeldKeyIdentity::note(id); }

// Velocity defaults to full, so tests pass it only when it matters; 0 turns the press into a
// release of that identity.
NoteStart start(NoteId id, std::uint8_t pitch, float velocity = 1.0f) {
  return NoteStart{id, pitch, 0.0f, velocity, {}};
}

// --- Priority ------------------------------------------------------------------

struct Step {
  // The kind decides which of the other fields is read: key for Press and Release, down for Pedal.
  enum Kind { Press, Release, Pedal } kind;
  std::uint8_t key = 0;
  bool down = false;
};
Step press(std::uint8_t k) { return {Step::Press, k, false}; }
Step release(std::uint8_t k) { return {Step::Release, k, false}; }
Step pedal(bool down) { return {Step::Pedal, 0, down}; }

struct PriorityCase {
  const char* name;
  NotePriority priority;
  std::vector<Step> steps;
  // The key expected to play once all steps have run; what plays between steps is not checked.
  std::uint8_t playing;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PriorityCase. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const PriorityCase& c, std::ostream* out) { *out << c.name; }

class MonoSlotPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(MonoSlotPriority, PlaysTheChosenEntry) {
  const PriorityCase& c = GetParam();
  const MonoConfig config = config_of(c.priority, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  for (const Step& step : c.steps) {
    switch (step.kind) {
      case Step::Press:
        // A press succeeds when the key enters the table, even if the priority rule leaves another
        // key playing. In HighestKeepsTheTopKey, pressing 60 under 67 returns true and 67 plays
        // on.
        EXPECT_TRUE(slot.press_key(step.key, 0.0f, 0.8f));
        break;
      case Step::Release:
        EXPECT_TRUE(slot.release_key(key(step.key), std::nullopt));
        break;
      case Step::Pedal:
        slot.set_sustain_pedal(step.down);
        break;
    }
    // Rendering after each step makes the next event meet a running voice rather than a batch of
    // events at one instant.
    render(slot, 64);
  }
  // The identity, the key number and the pitch given to the voice are checked separately, since a
  // slot could choose the right entry and still fail to retune its voice.
  EXPECT_EQ(slot.current(), key(c.playing));
  EXPECT_EQ(slot.current_key(), c.playing);
  EXPECT_EQ(slot.voice().note, static_cast<float>(c.playing));
  EXPECT_TRUE(slot.is_playing());
}

// Keys still down are chosen from first, and pedalled keys count only when none is down. In the
// last case, pressing 64 then 60 under LowestKey plays 60; releasing 60 moves to 64, the one key
// still down; releasing 64 leaves two pedalled keys, and the lower, 60, plays again. The last
// argument turns each name into part of the test name, so names must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonoSlotPriority,
    testing::Values(
        PriorityCase{
            "LastPlaysTheNewest", NotePriority::Last, {press(60), press(64), press(67)}, 67},
        PriorityCase{"LastFallsBackToTheNewestStillHeld",
                     NotePriority::Last,
                     {press(60), press(64), press(67), release(67)},
                     64},
        PriorityCase{"LastIgnoresReleasingAnotherKey",
                     NotePriority::Last,
                     {press(60), press(64), press(67), release(64)},
                     67},
        PriorityCase{"HighestKeepsTheTopKey", NotePriority::HighestKey, {press(67), press(60)}, 67},
        PriorityCase{"HighestMovesDownWhenTheTopIsReleased",
                     NotePriority::HighestKey,
                     {press(67), press(60), release(67)},
                     60},
        PriorityCase{
            "LowestKeepsTheBottomKey", NotePriority::LowestKey, {press(60), press(67)}, 60},
        PriorityCase{"LowestMovesUpWhenTheBottomIsReleased",
                     NotePriority::LowestKey,
                     {press(60), press(67), release(60)},
                     67},
        PriorityCase{"AHeldKeyWinsOverAPedalledOne",
                     NotePriority::HighestKey,
                     {pedal(true), press(72), release(72), press(60)},
                     60},
        PriorityCase{"WithNothingHeldThePedalledKeysAreChosenFrom",
                     NotePriority::LowestKey,
                     {pedal(true), press(64), press(60), release(60), release(64)},
                     60}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return info.param.name; });

// A plain TEST can share the suite name because the parameterised one is registered with the
// prefix Cases/.
TEST(MonoSlotPriority, APressBelowTheHighestKeyChangesNothingAudible) {
  const MonoConfig config = config_of(NotePriority::HighestKey, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press_key(67, 0.0f, 0.8f));
  render(slot, 500);
  // The serial is the strictest witness here: it would change even on a legato retune, which
  // leaves the stage as it was.
  const auto serial = slot.voice().note_serial;
  const EnvelopeStage stage = stage_of(slot);
  EXPECT_TRUE(slot.press_key(60, 0.0f, 0.3f));
  EXPECT_EQ(slot.voice().note_serial, serial);
  EXPECT_EQ(stage_of(slot), stage);
  // The losing press had velocity 0.3, so 0.8 shows that its velocity did not leak into the
  // sounding note. It is still stored, which the table size of 2 confirms.
  EXPECT_EQ(slot.voice().velocity, 0.8f);
  EXPECT_EQ(slot.held_keys().size(), 2u);
}

TEST(MonoSlotPriority, TiesBetweenEqualKeysGoToTheLaterPress) {
  const MonoConfig config = config_of(NotePriority::HighestKey, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // Two NoteIds are needed to get two entries on the same pitch; pressing key 60 twice through
  // press_key would reuse one entry.
  ASSERT_TRUE(slot.press(start(1, 60), {}));
  ASSERT_TRUE(slot.press(start(2, 60), {}));
  EXPECT_EQ(slot.current(), note(2));
  ASSERT_TRUE(slot.release_key(note(2), std::nullopt));
  EXPECT_EQ(slot.current(), note(1));
}

// --- Legato and retrigger --------------------------------------------------------

struct LegatoCase {
  const char* name;
  bool legato;
  LegatoVelocity velocity;
  // Overlap presses a second key over the first, Repress presses the same key again, Detached
  // presses after a release, and BackToHeld releases the upper of two held keys.
  enum Scenario { Overlap, Repress, Detached, BackToHeld } scenario;
  // True when the event must restart the envelope, false when it must only retune the voice.
  bool full_start;
  // KeepInitial matters only for a legato move. After a full start the voice takes the new
  // velocity, so those rows expect 1.0 even though they ask for KeepInitial.
  float velocity_after;
};

void PrintTo(const LegatoCase& c, std::ostream* out) { *out << c.name; }

class MonoSlotLegato : public testing::TestWithParam<LegatoCase> {};

// The first note is in its decay when the second event arrives: a full
// start re-enters the attack, a legato retune leaves the envelope alone.
TEST_P(MonoSlotLegato, RetunesOrRestartsTheVoice) {
  const LegatoCase& c = GetParam();
  const MonoConfig config = config_of(NotePriority::Last, c.legato, c.velocity);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press_key(60, 0.0f, 0.5f));
  // The second key has to go down before the render and before the serial is read, so that the
  // move back to 60 is the only change measured.
  if (c.scenario == LegatoCase::BackToHeld) {
    ASSERT_TRUE(slot.press_key(64, 0.0f, 0.5f));
  }
  render(slot, 2000);
  // This guards the test itself: if the voice were still in Attack, a restart and a retune would
  // look the same below.
  ASSERT_EQ(stage_of(slot), EnvelopeStage::Decay);
  const auto serial = slot.voice().note_serial;
  std::uint8_t expected = 64;
  switch (c.scenario) {
    case LegatoCase::Overlap:
      ASSERT_TRUE(slot.press_key(64, 0.0f, 1.0f));
      break;
    case LegatoCase::Repress:
      ASSERT_TRUE(slot.press_key(60, 0.0f, 1.0f));
      expected = 60;
      break;
    case LegatoCase::Detached:
      ASSERT_TRUE(slot.release_key(key(60), std::nullopt));
      render(slot, 10);
      // The voice must still be audible, so that the restart is owed to the released key and not
      // to a voice that had already fallen silent.
      ASSERT_TRUE(slot.voice().is_sounding());
      ASSERT_TRUE(slot.press_key(64, 0.0f, 1.0f));
      break;
    case LegatoCase::BackToHeld:
      ASSERT_TRUE(slot.release_key(key(64), std::nullopt));
      expected = 60;
      break;
  }
  EXPECT_EQ(slot.current_key(), expected);
  EXPECT_EQ(slot.voice().note, static_cast<float>(expected));
  // This holds for retunes as well as restarts, including a repress of the key already playing.
  EXPECT_NE(slot.voice().note_serial, serial) << "every move to an entry sounds it";
  EXPECT_TRUE(slot.voice().gate);
  EXPECT_EQ(stage_of(slot), c.full_start ? EnvelopeStage::Attack : EnvelopeStage::Decay);
  EXPECT_EQ(slot.voice().velocity, c.velocity_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoSlotLegato,
    testing::Values(LegatoCase{"OverlapRetunesKeepingTheFirstVelocity", true,
                               LegatoVelocity::KeepInitial, LegatoCase::Overlap, false, 0.5f},
                    LegatoCase{"OverlapRetunesFollowingTheNewVelocity", true,
                               LegatoVelocity::FollowNote, LegatoCase::Overlap, false, 1.0f},
                    LegatoCase{"OverlapWithoutLegatoRestarts", false, LegatoVelocity::KeepInitial,
                               LegatoCase::Overlap, true, 1.0f},
                    LegatoCase{"RepressingThePlayedKeyRetunes", true, LegatoVelocity::KeepInitial,
                               LegatoCase::Repress, false, 0.5f},
                    LegatoCase{"RepressingThePlayedKeyWithoutLegatoRestarts", false,
                               LegatoVelocity::KeepInitial, LegatoCase::Repress, true, 1.0f},
                    LegatoCase{"APressAfterTheReleaseRestarts", true, LegatoVelocity::KeepInitial,
                               LegatoCase::Detached, true, 1.0f},
                    LegatoCase{"ReleasingTheTopKeyRetunesToTheHeldOne", true,
                               LegatoVelocity::KeepInitial, LegatoCase::BackToHeld, false, 0.5f}),
    [](const testing::TestParamInfo<LegatoCase>& info) { return info.param.name; });

// A release succeeds if the identity has an entry or if the voice is still sounding it. Key 62 is
// therefore accepted a second time during its release tail, key 61 is refused, and 62 is refused
// too once the tail has ended.
TEST(MonoSlotLegato, ReleasingTheOnlyKeyReleasesTheVoiceAndKeepsItsIdentity) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press_key(62, 0.0f, 0.8f));
  render(slot, 100);
  EXPECT_TRUE(slot.release_key(key(62), std::nullopt));
  EXPECT_FALSE(slot.voice().gate);
  EXPECT_EQ(stage_of(slot), EnvelopeStage::Release);
  EXPECT_EQ(slot.current(), key(62));
  EXPECT_EQ(slot.held_keys().size(), 0u);
  // The entry is gone, but the voice still sounds that key.
  EXPECT_TRUE(slot.release_key(key(62), std::nullopt));
  EXPECT_TRUE(slot.key_is_sounding(62));
  EXPECT_FALSE(slot.release_key(key(61), std::nullopt));
  // The render must outlast the release; the next line checks that it did.
  render(slot, 48000);
  EXPECT_FALSE(slot.voice().is_sounding());
  EXPECT_FALSE(slot.release_key(key(62), std::nullopt));
  EXPECT_FALSE(slot.key_is_sounding(62));
}

TEST(MonoSlotLegato, AVelocityOfZeroReleasesTheKey) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // Key 200 is out of range and is clamped to 127, so the following press of 127 reaches the same
  // entry.
  ASSERT_TRUE(slot.press_key(200, 0.0f, 0.8f));
  EXPECT_EQ(slot.current(), key(127));
  // On the MIDI scale of 0 to 127, 0.003 is about 0.38 and rounds to 0. The test is on the rounded
  // value, so a small velocity above zero also acts as a release; it returns true and adds no
  // entry.
  EXPECT_TRUE(slot.press_key(127, 0.0f, 0.003f));  // rounds to byte 0
  EXPECT_FALSE(slot.voice().gate);
  EXPECT_EQ(slot.held_keys().size(), 0u);
}

// --- Glide -----------------------------------------------------------------------

struct GlideCase {
  const char* name;
  GlideApplication application;
  Glide glide;
  // Whether the first key is still down when the second is pressed.
  bool overlap;
  // Whether the pitch starts at its target instead of moving there from the first note.
  bool jumps;
};

void PrintTo(const GlideCase& c, std::ostream* out) { *out << c.name; }

class MonoSlotGlide : public testing::TestWithParam<GlideCase> {};

TEST_P(MonoSlotGlide, TheSecondNoteGlidesOrJumps) {
  const GlideCase& c = GetParam();
  const MonoConfig config =
      config_of(NotePriority::Last, false, LegatoVelocity::KeepInitial, c.application, c.glide);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // Glide state must exist even when the law is Off, because the OffAlwaysJumps case runs through
  // here and reads it too.
  ASSERT_NE(slot.voice().glide, nullptr);
  ASSERT_TRUE(slot.press_key(57, 0.0f, 1.0f));
  EXPECT_TRUE(slot.voice().glide->settled) << "a first note always jumps";
  render(slot, 100);
  if (!c.overlap) {
    ASSERT_TRUE(slot.release_key(key(57), std::nullopt));
    render(slot, 10);
  }
  ASSERT_TRUE(slot.press_key(69, 0.0f, 1.0f));
  const GlideTopology& glide = *slot.voice().glide;
  // Overlap is recorded as it happened, whatever the config makes of it: with glide Off,
  // overlapping is true and the pitch still jumps.
  EXPECT_EQ(glide.overlapping, c.overlap);
  EXPECT_EQ(glide.settled, c.jumps);
  EXPECT_NEAR(glide.target_offset, 0.0, 1e-9) << "key 69 is 440 Hz";
  // Offsets are in semitones from key 69, so the glide starts from key 57 at -12. After one frame
  // a glide must still be below -11, less than one semitone on its way, while a jump is already at
  // 0.
  render(slot, 1);
  if (c.jumps) {
    EXPECT_NEAR(slot.voice().glide->current_offset, 0.0, 1e-9);
  } else {
    EXPECT_LT(slot.voice().glide->current_offset, -11.0);
  }
}

// The rates must be low enough that one frame covers less than a semitone, or the gliding cases
// would fail their bound of -11.
const Glide kLinear{Glide::Linear{1200.0f, 1200.0f}};

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoSlotGlide,
    testing::Values(
        GlideCase{"OverlapOnlyGlidesOverAHeldNote", GlideApplication::OverlapOnly, kLinear, true,
                  false},
        GlideCase{"OverlapOnlyJumpsAfterARelease", GlideApplication::OverlapOnly, kLinear, false,
                  true},
        GlideCase{"AlwaysGlidesAfterARelease", GlideApplication::Always, kLinear, false, false},
        GlideCase{"AlwaysGlidesOverAHeldNote", GlideApplication::Always, kLinear, true, false},
        GlideCase{"OffAlwaysJumps", GlideApplication::Always, Glide{Glide::Off{}}, true, true}),
    [](const testing::TestParamInfo<GlideCase>& info) { return info.param.name; });

TEST(MonoSlotGlide, AnInvalidGlideGivesTheDefaultConfiguration) {
  SlotFixture f(config_of(NotePriority::Last, false));
  // Each entry has one bad number: a negative rate, an infinity, a value that is too small, and a
  // NaN.
  const Glide invalid[] = {
      Glide{Glide::Linear{-1.0f, 36.0f}},
      Glide{Glide::Linear{24.0f, std::numeric_limits<float>::infinity()}},
      Glide{Glide::Exponential{0.001f, 120.0f}},
      Glide{Glide::Exponential{80.0f, std::numeric_limits<float>::quiet_NaN()}},
  };
  for (const Glide& glide : invalid) {
    // Every field differs from its default, so the checks below show that a bad glide discards the
    // whole config and not just its glide law.
    const MonoConfig asked = config_of(NotePriority::HighestKey, false, LegatoVelocity::FollowNote,
                                       GlideApplication::Always, glide);
    const MonoVoiceSlot slot = f.slot(asked);
    const MonoConfig& got = slot.config();
    EXPECT_TRUE(std::holds_alternative<Glide::Off>(got.glide.law));
    EXPECT_TRUE(got.legato);
    EXPECT_EQ(got.velocity, LegatoVelocity::KeepInitial);
    EXPECT_EQ(got.glide_application, GlideApplication::OverlapOnly);
    EXPECT_EQ(got.priority, NotePriority::Last);
  }
  // Here 0.01 is accepted where 0.001 was refused above, and comparing whole configs shows that a
  // valid one is stored without any clamping.
  const MonoConfig valid =
      config_of(NotePriority::LowestKey, false, LegatoVelocity::FollowNote,
                GlideApplication::Always, Glide{Glide::Exponential{0.01f, 60000.0f}});
  EXPECT_EQ(f.slot(valid).config(), valid);
}

// --- Holds, pedal and the whole-slot events ------------------------------------------

TEST(MonoSlotHolds, AHoldKeepsTheNoteUntilItsGroupIsLifted) {
  // The pedal and the hold are independent reasons to keep a note. With the pedal up, lifting
  // group 2 ends the note; with it down, the note survives until the pedal rises.
  for (const bool pedal_down : {false, true}) {
    const MonoConfig config = config_of(NotePriority::Last, true);
    SlotFixture f(config);
    MonoVoiceSlot slot = f.slot(config);
    slot.set_sustain_pedal(pedal_down);
    ASSERT_TRUE(slot.press(start(7, 60), {}));
    // Releasing into a hold group keeps the entry and changes its state from key_down to held, so
    // the gate stays open.
    EXPECT_TRUE(slot.release_key(note(7), HoldGroup{2}));
    EXPECT_TRUE(slot.is_playing()) << pedal_down;
    ASSERT_EQ(slot.held_keys().size(), 1u);
    EXPECT_FALSE(slot.held_keys().at(0).key_down);
    EXPECT_TRUE(slot.held_keys().at(0).held);

    slot.lift_hold(5);
    EXPECT_TRUE(slot.is_playing()) << "another group keeps nothing here";
    slot.lift_hold(2);
    EXPECT_EQ(slot.is_playing(), pedal_down);
    EXPECT_EQ(slot.held_keys().size(), pedal_down ? 1u : 0u);
    slot.set_sustain_pedal(false);
    EXPECT_FALSE(slot.is_playing());
    EXPECT_EQ(slot.held_keys().size(), 0u);
    // current() still names the last note after the table is empty, which is how a sounding tail
    // can be matched to its identity.
    EXPECT_EQ(slot.current(), note(7));
  }
}

TEST(MonoSlotPedal, KeysLetGoUnderThePedalSoundUntilItIsLifted) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  slot.set_sustain_pedal(true);
  ASSERT_TRUE(slot.press_key(60, 0.0f, 0.8f));
  ASSERT_TRUE(slot.release_key(key(60), std::nullopt));
  EXPECT_TRUE(slot.is_playing());
  ASSERT_TRUE(slot.press_key(64, 0.0f, 0.8f));
  ASSERT_TRUE(slot.release_key(key(64), std::nullopt));
  EXPECT_EQ(slot.current(), key(64));
  EXPECT_EQ(slot.held_keys().size(), 2u);
  slot.set_sustain_pedal(true);
  EXPECT_TRUE(slot.is_playing()) << "pressing the pedal again lifts nothing";
  // Lifting the pedal drops both entries in one go. The voice must go straight to Release from 64
  // and not pass through 60 on the way, so current() stays at 64.
  slot.set_sustain_pedal(false);
  EXPECT_FALSE(slot.is_playing());
  EXPECT_EQ(stage_of(slot), EnvelopeStage::Release);
  EXPECT_EQ(slot.held_keys().size(), 0u);
  EXPECT_EQ(slot.current(), key(64));
}

TEST(MonoSlotPedal, ReleasingTheTopKeyFallsBackToAHeldOneBeforePedalledOnes) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  slot.set_sustain_pedal(true);
  ASSERT_TRUE(slot.press_key(60, 0.0f, 0.8f));
  ASSERT_TRUE(slot.press_key(62, 0.0f, 0.8f));
  render(slot, 2000);
  // Key 62 stays in the table as the newest entry, yet 60 plays because it is physically down.
  // Held keys come before pedalled ones even under Last priority.
  ASSERT_TRUE(slot.release_key(key(62), std::nullopt));
  EXPECT_EQ(slot.current(), key(60));
  EXPECT_TRUE(slot.is_playing());
  EXPECT_EQ(stage_of(slot), EnvelopeStage::Decay) << "a legato move";
  EXPECT_EQ(slot.held_keys().size(), 2u);
}

struct SilenceCase {
  const char* name;
  // A pointer to member lets one test body run either event, as long as the event takes no
  // arguments and returns nothing.
  void (MonoVoiceSlot::*event)();
  bool fading;
  EnvelopeStage stage;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class MonoSlotSilence : public testing::TestWithParam<SilenceCase> {};

TEST_P(MonoSlotSilence, EmptiesTheTableAndForgetsThePedal) {
  const SilenceCase& c = GetParam();
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  slot.set_sustain_pedal(true);
  ASSERT_TRUE(slot.press_key(60, 0.0f, 0.8f));
  ASSERT_TRUE(slot.press(start(4, 64), {}));
  // The event now meets both kinds of entry, 60 kept by the pedal and note 4 held down, and has to
  // clear them both.
  ASSERT_TRUE(slot.release_key(key(60), std::nullopt));
  render(slot, 2000);
  (slot.*c.event)();
  EXPECT_EQ(slot.held_keys().size(), 0u);
  EXPECT_FALSE(slot.sustain());
  EXPECT_FALSE(slot.voice().gate);
  EXPECT_EQ(slot.voice().fading, c.fading);
  EXPECT_EQ(stage_of(slot), c.stage);
  EXPECT_FALSE(slot.is_playing());
  // Nothing is left to come back when a key is let go.
  EXPECT_TRUE(slot.release_key(note(4), std::nullopt));
  EXPECT_FALSE(slot.is_playing());
  // A fade is expected to end within 480 frames, whereas an ordinary release is given 48000.
  render(slot, c.fading ? 480 : 48000);
  EXPECT_FALSE(slot.is_sounding());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoSlotSilence,
    testing::Values(SilenceCase{"AllNotesOffReleases", &MonoVoiceSlot::all_notes_off, false,
                                EnvelopeStage::Release},
                    SilenceCase{"AllSoundOffFades", &MonoVoiceSlot::all_sound_off, true,
                                EnvelopeStage::Decay}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

// --- Table limits and identified notes ---------------------------------------------------

TEST(MonoSlotTable, The193rdHeldKeyIsRefusedAndTheVoicePlaysOn) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // The 128 keys and 64 identified notes make 192 entries, exactly the capacity. Identified notes
  // are needed to get there, since keys alone give at most 128.
  for (int k = 0; k < 128; ++k) ASSERT_TRUE(slot.press_key(static_cast<std::uint8_t>(k), 0, 1));
  for (NoteId id = 1000; id < 1064; ++id) ASSERT_TRUE(slot.press(start(id, 60), {})) << id;
  ASSERT_EQ(slot.held_keys().size(), kHeldKeyCapacity);
  EXPECT_EQ(slot.current(), note(1063));
  const auto serial = slot.voice().note_serial;
  // A refused press must leave everything alone: the current note, the serial and the table size.
  EXPECT_FALSE(slot.press(start(2000, 72), {}));
  EXPECT_EQ(slot.current(), note(1063));
  EXPECT_EQ(slot.voice().note_serial, serial);
  EXPECT_EQ(slot.held_keys().size(), kHeldKeyCapacity);
  // A key already held moves to the top even on a full table.
  EXPECT_TRUE(slot.press_key(5, 0.0f, 1.0f));
  EXPECT_EQ(slot.current(), key(5));
  EXPECT_EQ(slot.held_keys().size(), kHeldKeyCapacity);
}

TEST(MonoSlotIdentified, AnIdentityAlreadyHeldOrStillSoundingIsRefused) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press(start(1, 60), {}));
  // An identified press is refused while its NoteId is in use, unlike press_key, which accepts a
  // key that is already held. The id becomes free only when its release tail has ended.
  EXPECT_FALSE(slot.press(start(1, 62), {}));
  EXPECT_TRUE(slot.note_is_sounding(1));
  EXPECT_TRUE(slot.release_key(note(1), std::nullopt));
  EXPECT_TRUE(slot.note_is_sounding(1)) << "its release still sounds";
  EXPECT_FALSE(slot.press(start(1, 62), {}));
  render(slot, 48000);
  EXPECT_FALSE(slot.note_is_sounding(1));
  EXPECT_TRUE(slot.press(start(1, 62), {}));
  EXPECT_EQ(slot.current_key(), 62);
  // A press of velocity 0 releases the identity.
  EXPECT_TRUE(slot.press(start(1, 62, 0.0f), {}));
  EXPECT_FALSE(slot.voice().gate);
}

TEST(MonoSlotIdentified, ChannelExpressionReachesTheEntryAndThePlayedVoice) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press(start(1, 60), Expression{}));
  ASSERT_TRUE(slot.press(start(2, 64), Expression{}));
  // This reads the target and not the current value, because a change to a sounding note glides
  // and its value lags behind.
  const auto note_channel = [&](std::size_t i) {
    return slot.voice().performance.note_channel_sources[i].target;
  };

  EXPECT_FALSE(slot.set_channel_expression(9, Expression{0.0f, 0.5f, 0.0f, 0.0f}));

  // Held but not played: only the entry changes.
  EXPECT_TRUE(slot.set_channel_expression(1, Expression{0.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(mono_held_keys_find(slot.held_keys(), note(1))->channel,
            (Expression{0.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(note_channel(1), 0.0);

  // Played: clamped, and the voice glides to it.
  EXPECT_TRUE(slot.set_channel_expression(2, Expression{500.0f, 2.0f, 0.0f, 0.0f}));
  // The first field is limited to 120 either way, so 500 becomes 120; the second has an upper
  // limit of 1, so 2 becomes 1.
  EXPECT_EQ(note_channel(0), 120.0);
  EXPECT_EQ(note_channel(1), 1.0);

  // Back to entry 1: the voice snaps to what was stored for it.
  ASSERT_TRUE(slot.release_key(note(2), std::nullopt));
  EXPECT_EQ(slot.current(), note(1));
  EXPECT_EQ(note_channel(0), 0.0);
  EXPECT_EQ(note_channel(1), 0.5);
  // Value and target are equal with no frame rendered in between, which is what shows a snap and
  // not a glide.
  EXPECT_EQ(slot.voice().performance.note_channel_sources[1].value, 0.5);

  // Released but still sounding: the voice takes it, there is no entry.
  ASSERT_TRUE(slot.release_key(note(1), std::nullopt));
  EXPECT_TRUE(slot.set_channel_expression(1, Expression{0.0f, 0.25f, 0.0f, 0.0f}));
  EXPECT_EQ(note_channel(1), 0.25);
}

TEST(MonoSlotIdentified, NoteExpressionGoesToTheEntryAndThePlayedVoice) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  ASSERT_TRUE(slot.press(start(1, 60), {}));
  ASSERT_TRUE(slot.press(start(2, 64), {}));
  EXPECT_FALSE(slot.set_note_expression(9, Expression{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(slot.set_note_expression(1, Expression{2.0f, 0.0f, 0.0f, 0.0f}));
  // Note 1 is held but not playing, so the voice of note 2 keeps its target of 0; the 2.0 waits in
  // the entry until note 1 plays again.
  EXPECT_EQ(slot.voice().performance.note_sources[0].target, 0.0);
  EXPECT_TRUE(slot.set_note_expression(2, Expression{-200.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(slot.voice().performance.note_sources[0].target, -120.0);
  ASSERT_TRUE(slot.release_key(note(2), std::nullopt));
  EXPECT_EQ(slot.voice().performance.note_sources[0].target, 2.0)
      << "the entry's stored expression comes back with it";
}

TEST(MonoSlotObservation, OffersTheVoiceOnlyForItsOwnSelectors) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // Before the first press there is no voice to offer, not even as the newest.
  EXPECT_FALSE(slot.select_voice({VoiceProbe::Newest{}}));
  ASSERT_TRUE(slot.press(start(9, 62), {}));
  struct Case {
    VoiceProbe probe;
    bool chosen;
  };
  const Case cases[] = {{{VoiceProbe::Newest{}}, true},
                        {{VoiceProbe::Slot{0}}, true},
                        {{VoiceProbe::Slot{1}}, false},
                        {{VoiceProbe::Identified{9}}, true},
                        {{VoiceProbe::Identified{8}}, false}};
  for (const Case& c : cases) {
    const auto selected = slot.select_voice(c.probe);
    ASSERT_EQ(selected.has_value(), c.chosen) << c.probe.probe.index();
    if (!selected) continue;
    EXPECT_EQ(selected->voice, &slot.voice());
    // The last field is false while the note is held and turns true after its release, when the
    // voice is still offered.
    EXPECT_EQ(selected->identity, (VoiceIdentity{0, 62, NoteId{9}, false}));
  }
  ASSERT_TRUE(slot.release_key(note(9), std::nullopt));
  EXPECT_EQ(slot.select_voice({VoiceProbe::Newest{}})->identity,
            (VoiceIdentity{0, 62, NoteId{9}, true}));
  // A plain key press takes over the voice, so the identity loses its NoteId and the released flag
  // is cleared.
  ASSERT_TRUE(slot.press_key(50, 0.0f, 1.0f));
  EXPECT_EQ(slot.select_voice({VoiceProbe::Newest{}})->identity,
            (VoiceIdentity{0, 50, std::nullopt, false}));
}

TEST(MonoSlotCheckpoint, CopiesTheVoiceAndTheMonoState) {
  const MonoConfig config = config_of(NotePriority::Last, true);
  SlotFixture f(config);
  MonoVoiceSlot played = f.slot(config);
  // The twin starts with a different priority and legato setting, so finding the played config in
  // it proves that the config was copied too.
  MonoVoiceSlot twin = f.slot(config_of(NotePriority::HighestKey, false));
  played.set_sustain_pedal(true);
  ASSERT_TRUE(played.press_key(60, 0.0f, 0.8f));
  ASSERT_TRUE(played.press_key(64, 0.0f, 0.8f));
  render(played, 300);
  twin.checkpoint_copy(played);
  EXPECT_EQ(twin.current(), key(64));
  EXPECT_EQ(twin.current_key(), 64);
  EXPECT_TRUE(twin.sustain());
  EXPECT_EQ(twin.config(), config);
  ASSERT_EQ(twin.held_keys().size(), 2u);
  EXPECT_EQ(twin.held_keys().at(0), played.held_keys().at(0));
  EXPECT_EQ(twin.voice().note, 64.0f);
  std::vector<float> a(64), b(64), c(64), d(64);
  played.render(a, b);
  twin.render(c, d);
  // Exact equality is intended: the copy must continue from the same envelope position, sample for
  // sample.
  EXPECT_EQ(a, c);
}

TEST(MonoSlotRealTime, PlayingAllocatesNothing) {
  const MonoConfig config = config_of(NotePriority::Last, true, LegatoVelocity::KeepInitial,
                                      GlideApplication::Always, kLinear);
  SlotFixture f(config);
  MonoVoiceSlot slot = f.slot(config);
  // The buffers, like the slot, are made before the scope opens, because creating a vector
  // allocates.
  std::vector<float> left(256), right(256);
  // Declared last, the scope is destroyed first, so the buffers are freed after it has closed.
  // Everything below runs inside it, which is why slot.render is called directly on ready buffers
  // instead of through the render helper.
  veltrane::test::RealTimeScope real_time;
  slot.set_sustain_pedal(true);
  slot.press_key(60, 0.0f, 0.8f);
  slot.render(left, right);
  slot.press(start(3, 67), Expression{1.0f, 0.2f, 0.0f, 0.0f});
  slot.set_note_expression(3, Expression{0.5f, 0.0f, 0.0f, 0.0f});
  slot.set_channel_expression(3, Expression{0.5f, 0.0f, 0.0f, 0.0f});
  slot.release_key(note(3), HoldGroup{1});
  slot.render(left, right);
  slot.lift_hold(1);
  slot.release_key(key(60), std::nullopt);
  slot.set_sustain_pedal(false);
  // Changing the config during play is held to the same rule as the note events.
  slot.set_config(config_of(NotePriority::LowestKey, false));
  slot.select_voice({VoiceProbe::Newest{}});
  slot.all_notes_off();
  slot.all_sound_off();
  slot.render(left, right);
}

}  // namespace
}  // namespace veltrane::synth
