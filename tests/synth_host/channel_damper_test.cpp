/*
 * Drives channel controls, sustain pedals and notes through the functions that apply them and
 * checks what reaches the sink, what the value record holds and what the note table remembers. The
 * Channels struct keeps the session's controls and pedals next to the held-note table, which has
 * its own copy of the expression and pedal state. That copy follows when a value is applied, or
 * when the table is reset from the session.
 */
#include "core/synth_host/runtime/channel_damper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/host_block_fixture.hpp"
#include "tests/synth_host/note_sink_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using synth::IdentifiedNoteEvent;

struct Channels {
  ChannelControls controls = channel_controls_default();
  Damper damper;
  std::unique_ptr<HeldNoteTable> notes = std::make_unique<HeldNoteTable>();
  ControlValueRecord record;
  test::RecordingSink sink;

  // The members are already built when the body runs, so the note table starts out in step with
  // the default controls and pedals.
  Channels() { held_notes_reset(*notes, controls, damper); }

  HostStatus control(ChannelControlKind kind, std::uint8_t channel, double v) {
    veltrane::test::RealTimeScope real_time;
    return apply_channel_control(controls, *notes, record, kind, channel, v, sink);
  }
  HostStatus pedal(std::uint8_t channel, double v) {
    veltrane::test::RealTimeScope real_time;
    return apply_sustain_value(damper, *notes, record, channel, v, sink);
  }
  // ASSERT_TRUE needs a void function, and a failure here leaves only this helper, not the calling
  // test.
  void key(const HostNoteEvent& event) { ASSERT_TRUE(apply_note_event(*notes, event, sink)); }
};

TEST(ChannelDamper, SwitchIsDownFromOneHalf) {
  EXPECT_TRUE(sustain_switch(0.5).down);
  EXPECT_EQ(sustain_switch(0.5).plain, 1.0);
  EXPECT_FALSE(sustain_switch(0.4999).down);
  EXPECT_EQ(sustain_switch(0.4999).plain, 0.0);
  EXPECT_EQ(sustain_slot_channel(1104), std::optional<std::uint8_t>(0));
  EXPECT_EQ(sustain_slot_channel(1119), std::optional<std::uint8_t>(15));
  EXPECT_FALSE(sustain_slot_channel(1103));
  EXPECT_FALSE(sustain_slot_channel(1120));
  EXPECT_TRUE(is_sustain_parameter_id(0x1100F));
  EXPECT_FALSE(is_sustain_parameter_id(0x11010));
}

TEST(ChannelDamper, ControlRecordsHoldBinary32PlainValues) {
  // Plain values pass through binary32 and back, while the record keeps the normalized value as
  // given. A bend of 0.3 is about -0.4 on the plain scale from -1 to 1, and a range of 0.7 is
  // about 84 semitones.
  const auto f32 = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  const struct {
    ChannelControlKind kind;
    double normalized;
    double plain;
  } cases[] = {
      {ChannelControlKind::PitchBend, 0.3, f32(2.0 * 0.3 - 1.0)},
      {ChannelControlKind::ChannelPressure, 0.1, f32(0.1)},
      {ChannelControlKind::BendRange, 0.7, f32(120.0 * 0.7)},
  };
  for (const auto& c : cases) {
    Channels channels;
    ASSERT_TRUE(channels.control(c.kind, 3, c.normalized));
    EXPECT_EQ(channels.record, (ControlValueRecord{c.plain, c.normalized, true}))
        << static_cast<int>(c.kind);
    EXPECT_EQ(channel_control_plain(c.kind, c.normalized), c.plain);
  }
}

TEST(ChannelDamper, BadSustainValuesKeepTheOldOne) {
  Channels c;
  ASSERT_TRUE(c.pedal(2, 0.75));
  // A refused value must leave the damper, the record and the note table's pedal flag as the 0.75
  // left them.
  for (double bad : {-0.1, 1.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const HostStatus status = c.pedal(2, bad);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().invalid_text(), "invalid normalized sustain state");
    EXPECT_EQ(damper_value(c.damper, 2), 0.75);
  }
  EXPECT_EQ(c.record, (ControlValueRecord{1.0, 0.75, true}));
  EXPECT_TRUE(c.notes->sustain[2]);
}

// Key up under the pedal keeps the voice; the lift releases it. A key still
// down when the pedal lifts is released by its own key up.
TEST(ChannelDamper, PedalDefersReleasesUntilItLifts) {
  Channels c;
  ASSERT_TRUE(c.pedal(0, 1.0));
  c.key(test::note_on(0, 60));
  c.key(test::note_off(0, 60));
  ASSERT_TRUE(c.pedal(0, 0.9));  // same side: nothing
  ASSERT_TRUE(c.pedal(0, 0.2));
  // The three are the note on, the key up and the lift. Neither pressing the pedal nor moving it
  // from 1.0 to 0.9 sends anything.
  ASSERT_EQ(c.sink.sent.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<IdentifiedNoteEvent::KeyUp>(c.sink.sent[1].event));
  EXPECT_TRUE(std::holds_alternative<IdentifiedNoteEvent::LiftHold>(c.sink.sent[2].event));
  EXPECT_EQ(c.record, (ControlValueRecord{0.0, 0.2, true}));

  c.sink.sent.clear();
  ASSERT_TRUE(c.pedal(0, 0.5));
  c.key(test::note_on(0, 62));
  ASSERT_TRUE(c.pedal(0, 0.0));
  c.key(test::note_off(0, 62));
  // The lift is sent although key 62 is still down, and with the pedal up its release is a plain
  // Off instead of a KeyUp.
  ASSERT_EQ(c.sink.sent.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<IdentifiedNoteEvent::LiftHold>(c.sink.sent[1].event));
  EXPECT_TRUE(std::holds_alternative<IdentifiedNoteEvent::Off>(c.sink.sent[2].event));
}

TEST(ChannelDamper, BendFollowsItsRangeAndOnlyChangesAreSent) {
  struct Case {
    double bend, range;
    float semitones;
  };
  // In the last row, 0.75 is half of the upward travel and 0.1 is a range of 12 semitones, which
  // makes 6.
  const Case cases[] = {
      {1.0, 1.0 / 60.0, 2.0f},
      {0.0, 1.0, -120.0f},
      {0.5, 1.0, 0.0f},
      {0.75, 0.1, 6.0f},
  };
  for (const Case& k : cases) {
    ChannelControls controls = channel_controls_default();
    ASSERT_TRUE(channel_control_set_normalized(controls, ChannelControlKind::PitchBend, 4, k.bend));
    ASSERT_TRUE(
        channel_control_set_normalized(controls, ChannelControlKind::BendRange, 4, k.range));
    EXPECT_FLOAT_EQ(channel_expression(controls, 4).pitch_bend_semitones, k.semitones);
  }

  Channels c;
  c.key(test::note_on(0, 60, 1.0f, -1, 4));
  // Dropping the note on lets the counts below cover control changes alone.
  c.sink.sent.clear();
  // The range becomes 60 semitones, but a centred bend times any range is 0, so only the record
  // changes. The full bend that follows sends the 60.
  ASSERT_TRUE(c.control(ChannelControlKind::BendRange, 4, 0.5));  // bend centred: no change
  EXPECT_TRUE(c.sink.sent.empty());
  EXPECT_EQ(c.record, (ControlValueRecord{60.0, 0.5, true}));
  ASSERT_TRUE(c.control(ChannelControlKind::PitchBend, 4, 1.0));
  ASSERT_EQ(c.sink.sent.size(), 1u);
  EXPECT_EQ(std::get<IdentifiedNoteEvent::ChannelExpression>(c.sink.sent[0].event)
                .value.pitch_bend_semitones,
            60.0f);
  EXPECT_EQ(c.record, (ControlValueRecord{1.0, 1.0, true}));
  EXPECT_FALSE(c.control(ChannelControlKind::Timbre, 4, 2.0));
}

TEST(ChannelDamper, ResetTakesExpressionAndPedalsFromTheSession) {
  Channels c;
  // Both values are written straight into the session state, so the note table learns of them only
  // through the reset.
  ASSERT_TRUE(channel_control_set_normalized(c.controls, ChannelControlKind::PitchBend, 1, 1.0));
  c.damper.values[1] = 0.5;
  held_notes_reset(*c.notes, c.controls, c.damper);
  EXPECT_TRUE(c.notes->sustain[1]);
  EXPECT_FALSE(c.notes->sustain[0]);
  EXPECT_FLOAT_EQ(c.notes->channel_expression[1].pitch_bend_semitones, 2.0f);
  // The argument counts from the first channel control, five to a channel: 0 is the bend of
  // channel 0 and 9 is the bend range of channel 1.
  EXPECT_EQ(channel_control_default(0), 0.5);
  EXPECT_EQ(channel_control_default(9), 1.0 / 60.0);
  EXPECT_EQ(channel_control_default(7), 0.0);
}

// The engine's voices from before a reset fade out with their identities, so
// a reset must not hand one of them to a new note.
TEST(ChannelDamper, ResetHandsOutNoIdentityTwice) {
  Channels c;
  c.key(test::note_on(0, 60));
  c.key(test::note_on(0, 64));
  held_notes_reset(*c.notes, c.controls, c.damper);
  for (const auto& slot : c.notes->notes) EXPECT_FALSE(slot.used);
  c.sink.sent.clear();
  c.key(test::note_on(0, 60));
  ASSERT_EQ(c.sink.sent.size(), 1u);
  // The two earlier notes used up the first two ids, so the new note gets 3 even though the reset
  // has emptied the table.
  EXPECT_EQ(std::get<IdentifiedNoteEvent::On>(c.sink.sent[0].event).start.id, 3u);
}

}  // namespace
}  // namespace veltrane::synth_host
