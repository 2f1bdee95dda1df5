/*
 * Drives the held note table with host note events, pedal changes and channel expression, and
 * checks what reaches a recording sink. An accepted note takes a table entry and a fresh identity
 * counting up from 1, and the sink's events refer to notes by that identity and not by the host's
 * note id. Entries are reused while identities are not, until the table is cleared. The order of
 * calls matters throughout, because each test reads entry indexes and identities that follow from
 * the notes played before.
 */
#include "core/synth_host/runtime/held_notes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <variant>
#include <vector>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/host_block_fixture.hpp"
#include "tests/synth_host/note_sink_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using synth::IdentifiedNoteEvent;
using test::note_off;
using test::note_on;

using test::RecordingSink;

// A wrong event type is reported as a failure, and the static empty value keeps the returned
// reference valid so the test can go on. Otherwise the reference points into the recorded event,
// so it must not be used after the sink's list is cleared or grows.
template <class Event>
const Event& as(const IdentifiedNoteEvent& event) {
  EXPECT_TRUE(std::holds_alternative<Event>(event.event)) << event.event.index();
  static const Event kEmpty{};
  const Event* found = std::get_if<Event>(&event.event);
  return found != nullptr ? *found : kEmpty;
}

struct Fixture {
  std::unique_ptr<HeldNoteTable> table = std::make_unique<HeldNoteTable>();
  RecordingSink sink;

  HostStatus play(const HostNoteEvent& event) {
    veltrane::test::RealTimeScope real_time;
    return apply_note_event(*table, event, sink);
  }
  // An empty text stands for success, so a comparison with an expected message also fails when the
  // event was accepted.
  std::string_view failure(const HostNoteEvent& event) {
    const HostStatus status = play(event);
    return status ? std::string_view() : status.error().invalid_text();
  }
};

TEST(HeldNotes, DuplicateIdFailsUntilItsKeyGoesUpThenReusesTheEntry) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60, 0.5f, 7)));
  EXPECT_EQ(f.failure(note_on(0, 62, 0.5f, 7)), "duplicate held note id");
  ASSERT_TRUE(f.play(note_off(0, 60, 7)));
  ASSERT_TRUE(f.play(note_on(0, 62, 0.5f, 7)));
  // The released note gave up entry 0 and id 7 together, so the new note lands in the same entry,
  // but with identity 2.
  EXPECT_EQ(find_note_by_id(*f.table, 7), 0u);
  EXPECT_EQ(f.table->notes[0].note.identity, 2u);
  EXPECT_FALSE(f.table->notes[1].used);
  ASSERT_EQ(f.sink.sent.size(), 3u);
  EXPECT_EQ(as<IdentifiedNoteEvent::On>(f.sink.sent[0]).start.id, 1u);
  EXPECT_EQ(as<IdentifiedNoteEvent::Off>(f.sink.sent[1]).id, 1u);
  const auto& second = as<IdentifiedNoteEvent::On>(f.sink.sent[2]);
  EXPECT_EQ(second.start.id, 2u);
  EXPECT_EQ(second.start.pitch, 62);
}

// A velocity that rounds to byte 0 is a key up on every note path.
TEST(HeldNotes, VelocityByteZeroReleasesLikeANoteOff) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60, 1.0f)));
  // 0.003 x 127 = 0.38 rounds to 0 and releases the key, while 0.004 x 127 = 0.51 rounds to 1 and
  // starts a note. The started note keeps its float velocity unrounded.
  ASSERT_TRUE(f.play(note_on(0, 60, 0.003f)));
  ASSERT_TRUE(f.play(note_on(0, 64, 0.004f)));
  ASSERT_EQ(f.sink.sent.size(), 3u);
  EXPECT_EQ(as<IdentifiedNoteEvent::Off>(f.sink.sent[1]).id, 1u);
  const auto& on = as<IdentifiedNoteEvent::On>(f.sink.sent[2]);
  EXPECT_EQ(on.start.id, 2u);
  EXPECT_EQ(on.start.velocity, 0.004f);
  EXPECT_TRUE(f.table->notes[0].note.released);
}

TEST(HeldNotes, KeyUpWithoutIdReleasesTheOlderOfTwoEqualKeys) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60)));
  ASSERT_TRUE(f.play(note_on(0, 60)));
  ASSERT_TRUE(f.play(note_off(0, 60)));
  ASSERT_TRUE(f.play(note_off(0, 60)));
  ASSERT_TRUE(f.play(note_off(0, 60)));  // nothing left down: nothing sent
  // Two starts and two releases make four events. The third key up finds no key down and still
  // succeeds.
  ASSERT_EQ(f.sink.sent.size(), 4u);
  EXPECT_EQ(as<IdentifiedNoteEvent::Off>(f.sink.sent[2]).id, 1u);
  EXPECT_EQ(as<IdentifiedNoteEvent::Off>(f.sink.sent[3]).id, 2u);
}

TEST(HeldNotes, PedalHoldsKeysUpAndOneLiftReleasesThem) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60, 1.0f, -1, 3)));
  set_channel_sustain(*f.table, 3, true, f.sink);
  ASSERT_TRUE(f.play(note_off(0, 60, -1, 3)));
  EXPECT_TRUE(f.table->notes[0].note.held_by_pedal);
  set_channel_sustain(*f.table, 3, false, f.sink);
  set_channel_sustain(*f.table, 3, false, f.sink);  // already up
  // The three events are the start, the key up that names its hold group, and one lift for the
  // whole group. The second lift adds nothing because the pedal was already up.
  ASSERT_EQ(f.sink.sent.size(), 3u);
  const auto& up = as<IdentifiedNoteEvent::KeyUp>(f.sink.sent[1]);
  EXPECT_EQ(up.id, 1u);
  EXPECT_EQ(up.hold, std::optional<synth::HoldGroup>(3));
  EXPECT_EQ(as<IdentifiedNoteEvent::LiftHold>(f.sink.sent[2]).group, 3);
  EXPECT_FALSE(f.table->notes[0].note.held_by_pedal);
}

TEST(HeldNotes, FullTableRefusesUnlessAReleasedEntryCanBeReused) {
  Fixture f;
  // Eight channels of 128 keys fill the table with distinct ids. Note 300, for example, is key 44
  // on channel 2.
  for (int i = 0; i < 1024; ++i) {
    ASSERT_TRUE(f.play(note_on(0, static_cast<std::uint8_t>(i % 128), 1.0f, i,
                               static_cast<std::uint8_t>(i / 128))));
  }
  const HeldNoteTable before = *f.table;
  EXPECT_EQ(f.failure(note_on(0, 1, 1.0f, 5000)), "more than 1024 held host notes");
  // The trial call works on a copy and has to refuse with the same text as the real one.
  HeldNoteTable trial = *f.table;
  EXPECT_EQ(trial_note_event(trial, note_on(0, 1, 1.0f, 5000)).error().invalid_text(),
            "more than 1024 held host notes");
  EXPECT_EQ(f.table->next_identity, before.next_identity);

  // Release two under the pedal; the older one is reused first, and the
  // voice the pedal still held is ended before the new note starts.
  set_channel_sustain(*f.table, 0, true, f.sink);
  ASSERT_TRUE(f.play(note_off(0, 9, 9)));
  ASSERT_TRUE(f.play(note_off(0, 4, 4)));
  f.sink.sent.clear();
  // Older means started earlier, not released earlier: id 9 went up first, but id 4 has identity 5
  // against 10, so entry 4 is taken.
  ASSERT_TRUE(f.play(note_on(0, 100, 1.0f, 6000)));
  ASSERT_EQ(f.sink.sent.size(), 2u);
  EXPECT_EQ(as<IdentifiedNoteEvent::Off>(f.sink.sent[0]).id, 5u);  // note id 4
  // The first 1024 notes used identities 1 to 1024 and the refused one used none, so this note
  // gets 1025.
  EXPECT_EQ(as<IdentifiedNoteEvent::On>(f.sink.sent[1]).start.id, 1025u);
  EXPECT_EQ(find_note_by_id(*f.table, 6000), 4u);
}

TEST(HeldNotes, ExhaustedIdentityFailsWithNothingChanged) {
  Fixture f;
  // At the largest value there is no next identity to move on to, so the note is refused before an
  // entry is taken or an event is sent.
  f.table->next_identity = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(f.failure(note_on(0, 60)), "note identity exhausted");
  EXPECT_FALSE(f.table->notes[0].used);
  EXPECT_TRUE(f.sink.sent.empty());
}

TEST(HeldNotes, ChannelExpressionReachesEveryNoteOfItsChannelOnce) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60, 1.0f, -1, 2)));
  ASSERT_TRUE(f.play(note_on(0, 61, 1.0f, -1, 2)));
  ASSERT_TRUE(f.play(note_on(0, 62, 1.0f, -1, 5)));
  ASSERT_TRUE(f.play(note_off(0, 60, -1, 2)));
  f.sink.sent.clear();
  const synth::Expression bend{2.0f, 0.0f, 0.0f, 0.0f};
  set_channel_expression(*f.table, 2, bend, f.sink);
  set_channel_expression(*f.table, 2, bend, f.sink);  // unchanged
  ASSERT_EQ(f.sink.sent.size(), 2u);                  // the released note too, not channel 5
  EXPECT_EQ(as<IdentifiedNoteEvent::ChannelExpression>(f.sink.sent[0]).id, 1u);
  EXPECT_EQ(as<IdentifiedNoteEvent::ChannelExpression>(f.sink.sent[1]).id, 2u);
  // A NaN never equals what is stored, so it is sent every time.
  const synth::Expression nan{std::nanf(""), 0.0f, 0.0f, 0.0f};
  set_channel_expression(*f.table, 5, nan, f.sink);
  set_channel_expression(*f.table, 5, nan, f.sink);
  // Channel 5 has one note, so the two NaN calls add one event each to the two bend events already
  // recorded.
  EXPECT_EQ(f.sink.sent.size(), 4u);
  // A note started under a bent channel carries the channel's expression.
  f.sink.sent.clear();
  ASSERT_TRUE(f.play(note_on(0, 70, 1.0f, -1, 2)));
  EXPECT_EQ(as<IdentifiedNoteEvent::OnChannel>(f.sink.sent[0]).channel, bend);
}

TEST(HeldNotes, PressureAndExpressionsFindTheirNotes) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60, 1.0f, 11)));
  ASSERT_TRUE(f.play(note_on(0, 60, 1.0f, 12)));
  f.sink.sent.clear();
  // A given id must match even though key 60 is down twice. Only -1 falls back to the key and
  // reaches both notes.
  ASSERT_TRUE(f.play(HostNoteEvent{0, HostNoteKind::Pressure, 0, 60, 99, 0.5f, 0.0f}));
  EXPECT_TRUE(f.sink.sent.empty());  // no note carries id 99
  ASSERT_TRUE(f.play(HostNoteEvent{0, HostNoteKind::Pressure, 0, 60, -1, 0.25f, 0.0f}));
  EXPECT_EQ(f.sink.sent.size(), 2u);  // every note on the key
  ASSERT_TRUE(f.play(make_note_expression(0, 0, 60, 12, NoteExpressionKind::Timbre, 0.75f)));
  const auto& expression = as<IdentifiedNoteEvent::Expression>(f.sink.sent.back());
  EXPECT_EQ(expression.id, 2u);
  // An expression event carries the full set of values, so the pressure of 0.25 sent earlier is
  // still there beside the new timbre of 0.75.
  EXPECT_EQ(expression.value, (synth::Expression{0.0f, 0.25f, 0.0f, 0.75f}));
}

TEST(HeldNotes, ClearingRestartsIdentitiesAtOne) {
  Fixture f;
  ASSERT_TRUE(f.play(note_on(0, 60)));
  set_channel_sustain(*f.table, 0, true, f.sink);
  // Clearing drops the pedal state as well as the notes and the identity counter.
  held_notes_clear(*f.table);
  EXPECT_FALSE(f.table->sustain[0]);
  f.sink.sent.clear();
  ASSERT_TRUE(f.play(note_on(0, 60)));
  EXPECT_EQ(as<IdentifiedNoteEvent::On>(f.sink.sent[0]).start.id, 1u);
}

}  // namespace
}  // namespace veltrane::synth_host
