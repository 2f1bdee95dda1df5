#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/source/logging_source.hpp"

namespace veltrane::synth {
namespace {

using test::Call;
using test::id_off;
using test::id_on;
using test::Logged;
using test::LoggingSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Wrapped {
  explicit Wrapped(bool handles_pedal = false) {
    auto owned = std::make_unique<LoggingSource>(handles_pedal);
    inner = owned.get();
    adapter = new_sustain_adapter(std::move(owned));
  }
  // Starts identified notes without logging them.
  void sound(NoteId first, NoteId count) {
    for (NoteId id = first; id < first + count; ++id) inner->active[id] = true;
  }
  LoggingSource* inner;
  std::unique_ptr<SustainPedalAdapter> adapter;
};

TEST(SustainPedalAdapter, AKeyReleasedUnderThePedalEndsWhenItLifts) {
  Wrapped w;
  w.adapter->note_on(60, 0.0f, 0.8f);
  w.adapter->set_sustain_pedal(true);
  w.adapter->note_off(60);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::NoteOn, 60}, Logged{Call::Pedal, 1}));
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::NoteOn, 60}, Logged{Call::Pedal, 1},
                                        Logged{Call::NoteOff, 60}, Logged{Call::Pedal, 0}));
  EXPECT_FALSE(w.adapter->pedal_down());
}

TEST(SustainPedalAdapter, AKeyStruckAgainUnderThePedalKeepsSounding) {
  Wrapped w;
  w.adapter->set_sustain_pedal(true);
  w.adapter->note_off(60);
  w.adapter->note_on(60, 0.0f, 0.8f);
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::NoteOn, 60},
                                        Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, ANoteOnWithoutVelocityIsARelease) {
  // Velocity bytes of 0: below half a step, and not a number.
  for (const float velocity : {0.003f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(velocity);
    Wrapped w;
    w.adapter->note_on(61, 0.0f, velocity);
    EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::NoteOff, 61}));
    w.inner->log.clear();
    w.adapter->set_sustain_pedal(true);
    w.adapter->note_on(61, 0.0f, velocity);
    EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}));
    w.adapter->set_sustain_pedal(false);
    EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::NoteOff, 61},
                                          Logged{Call::Pedal, 0}));
  }
  // Byte 1 already starts a note.
  Wrapped w;
  w.adapter->note_on(61, 0.0f, 0.004f);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::NoteOn, 61}));
}

TEST(SustainPedalAdapter, RepeatedPedalStatesAreForwardedOnce) {
  Wrapped w;
  w.adapter->set_sustain_pedal(false);
  w.adapter->set_sustain_pedal(true);
  w.adapter->set_sustain_pedal(true);
  w.adapter->set_sustain_pedal(false);
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, KeysAbove127ActOn127) {
  Wrapped w;
  w.adapter->note_on(200, 0.0f, 0.5f);
  w.adapter->note_off(255);
  w.adapter->set_sustain_pedal(true);
  w.adapter->note_off(130);
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::NoteOn, 127}, Logged{Call::NoteOff, 127},
                                        Logged{Call::Pedal, 1}, Logged{Call::NoteOff, 127},
                                        Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, ASourceThatHandlesThePedalGetsEverythingAtOnce) {
  Wrapped w(/*handles_pedal=*/true);
  EXPECT_TRUE(w.adapter->handles_sustain_pedal());
  w.sound(5, 1);
  w.adapter->set_sustain_pedal(true);
  w.adapter->set_sustain_pedal(true);
  w.adapter->note_off(60);
  w.adapter->note_on(62, 0.0f, 0.0f);
  EXPECT_TRUE(w.adapter->identified_note(id_off(5)));
  EXPECT_FALSE(w.adapter->identified_note(id_off(9)));  // the source's own answer
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log,
              ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::Pedal, 1}, Logged{Call::NoteOff, 60},
                          Logged{Call::NoteOff, 62}, Logged{Call::IdOff, 5}, Logged{Call::IdOff, 9},
                          Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, PedalUpReleasesKeysInOrderThenIdentitiesInTableOrder) {
  Wrapped w;
  w.sound(40, 3);
  w.adapter->set_sustain_pedal(true);
  EXPECT_TRUE(w.adapter->identified_note(id_off(42)));
  w.adapter->note_off(70);
  EXPECT_TRUE(w.adapter->identified_note(id_off(40)));
  w.adapter->note_off(10);
  EXPECT_TRUE(w.adapter->identified_note(id_off(42)));  // already held
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}));
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::NoteOff, 10},
                                        Logged{Call::NoteOff, 70}, Logged{Call::IdOff, 42},
                                        Logged{Call::IdOff, 40}, Logged{Call::Pedal, 0}));
  EXPECT_FALSE(w.inner->is_note_id_active(40));
  EXPECT_TRUE(w.inner->is_note_id_active(41));
}

TEST(SustainPedalAdapter, UnknownOrEndedIdentitiesAreRefusedUnderThePedal) {
  Wrapped w;
  w.adapter->set_sustain_pedal(true);
  EXPECT_FALSE(w.adapter->identified_note(id_off(8)));
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, IdentifiedStarts) {
  Wrapped w;
  // With the pedal up a start goes straight through.
  EXPECT_TRUE(w.adapter->identified_note(id_on(3)));
  w.adapter->set_sustain_pedal(true);
  EXPECT_TRUE(w.adapter->identified_note(id_off(3)));
  // Struck again: the held end is dropped.
  EXPECT_TRUE(w.adapter->identified_note(id_on(3)));
  // A start of velocity byte 0 ends its note like an `Off`.
  w.sound(4, 1);
  EXPECT_TRUE(w.adapter->identified_note(id_on(4, 0.001f)));
  // A refused start keeps the held end.
  EXPECT_TRUE(w.adapter->identified_note(id_off(3)));
  w.inner->refuse_starts = true;
  EXPECT_FALSE(w.adapter->identified_note(id_on(3)));
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log,
              ElementsAre(Logged{Call::IdOn, 3}, Logged{Call::Pedal, 1}, Logged{Call::IdOn, 3},
                          Logged{Call::IdOn, 3}, Logged{Call::IdOff, 4}, Logged{Call::IdOff, 3},
                          Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, ChannelStartsFollowTheSameRules) {
  const auto on_channel = [](NoteId id, float velocity) {
    NoteStart start;
    start.id = id;
    start.velocity = velocity;
    return IdentifiedNoteEvent{IdentifiedNoteEvent::OnChannel{start, Expression{}}};
  };
  Wrapped w;
  w.sound(6, 1);
  // Without velocity it ends the note: at once with the pedal up, held under it.
  EXPECT_TRUE(w.adapter->identified_note(on_channel(6, 0.0f)));
  EXPECT_TRUE(w.adapter->identified_note(on_channel(9, 0.5f)));
  w.adapter->set_sustain_pedal(true);
  EXPECT_TRUE(w.adapter->identified_note(on_channel(9, 0.0f)));
  w.adapter->set_sustain_pedal(false);
  EXPECT_THAT(w.inner->log,
              ElementsAre(Logged{Call::IdOff, 6}, Logged{Call::IdOn, 9}, Logged{Call::Pedal, 1},
                          Logged{Call::IdOff, 9}, Logged{Call::Pedal, 0}));
}

TEST(SustainPedalAdapter, OtherIdentifiedEventsPassThrough) {
  Wrapped w;
  w.adapter->set_sustain_pedal(true);
  EXPECT_TRUE(w.adapter->identified_note({IdentifiedNoteEvent::KeyUp{3, HoldGroup{1}}}));
  EXPECT_TRUE(w.adapter->identified_note({IdentifiedNoteEvent::LiftHold{1}}));
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::IdOther, 0},
                                        Logged{Call::IdOther, 0}));
}

TEST(SustainPedalAdapter, AFullTableMakesRoomFromNotesThatEnded) {
  Wrapped w;
  w.sound(100, 65);
  w.adapter->set_sustain_pedal(true);
  for (NoteId id = 100; id < 164; ++id) ASSERT_TRUE(w.adapter->identified_note(id_off(id)));
  w.inner->active[103] = false;  // ended on its own
  EXPECT_TRUE(w.adapter->identified_note(id_off(164)));
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}));
  w.inner->log.clear();
  w.adapter->set_sustain_pedal(false);
  ASSERT_EQ(w.inner->log.size(), 65u);
  EXPECT_EQ(w.inner->log[3], (Logged{Call::IdOff, 164}));  // took the freed entry
  EXPECT_EQ(w.inner->log.back(), (Logged{Call::Pedal, 0}));
  EXPECT_TRUE(w.inner->is_idle());
}

TEST(SustainPedalAdapter, A65thHeldNoteEndsAtOnceRatherThanHang) {
  Wrapped w;
  w.sound(100, 65);
  w.adapter->set_sustain_pedal(true);
  for (NoteId id = 100; id < 164; ++id) ASSERT_TRUE(w.adapter->identified_note(id_off(id)));
  EXPECT_TRUE(w.adapter->identified_note(id_off(164)));
  EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{Call::IdOff, 164}));
  EXPECT_FALSE(w.inner->is_note_id_active(164));
  w.adapter->set_sustain_pedal(false);
  // Every note has ended once the pedal is up.
  EXPECT_TRUE(w.inner->is_idle());
  EXPECT_EQ(w.inner->log.size(), 2u + 64u + 1u);
}

TEST(SustainPedalAdapter, ResetsForgetThePedalAndWhatItHeld) {
  const struct {
    void (*reset)(InstrumentSource&);
    Call call;
  } cases[] = {
      {[](InstrumentSource& source) { source.all_notes_off(); }, Call::AllNotesOff},
      {[](InstrumentSource& source) { source.all_sound_off(); }, Call::AllSoundOff},
      {[](InstrumentSource& source) { source.reset_voices(); }, Call::Reset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    Wrapped w;
    w.sound(7, 1);
    w.adapter->set_sustain_pedal(true);
    w.adapter->note_off(60);
    EXPECT_TRUE(w.adapter->identified_note(id_off(7)));
    c.reset(*w.adapter);
    EXPECT_FALSE(w.adapter->pedal_down());
    w.adapter->set_sustain_pedal(false);  // already up: nothing
    w.adapter->set_sustain_pedal(true);
    w.adapter->set_sustain_pedal(false);
    EXPECT_THAT(w.inner->log, ElementsAre(Logged{Call::Pedal, 1}, Logged{c.call, 0},
                                          Logged{Call::Pedal, 1}, Logged{Call::Pedal, 0}));
  }
}

TEST(SustainPedalAdapter, EverythingElseIsForwarded) {
  Wrapped w;
  w.sound(1, 2);
  EXPECT_TRUE(w.adapter->supports_identified_notes());
  EXPECT_TRUE(w.adapter->is_note_id_active(2));
  EXPECT_EQ(w.adapter->active_voices(), 2u);
  EXPECT_FALSE(w.adapter->is_idle());
  std::array<float, 100> left{};
  std::array<float, 60> right{};
  w.adapter->render(left, right);
  EXPECT_EQ(w.inner->rendered_frames, 60u);
  w.adapter->render_with_workers(std::span<float>(left).first(10), right);
  EXPECT_EQ(w.inner->rendered_frames, 10u);
}

TEST(SustainPedalAdapter, NotesAndPedalAllocateNothing) {
  Wrapped w;
  w.sound(200, 70);
  {
    veltrane::test::RealTimeScope real_time;
    for (int round = 0; round < 3; ++round) {
      w.adapter->note_on(60, 0.0f, 0.7f);
      w.adapter->set_sustain_pedal(true);
      w.adapter->note_off(60);
      w.adapter->note_on(61, 0.0f, 0.0f);
      for (NoteId id = 200; id < 270; ++id) w.adapter->identified_note(id_off(id));
      w.adapter->identified_note(id_on(300));
      w.adapter->set_sustain_pedal(false);
      w.adapter->all_notes_off();
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
