/*
 * Exercises the pool that assigns notes to a fixed set of voices, using fake voices that log their
 * starts and expose their gate. Most note handling is covered by a table: each scenario is a list
 * of steps that run() applies to a fresh pool, after which the order of started voices and the
 * final voice states are compared. The remaining tests look at the bookkeeping directly, at
 * expression, rendering, voice selection and checkpoint copies. The last two count allocations, so
 * their buffers must be set up before the counter starts.
 */
#include "core/synth/voice/voice_pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/voice/fake_voices.hpp"

namespace veltrane::synth {
namespace {

using test::FakeVoice;
using test::VoiceEvent;
using Pool = VoicePool<FakeVoice>;

// One step of a scenario; `expect` checks the boolean result of the
// identified-note handlers.
struct Op {
  enum class Kind { KeyOn, KeyOff, Sustain, VoiceReleases, IdOn, IdKeyUp, LiftHold, AllNotesOff };
  Kind kind = Kind::KeyOn;
  int value = 0;
  NoteId id = 0;
  float velocity = 1.0f;
  std::optional<HoldGroup> hold;
  std::optional<bool> expect;
};

// Leaves expect empty, so run() makes no check on the step itself and only the final state of the
// scenario counts.
Op simple(Op::Kind kind, int value) {
  Op op;
  op.kind = kind;
  op.value = value;
  return op;
}
Op key_on(int key) { return simple(Op::Kind::KeyOn, key); }
Op key_off(int key) { return simple(Op::Kind::KeyOff, key); }
Op sustain(bool down) { return simple(Op::Kind::Sustain, down ? 1 : 0); }
// The voice begins its release on its own, as an envelope would.
Op voice_releases(int voice) { return simple(Op::Kind::VoiceReleases, voice); }
Op id_on(NoteId id, int key, float velocity, bool expect) {
  return {Op::Kind::IdOn, key, id, velocity, std::nullopt, expect};
}
// The key and velocity given here are placeholders; a key up finds its voice by identity alone.
Op id_key_up(NoteId id, std::optional<HoldGroup> hold, bool expect) {
  return {Op::Kind::IdKeyUp, 0, id, 1.0f, hold, expect};
}
Op lift_hold(int group) { return simple(Op::Kind::LiftHold, group); }
Op all_notes_off() { return simple(Op::Kind::AllNotesOff, 0); }

template <class T>
std::vector<T> as_vector(std::span<const T> values) {
  return {values.begin(), values.end()};
}

// Voice states: G gated, R releasing, - idle.
std::string states(const Pool& pool) {
  std::string out;
  for (const FakeVoice& voice : pool.voices()) {
    out += !voice.sounding ? '-' : voice.gated ? 'G' : 'R';
  }
  return out;
}

// A restart of a voice that already sounds is logged as a start too, so the same index can appear
// twice: pressing key 60 twice on one voice yields 0, 0.
std::vector<std::size_t> started_voices(const std::vector<VoiceEvent>& log) {
  std::vector<std::size_t> out;
  for (const VoiceEvent& event : log) {
    if (event.kind == VoiceEvent::Kind::StartKey ||
        event.kind == VoiceEvent::Kind::StartIdentified) {
      out.push_back(event.voice);
    }
  }
  return out;
}

void run(Pool& pool, const Op& op, const std::string& name) {
  std::optional<bool> result;
  switch (op.kind) {
    case Op::Kind::KeyOn:
      pool.pool_note_on(static_cast<std::uint8_t>(op.value), 0.0f, 1.0f);
      break;
    case Op::Kind::KeyOff:
      pool.pool_note_off(static_cast<std::uint8_t>(op.value));
      break;
    case Op::Kind::Sustain:
      pool.set_sustain(op.value != 0);
      break;
    case Op::Kind::VoiceReleases:
      // Changes the fake directly, without telling the pool. Its hold record still says the key is
      // down, just as when an envelope ends by itself. The value must be a valid voice index.
      pool.voices()[static_cast<std::size_t>(op.value)].gated = false;
      break;
    case Op::Kind::IdOn: {
      NoteStart start;
      start.id = op.id;
      start.pitch = static_cast<std::uint8_t>(op.value);
      start.velocity = op.velocity;
      result = pool.on_start(IdentifiedNoteEvent::On{start});
      break;
    }
    case Op::Kind::IdKeyUp:
      result = pool.pool_key_up(op.id, op.hold);
      break;
    case Op::Kind::LiftHold:
      pool.lift_hold(static_cast<HoldGroup>(op.value));
      break;
    case Op::Kind::AllNotesOff:
      pool.release_all_voices();
      break;
  }
  // When a result is expected but the handler gave none, the comparison fails, so a misplaced
  // expect shows up as a test failure instead of passing unnoticed.
  if (op.expect) {
    EXPECT_EQ(result, op.expect) << name;
  }
}

struct PoolCase {
  std::string name;
  std::size_t voices;
  bool new_voice_per_note;
  std::vector<Op> ops;
  std::vector<std::size_t> starts;
  std::string states;
};

// Keys 40 to 55 fill a pool of 16, one voice each in index order. The extra steps then run with
// the pool full, and key 56 has to take a voice that is in use.
std::vector<Op> seventeen_keys(std::vector<Op> before_last) {
  std::vector<Op> ops;
  for (int key = 40; key < 56; ++key) ops.push_back(key_on(key));
  ops.insert(ops.end(), before_last.begin(), before_last.end());
  ops.push_back(key_on(56));
  return ops;
}

// The expected starts for seventeen_keys: voices 0 to 15 in order, then the voice that key 56
// takes.
std::vector<std::size_t> first_sixteen_then(std::size_t last) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < 16; ++i) starts.push_back(i);
  starts.push_back(last);
  return starts;
}

// A full pool gives up a releasing voice before a gated one, and among equals the one started
// first. With voices 9 and 5 releasing, 9 let go first, yet 5 is taken because it started earlier
// (stamp 6 against 10). It becomes gated again, and only voice 9 is left showing R. If none is
// releasing, the first-started voice 0 goes.
TEST(VoicePool, EdgeCases) {
  // A released key stays gated while either the pedal or its hold group keeps it, so lifting one
  // is not enough if the other still applies. Pressing a key again under the pedal marks it as
  // held by the finger, and the pedal lift then leaves it alone. An On with velocity 0.001 counts
  // as a release, since 0.001 times 127 is 0.127 and rounds to 0; it succeeds only if the identity
  // sounds. Notes with an identity and notes by key never release or restart each other.
  const PoolCase cases[] = {
      {"seventeenth key takes the first-started voice", 16, false, seventeen_keys({}),
       first_sixteen_then(0), std::string(16, 'G')},
      {"seventeenth key takes the oldest releasing voice", 16, false,
       seventeen_keys({voice_releases(9), voice_releases(5)}), first_sixteen_then(5),
       "GGGGGGGGGRGGGGGG"},
      {"repeated key restarts its voice; one note-off ends it",
       4,
       false,
       {key_on(60), key_on(60), key_off(60)},
       {0, 0},
       "R---"},
      {"repeated key with a voice per note; note-off ends the newest",
       4,
       true,
       {key_on(60), key_on(60), key_off(60)},
       {0, 1},
       "GR--"},
      {"second note-off ends the older voice too",
       4,
       true,
       {key_on(60), key_on(60), key_off(60), key_off(60)},
       {0, 1},
       "RR--"},
      {"pedal keeps a released key until lifted",
       4,
       false,
       {sustain(true), key_on(60), key_off(60)},
       {0},
       "G---"},
      {"lifting the pedal releases it",
       4,
       false,
       {sustain(true), key_on(60), key_off(60), sustain(false)},
       {0},
       "R---"},
      {"re-pressed under the pedal, the key outlasts the lift",
       4,
       false,
       {sustain(true), key_on(60), key_off(60), key_on(60), sustain(false)},
       {0, 0},
       "G---"},
      {"all notes off under the pedal releases at once",
       4,
       false,
       {sustain(true), key_on(60), key_on(62), key_off(60), all_notes_off()},
       {0, 1},
       "RR--"},
      {"hold group keeps the note until lifted",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_key_up(7, HoldGroup{3}, true)},
       {0},
       "G---"},
      {"lifting the hold group releases",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_key_up(7, HoldGroup{3}, true), lift_hold(3)},
       {0},
       "R---"},
      {"lifting another group keeps it",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_key_up(7, HoldGroup{3}, true), lift_hold(4)},
       {0},
       "G---"},
      {"a hold lifted under the pedal waits for the pedal",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_key_up(7, HoldGroup{3}, true), sustain(true), lift_hold(3)},
       {0},
       "G---"},
      {"then the pedal releases it",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_key_up(7, HoldGroup{3}, true), sustain(true), lift_hold(3),
        sustain(false)},
       {0},
       "R---"},
      {"velocity-0 On for an unknown identity does nothing",
       4,
       false,
       {id_on(7, 60, 0.0f, false)},
       {},
       "----"},
      {"velocity-0 On for a sounding identity releases it",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_on(7, 60, 0.001f, true)},
       {0},
       "R---"},
      {"a sounding identity is refused and untouched",
       4,
       false,
       {id_on(7, 60, 1.0f, true), id_on(7, 62, 1.0f, false)},
       {0},
       "G---"},
      {"identified notes never share a voice of the same key",
       4,
       false,
       {key_on(60), id_on(7, 60, 1.0f, true), id_on(8, 60, 1.0f, true)},
       {0, 1, 2},
       "GGG-"},
      {"key note-off leaves identified notes of the key alone",
       4,
       false,
       {id_on(7, 60, 1.0f, true), key_off(60)},
       {0},
       "G---"},
      {"key up of an unknown identity is refused",
       4,
       false,
       {id_key_up(9, std::nullopt, false)},
       {},
       "----"},
      {"key up of a releasing note is found and changes nothing",
       4,
       false,
       {id_on(7, 60, 1.0f, true), voice_releases(0), id_key_up(7, std::nullopt, true)},
       {0},
       "R---"},
      {"a pool without voices drops every note",
       0,
       false,
       {key_on(60), id_on(7, 60, 1.0f, false)},
       {},
       ""},
  };
  for (const PoolCase& c : cases) {
    // The log comes before the pool because the voices write to it for as long as they live.
    std::vector<VoiceEvent> log;
    log.reserve(64);
    Pool pool(test::fake_voices(c.voices, log), c.new_voice_per_note);
    for (const Op& op : c.ops) run(pool, op, c.name);
    // Start order and final state are both needed: the states alone cannot show whether a repeated
    // key restarted its voice or was ignored.
    EXPECT_EQ(started_voices(log), c.starts) << c.name;
    EXPECT_EQ(states(pool), c.states) << c.name;
  }
}

// Each start raises the serial by one and stamps the chosen voice with it, so stamps give the
// order of starts and 0 marks a voice the pool never started. Pitch 200 is stored as 127. The
// expression is normalised before the voice sees it: 500 becomes 120, 2 becomes 1 and NaN becomes
// 0.
TEST(VoicePool, StartsStampBookkeepingAndNormaliseExpression) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(3, log), false);
  pool.pool_note_on(60, 0.0f, 0.5f);
  NoteStart start;
  start.id = 42;
  start.pitch = 200;
  start.velocity = 1.0f;
  start.expression = {500.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
  ASSERT_TRUE(pool.start_identified_voice(start));

  EXPECT_EQ(pool.serial(), 2u);
  EXPECT_THAT(as_vector(pool.stamps()), ::testing::ElementsAre(1u, 2u, 0u));
  EXPECT_THAT(as_vector(pool.keys()), ::testing::ElementsAre(60, 127, 0));
  EXPECT_THAT(as_vector(pool.identities()),
              ::testing::ElementsAre(std::nullopt, NoteId{42}, std::nullopt));
  EXPECT_EQ(pool.holds()[1], (HoldRecord{true, false, 0}));
  EXPECT_EQ(pool.voices()[1].started.expression, (Expression{120.0f, 1.0f, 0.0f, 0.5f}));
  EXPECT_TRUE(pool.key_is_sounding(60));
  EXPECT_FALSE(pool.key_is_sounding(127));  // only voices without identity count
  EXPECT_TRUE(pool.identified_note_is_sounding(42));

  // Resets only the pool's own records. The voices keep sounding, so a caller that wants silence
  // has to stop them as well.
  pool.reset_bookkeeping();
  EXPECT_EQ(pool.serial(), 0u);
  EXPECT_THAT(as_vector(pool.stamps()), ::testing::Each(0u));
  EXPECT_THAT(as_vector(pool.identities()), ::testing::Each(std::nullopt));
  EXPECT_EQ(pool.active_voice_count(), 2u);  // the voices themselves are untouched
}

TEST(VoicePool, ChannelAndNoteExpressionReachTheVoiceNormalised) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(2, log), false);
  NoteStart start;
  start.id = 5;
  start.pitch = 60;
  start.velocity = 1.0f;
  // At a start the channel values are applied at once, which channel_snapped records. Later
  // changes through apply_channel_expression arrive without the snap, so the voice can glide to
  // them.
  ASSERT_TRUE(pool.on_start_with_channel({start, Expression{-200.0f, 0.5f, 0.0f, 0.0f}}));
  EXPECT_EQ(pool.voices()[0].channel, (ExpressionValues{-120.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_TRUE(pool.voices()[0].channel_snapped);

  EXPECT_TRUE(pool.apply_channel_expression(5, Expression{1.0f, 3.0f, 0.0f, 0.0f}));
  EXPECT_EQ(pool.voices()[0].channel, (ExpressionValues{1.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(pool.voices()[0].channel_snapped);

  EXPECT_TRUE(pool.set_note_expression(5, Expression{0.0f, 0.0f, -1.0f, 0.25f}));
  EXPECT_EQ(pool.voices()[0].targets, (ExpressionValues{0.0f, 0.0f, 0.0f, 0.25f}));
  EXPECT_FALSE(pool.set_note_expression(6, Expression{}));

  // An idle voice keeps its identity but is never matched.
  pool.voices()[0].sounding = false;
  EXPECT_FALSE(pool.apply_channel_expression(5, Expression{}));
  EXPECT_FALSE(pool.identified_note_is_sounding(5));
}

// Unlike a note-off, which ends only the newest voice of a key, this call ends both voices of key
// 60. It still respects the pedal: the two voices of key 62 stay gated until the pedal is lifted.
TEST(VoicePool, ReleaseKeyEndsEveryPressedVoiceOfTheKey) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(4, log), true);
  pool.pool_note_on(60, 0.0f, 1.0f);
  pool.pool_note_on(60, 0.0f, 1.0f);
  pool.pool_note_on(62, 0.0f, 1.0f);
  pool.pool_release_key(60);
  EXPECT_EQ(states(pool), "RRG-");
  pool.set_sustain(true);
  pool.pool_note_on(62, 0.0f, 1.0f);
  pool.pool_release_key(62);
  EXPECT_EQ(states(pool), "RRGG");  // the pedal keeps both
  pool.set_sustain(false);
  EXPECT_EQ(states(pool), "RRRR");
}

TEST(VoicePool, StopAllSilencesAndForgetsHolds) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(3, log), false);
  pool.set_sustain(true);
  pool.pool_note_on(60, 0.0f, 1.0f);
  pool.pool_note_on(61, 0.0f, 1.0f);
  // One voice is gated and one is releasing, so the test shows that stopping silences both. The
  // pedal state is cleared too; otherwise the next key released would still be held.
  pool.voices()[1].gated = false;
  pool.stop_all_voices();
  EXPECT_EQ(states(pool), "---");
  EXPECT_FALSE(pool.sustain());
  EXPECT_THAT(as_vector(pool.holds()), ::testing::Each(HoldRecord{}));
}

TEST(VoicePool, RendersOnlySoundingVoicesIntoTheShorterLength) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(3, log), false);
  pool.pool_note_on(60, 0.0f, 1.0f);
  pool.pool_note_on(61, 0.0f, 1.0f);
  pool.voices()[0].gated = false;  // releasing voices still render
  // The buffers differ in length and the left one is not empty at the start. Two voices add 1 each
  // to the left, giving 0.5 + 2 = 2.5, and only in the first three samples; the fourth keeps its
  // 0.5. On the right they add 2 each, giving 4.
  std::vector<float> left(4, 0.5f), right(3, 0.0f);
  pool.render_voices(left, right);
  EXPECT_THAT(left, ::testing::ElementsAre(2.5f, 2.5f, 2.5f, 0.5f));
  EXPECT_THAT(right, ::testing::ElementsAre(4.0f, 4.0f, 4.0f));
  EXPECT_EQ(pool.voices()[2].renders, 0);
  EXPECT_EQ(pool.active_voice_count(), 2u);
}

TEST(VoicePool, SelectVoiceByProbe) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(3, log), false);
  EXPECT_FALSE(pool.select_voice({VoiceProbe::Newest{}}));

  pool.pool_note_on(60, 0.0f, 1.0f);
  NoteStart start;
  start.id = 9;
  start.pitch = 64;
  start.velocity = 1.0f;
  pool.start_identified_voice(start);
  // The newest voice is now releasing but must still be selected, because the choice goes by stamp
  // among sounding voices, gated or not. The last field of the identity then reads true.
  pool.voices()[1].gated = false;

  const auto newest = pool.select_voice({VoiceProbe::Newest{}});
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->identity, (VoiceIdentity{1, 64, NoteId{9}, true}));
  // The result points into the pool's own storage and is not a copy of the voice.
  EXPECT_EQ(newest->voice, &pool.voices()[1]);

  const auto slot = pool.select_voice({VoiceProbe::Slot{0}});
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->identity, (VoiceIdentity{0, 60, std::nullopt, false}));
  EXPECT_FALSE(pool.select_voice({VoiceProbe::Slot{2}}));    // idle
  EXPECT_FALSE(pool.select_voice({VoiceProbe::Slot{200}}));  // beyond the pool
  const auto identified = pool.select_voice({VoiceProbe::Identified{9}});
  ASSERT_TRUE(identified);
  EXPECT_EQ(identified->identity.slot, 1);
  EXPECT_FALSE(pool.select_voice({VoiceProbe::Identified{10}}));
}

// With equal stamps the later index wins, so the result is fixed even for voices that were made to
// sound outside the pool.
TEST(VoicePool, NewestTieGoesToTheLaterIndex) {
  std::vector<VoiceEvent> log;
  Pool pool(test::fake_voices(3, log), false);
  // Sounding voices that the pool never started all carry stamp 0.
  pool.voices()[0].sounding = pool.voices()[2].sounding = true;
  EXPECT_EQ(pool.select_voice({VoiceProbe::Newest{}})->identity.slot, 2);
}

// The source has a key released under the pedal, so its voice is gated while its hold record shows
// no finger on it. Both facts must survive the copy, or a later pedal lift would not release the
// note. The voice-per-note setting is copied as well, replacing the target's own.
TEST(VoicePool, CheckpointCopyTakesBookkeepingAndRefusesOtherShapes) {
  std::vector<VoiceEvent> log;
  Pool from(test::fake_voices(2, log), true);
  from.set_sustain(true);
  from.pool_note_on(60, 0.0f, 1.0f);
  from.pool_note_off(60);
  Pool into(test::fake_voices(2, log), false);
  into.checkpoint_copy(from);
  EXPECT_EQ(states(into), "G-");
  EXPECT_EQ(into.serial(), 1u);
  EXPECT_TRUE(into.sustain());
  EXPECT_TRUE(into.new_voice_per_note());
  EXPECT_EQ(into.holds()[0], (HoldRecord{false, false, 0}));

  Pool wider(test::fake_voices(3, log), false);
  EXPECT_THAT([&] { wider.checkpoint_copy(from); },
              veltrane::test::ThrowsInternalError("checkpoint voice counts must match"));
  // The voice counts match here, so this reaches the second check, in which each target voice must
  // admit its counterpart.
  into.voices()[1].admits_checkpoint = false;
  EXPECT_THAT([&] { into.checkpoint_copy(from); },
              veltrane::test::ThrowsInternalError("all voices admitted before copying any state"));
}

// The refusing voice is the last one on purpose: a copy that checked and copied voice by voice
// would already have changed the first two before it threw. Serial 0 shows that the bookkeeping
// was left alone too.
TEST(VoicePool, ACheckpointAdmitsEveryVoiceBeforeCopyingAny) {
  std::vector<VoiceEvent> log;
  Pool from(test::fake_voices(3, log), false);
  from.pool_note_on(60, 0.0f, 1.0f);
  from.pool_note_on(62, 0.0f, 1.0f);
  from.pool_note_on(64, 0.0f, 1.0f);
  Pool into(test::fake_voices(3, log), false);
  // Only the last voice refuses: nothing of the first two may change.
  into.voices()[2].admits_checkpoint = false;
  EXPECT_FALSE(into.checkpoint_compatible(from));
  EXPECT_THAT([&] { into.checkpoint_copy(from); },
              veltrane::test::ThrowsInternalError("all voices admitted before copying any state"));
  EXPECT_EQ(states(into), "---");
  EXPECT_EQ(into.serial(), 0u);
}

// The voice-per-note setting may differ, since a copy overwrites it. The count must match in both
// directions, and two empty pools are compatible because no voice can refuse.
TEST(VoicePool, CheckpointCompatibilityNeedsTheSameVoiceCountAndAdmittedVoices) {
  std::vector<VoiceEvent> log;
  const Pool four(test::fake_voices(4, log), false);
  const Pool other_four(test::fake_voices(4, log), true);
  const Pool eight(test::fake_voices(8, log), false);
  const Pool empty(test::fake_voices(0, log), false);
  EXPECT_TRUE(four.checkpoint_compatible(other_four));
  EXPECT_FALSE(four.checkpoint_compatible(eight));
  EXPECT_FALSE(eight.checkpoint_compatible(four));
  EXPECT_TRUE(empty.checkpoint_compatible(empty));
}

// The plan must equal the real cost exactly, in bytes and in number of allocations. Beside the
// voice object each voice needs 1 + 16 + 8 + 3 = 28 bytes, so 16 voices add 448 bytes. A pool
// without voices needs no allocation. At 2^62 voices the total no longer fits in 64 bits, and the
// plan reports an error instead of a wrapped size.
TEST(VoicePool, StoragePlanMatchesWhatConstructionAllocates) {
  EXPECT_EQ(voice_pool_storage<FakeVoice>(0), (storage::StorageSize{0, 0}));
  const std::uint64_t per_voice = sizeof(FakeVoice) + 1 + 16 + 8 + 3;
  // Has to be an assertion that ends the test, because the byte count is read from this same
  // result further down.
  ASSERT_EQ(voice_pool_storage<FakeVoice>(16), (storage::StorageSize{16 * per_voice, 5}));
  EXPECT_EQ(voice_pool_storage<FakeVoice>(std::uint64_t{1} << 62).error(),
            storage::StorageLayoutError::CapacityOverflow);

  std::vector<VoiceEvent> log;
  veltrane::test::AllocationCounter counter;
  {
    Pool pool(test::fake_voices(16, log), false);
    EXPECT_EQ(counter.allocations(), 5u);
    EXPECT_EQ(counter.bytes_allocated(), voice_pool_storage<FakeVoice>(16)->bytes);
  }
}

// Each round sends 40 keys and 19 identified notes to 16 voices, so taking voices in use is
// covered along with pedal, hold groups, rendering and selection. The pedal is down in rounds 0
// and 2 only, which exercises both release paths.
TEST(VoicePool, NoteTrafficAllocatesNothing) {
  std::vector<VoiceEvent> log;
  // Reserved before the counter exists; growth of the log while the voices write to it would
  // otherwise be counted against the pool.
  log.reserve(4096);
  Pool pool(test::fake_voices(16, log), false);
  std::vector<float> left(64), right(64);
  veltrane::test::AllocationCounter counter;
  for (int round = 0; round < 4; ++round) {
    pool.set_sustain(round % 2 == 0);
    for (int key = 30; key < 70; ++key) pool.pool_note_on(static_cast<std::uint8_t>(key), 0, 1);
    NoteStart start;
    start.pitch = 60;
    start.velocity = 1.0f;
    for (NoteId id = 1; id < 20; ++id) {
      start.id = id;
      pool.on_start_with_channel({start, Expression{}});
      pool.pool_key_up(id, HoldGroup{1});
    }
    pool.lift_hold(1);
    for (int key = 30; key < 70; ++key) pool.pool_note_off(static_cast<std::uint8_t>(key));
    pool.render_voices(left, right);
    (void)pool.select_voice({VoiceProbe::Newest{}});
    pool.release_all_voices();
  }
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::synth
