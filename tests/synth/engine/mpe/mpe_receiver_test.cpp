/*
 * Drives an MpeReceiver mostly with scripts of raw MIDI bytes and compares what it sends to its
 * note context, in order, with an expected log. run() decodes each step and passes it on, and
 * ScriptedContext takes the engine's place: it writes one line per delivery and decides which
 * notes are refused or have ended. Receiver and context keep their state from step to step and
 * across several runs in a test, so the order of the steps matters. Other tests read the counts
 * through telemetry() or pass in values that no MIDI bytes could encode.
 */
#include "core/synth/engine/mpe/mpe_receiver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/base/overloaded.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

// Identities by their note counter, so logs read "#1", "#2".
std::string note_name(NoteId id) { return "#" + std::to_string(id & ((NoteId{1} << 56) - 1)); }

// Shows the bend to one decimal and the pressure scaled back to 0..127. Other expression fields do
// not appear, so a mod wheel change on a manager logs the same text as the delivery before it.
std::string expression_text(const Expression& e) {
  char text[64];
  std::snprintf(text, sizeof text, "b%.1f p%ld", static_cast<double>(e.pitch_bend_semitones),
                std::lround(e.pressure * 127.0f));
  return text;
}

// Three tracks; logs every delivery. Refuses the note counters in `refuse`
// and reports those in `ended` as no longer sounding.
struct ScriptedContext final : MpeNoteContext {
  std::vector<std::string> log;
  std::set<std::uint64_t> refuse;
  std::set<std::uint64_t> ended;

  bool deliver_identified(std::uint8_t track, const IdentifiedNoteEvent& event) override {
    const std::string t = std::to_string(track);
    return std::visit(
        base::Overloaded{
            [&](const IdentifiedNoteEvent::On& on) {
              const bool refused = refuse.count(on.start.id & 0xFFFFFFFF) != 0;
              // A refused note is logged too, because it uses up a counter: after a refused #2 the
              // next note is #3. The false returned below is what tells the receiver that the note
              // did not start.
              log.push_back((refused ? "refused " : "on ") + t + " " + note_name(on.start.id) +
                            " k" + std::to_string(on.start.pitch) + " " +
                            expression_text(on.start.expression));
              return !refused && track < 3;
            },
            [&](const IdentifiedNoteEvent::Off& off) {
              log.push_back("off " + t + " " + note_name(off.id));
              return track < 3;
            },
            [&](const IdentifiedNoteEvent::Expression& e) {
              log.push_back("expr " + t + " " + note_name(e.id) + " " + expression_text(e.value));
              return track < 3;
            },
            [&](const auto&) { return false; }},
        event.event);
  }
  void sustain_pedal(std::uint8_t track, bool down) override {
    log.push_back("sustain " + std::to_string(track) + (down ? " down" : " up"));
  }
  void all_sound_off(std::uint8_t track) override {
    log.push_back("silence " + std::to_string(track));
  }
  bool set_global_expression(std::uint8_t track, const Expression& expression) override {
    log.push_back("global " + std::to_string(track) + " " + expression_text(expression));
    return track < 3;
  }
  // Lets a script pretend that the instrument ended a note by itself, without a note-off from the
  // input.
  bool identified_note_is_sounding(std::uint8_t track, NoteId id) override {
    return track < 3 && ended.count(id & 0xFFFFFFFF) == 0;
  }
};

// The lower zone plays on track 1 and the upper on track 2, so the track number in a log line
// tells which zone acted.
MpeReceiver make_receiver(MpeZones zones) {
  return MpeReceiver(MpeInputSpec{0, 1, 2, zones}, build_pitch_history(kMpeHistoryCounters));
}

// An empty step resets the input; any other is one message's bytes.
using Step = std::vector<std::uint8_t>;

void run(MpeReceiver& receiver, ScriptedContext& context, const std::vector<Step>& script) {
  for (const Step& step : script) {
    if (step.empty()) {
      receiver.reset_input(context);
      continue;
    }
    const auto message = midi::midi_channel_message_from_status(step);
    // Decoding has to succeed: a step with bad bytes is a mistake in the script, not a message for
    // the receiver to refuse.
    ASSERT_TRUE(message.has_value());
    if (!receiver.receive(*message, context)) context.log.push_back("not consumed");
  }
}

// Selects registered parameter `lsb` on `channel` and enters `value`.
std::vector<Step> rpn(std::uint8_t channel, std::uint8_t lsb, std::uint8_t value) {
  // For example rpn(15, 6, 3) selects parameter 6, the zone configuration, on the upper manager
  // and asks for three members. Parameter 0 is the pitch-bend range in semitones.
  const auto status = static_cast<std::uint8_t>(0xB0 | channel);
  return {{status, 101, 0}, {status, 100, lsb}, {status, 6, value}};
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(MpeReceiver, Scripts) {
  struct Case {
    const char* name;
    MpeZones zones;
    std::vector<Step> script;
    std::vector<std::string> expected;
    // Counters start at 1 in each case, so {2} refuses the second note that the receiver tries to
    // start.
    std::set<std::uint64_t> refuse = {};
    std::set<std::uint64_t> ended = {};
  };
  // Without a range message a member's full bend is 48 semitones and a manager's is 2. A note-on
  // with velocity 0 ends a note. The newer zone request wins: with 15 lower members, asking for 3
  // upper ones leaves 16 - 2 managers - 3 = 11, so channel 11 still plays in the lower zone and
  // channel 12 in the upper.
  const Case cases[] = {
      {"stacked notes end last in first out",
       {15, 0},
       {{0x91, 60, 64}, {0x91, 60, 80}, {0x81, 60, 0}, {0x91, 60, 0}},
       {"on 1 #1 k60 b0.0 p0", "on 1 #2 k60 b0.0 p0", "off 1 #2", "off 1 #1"}},
      {"a refused note swallows its own note-off",
       {15, 0},
       {{0x91, 60, 64}, {0x91, 60, 64}, {0x81, 60, 0}, {0x81, 60, 0}, {0x81, 60, 0}},
       {"on 1 #1 k60 b0.0 p0", "refused 1 #2 k60 b0.0 p0", "off 1 #1"},
       {2}},
      {"a note the instrument ended hands its note-off to the next note",
       {15, 0},
       {{0x91, 60, 64}, {0x91, 60, 64}, {0x81, 60, 0}, {0x81, 60, 0}},
       {"on 1 #1 k60 b0.0 p0", "on 1 #2 k60 b0.0 p0", "off 1 #2"},
       {},
       {1}},
      {"full bend reaches the member range",
       {15, 0},
       {{0x91, 60, 64}, {0xE1, 0x7F, 0x7F}, {0xE1, 0, 0}, {0xE2, 0, 0x40}},
       {"on 1 #1 k60 b0.0 p0", "expr 1 #1 b48.0 p0", "expr 1 #1 b-48.0 p0"}},
      {"a note takes its channel's expression",
       {15, 0},
       {{0xE3, 0x7F, 0x7F}, {0xD3, 127}, {0x93, 61, 64}},
       {"on 1 #1 k61 b48.0 p127"}},
      {"manager channel: zone expression, sustain and mod wheel",
       {0, 3},
       {{0xEF, 0x7F, 0x7F}, {0xBF, 64, 64}, {0xBF, 1, 127}, {0x9F, 60, 1}},
       {"global 2 b2.0 p0", "sustain 2 down", "global 2 b2.0 p0", "on 2 #1 k60 b0.0 p0"}},
      {"sustain and mod wheel on a member channel are not consumed",
       {15, 0},
       {{0xB1, 64, 127}, {0xB1, 1, 64}, {0xB1, 74, 64}},
       {"not consumed", "not consumed"}},
      {"channels outside the zones and unhandled kinds",
       {3, 0},
       {{0x95, 60, 64}, {0xA1, 60, 64}, {0xC1, 3}, {0xB1, 7, 100}},
       {"not consumed", "not consumed", "not consumed", "not consumed"}},
      {"pitch-bend range 97 is not consumed, 96 is",
       {15, 0},
       join({{{0x91, 60, 64}, {0xE1, 0x7F, 0x7F}}, rpn(1, 0, 97), rpn(1, 0, 96)}),
       {"on 1 #1 k60 b0.0 p0", "expr 1 #1 b48.0 p0", "not consumed", "expr 1 #1 b96.0 p0"}},
      {"data entry needs a selected registered parameter",
       {15, 0},
       {{0xB1, 99, 0}, {0xB1, 98, 0}, {0xB1, 6, 5}, {0xB1, 38, 5}, {0x91, 60, 64}, {0xB1, 6, 5}},
       {"on 1 #1 k60 b0.0 p0"}},
      {"lower 15 then upper 3 shrinks the lower zone",
       {15, 0},
       join({rpn(1, 0, 12), {{0x92, 60, 64}}, rpn(15, 6, 3), {{0x9B, 60, 64}, {0x9C, 61, 64}}}),
       {"on 1 #1 k60 b0.0 p0", "silence 1", "silence 2", "global 1 b0.0 p0", "global 2 b0.0 p0",
        "on 1 #2 k60 b0.0 p0", "on 2 #3 k61 b0.0 p0"}},
      {"zone configuration resets only channels whose role changed",
       {15, 0},
       join({{{0xD3, 64}, {0xDC, 64}, {0xDE, 64}},
             rpn(0, 6, 11),
             rpn(15, 6, 3),
             {{0x93, 60, 64}, {0x9C, 60, 64}, {0x9E, 60, 64}}}),
       {"silence 1", "global 1 b0.0 p0", "silence 2", "global 2 b0.0 p0", "on 1 #1 k60 b0.0 p64",
        "on 2 #2 k60 b0.0 p0", "on 2 #3 k60 b0.0 p0"}},
      {"removing the lower zone offers it a zero expression",
       {3, 3},
       join({{{0xE0, 0x7F, 0x7F}}, rpn(0, 6, 0), {{0x91, 60, 64}}}),
       {"global 1 b2.0 p0", "silence 1", "global 1 b0.0 p0", "not consumed"}},
      {"all notes off on a member channel ends only that channel",
       {15, 0},
       {{0x91, 60, 64}, {0x92, 60, 64}, {0xB1, 123, 0}, {0x81, 60, 0}, {0x82, 60, 0}},
       {"on 1 #1 k60 b0.0 p0", "on 1 #2 k60 b0.0 p0", "off 1 #1", "off 1 #2"}},
      {"all notes off on the manager ends the zone and clears its history",
       {15, 0},
       {{0x91, 60, 64},
        {0x91, 60, 64},
        {0x92, 61, 64},
        {0xB0, 123, 0},
        {0x91, 60, 64},
        {0x81, 60, 0}},
       {"on 1 #1 k60 b0.0 p0", "refused 1 #2 k60 b0.0 p0", "on 1 #3 k61 b0.0 p0", "off 1 #1",
        "off 1 #3", "on 1 #4 k60 b0.0 p0", "off 1 #4"},
       {2}},
      {"reset all controllers",
       {15, 0},
       {{0x91, 60, 64}, {0xD1, 127}, {0xB0, 121, 0}, {0xB1, 121, 0}},
       {"on 1 #1 k60 b0.0 p0", "expr 1 #1 b0.0 p127", "sustain 1 up", "global 1 b0.0 p0",
        "expr 1 #1 b0.0 p0", "not consumed"}},
      {"reset keeps the note counter",
       {15, 0},
       {{0x91, 60, 64}, {}, {0x81, 60, 0}, {0x91, 60, 64}},
       {"on 1 #1 k60 b0.0 p0", "silence 1", "global 1 b0.0 p0", "silence 2", "global 2 b0.0 p0",
        "on 1 #2 k60 b0.0 p0"}},
  };
  for (const Case& c : cases) {
    MpeReceiver receiver = make_receiver(c.zones);
    ScriptedContext context;
    context.refuse = c.refuse;
    context.ended = c.ended;
    run(receiver, context, c.script);
    EXPECT_EQ(context.log, c.expected) << c.name;
  }
}

TEST(MpeReceiver, TelemetryCounts) {
  MpeReceiver receiver = make_receiver({15, 0});
  ScriptedContext context;
  context.refuse = {2};
  // Of the three note-ons the second is refused, so two keys stay down and one is rejected. The
  // two note-offs on channel 5 match no note and count as unmatched.
  run(receiver, context,
      join({rpn(1, 0, 12),
            rpn(0, 0, 7),
            {{0x91, 60, 64}, {0x91, 61, 64}, {0x92, 62, 64}, {0x85, 70, 0}, {0x85, 70, 0}}}));
  MpeInputTelemetry expected;
  expected.zones = {15, 0};
  // Manager and member range of the lower zone, then of the upper, which keeps its 2 and 48.
  expected.ranges = {7, 12, 2, 48};
  expected.keys = 2;
  expected.rejected = 1;
  expected.unmatched = 2;
  EXPECT_EQ(receiver.telemetry(), expected);

  // A new zone layout drops the keys and puts the ranges back to their defaults, but the counts of
  // rejected and unmatched notes stay.
  run(receiver, context, join({rpn(15, 6, 3)}));
  expected.zones = {11, 3};
  expected.ranges = {};
  expected.keys = 0;
  EXPECT_EQ(receiver.telemetry(), expected);

  // A single empty step is an input reset, which brings back the configured zones in place of 11
  // and 3 and clears the counts too.
  run(receiver, context, {{}});
  MpeInputTelemetry fresh;
  fresh.zones = {15, 0};
  EXPECT_EQ(receiver.telemetry(), fresh);
}

// The 129th live note finds no slot: both zones are silenced and the receiver
// starts over, owing the note-off of the note it could not keep.
TEST(MpeReceiver, TheNoteAfterAFullTableStartsOver) {
  MpeReceiver receiver = make_receiver({7, 7});
  ScriptedContext context;
  std::vector<Step> script;
  // Fills the table with distinct notes: keys 0 to 63 on channel 1 for the first 64, and the same
  // keys on channel 2 for the rest.
  for (int n = 0; n < 128; ++n) {
    script.push_back(
        {static_cast<std::uint8_t>(0x91 + n / 64), static_cast<std::uint8_t>(n % 64), 64});
  }
  run(receiver, context, script);
  EXPECT_EQ(receiver.telemetry().keys, 128u);
  context.log.clear();
  // The new note is passed on before the lack of a slot takes effect, then both tracks are
  // silenced. Its own note-off is swallowed, while the note-off for key 0 on channel 1, whose note
  // was lost in the fresh start, is the one counted as unmatched.
  run(receiver, context, {{0x9E, 100, 64}, {0x8E, 100, 0}, {0x81, 0, 0}});
  EXPECT_EQ(context.log,
            (std::vector<std::string>{"on 2 #129 k100 b0.0 p0", "silence 1", "silence 2"}));
  const MpeInputTelemetry after = receiver.telemetry();
  EXPECT_EQ(after.keys, 0u);
  EXPECT_EQ(after.rejected, 1u);
  EXPECT_EQ(after.unmatched, 1u);
}

TEST(MpeReceiver, MalformedMessagesAreNotConsumed) {
  using M = midi::MidiChannelMessage;
  MpeReceiver receiver = make_receiver({15, 0});
  ScriptedContext context;
  // Each message goes one past a limit: channel 16, key 128, bend 16384, controller value 128.
  // They are built as typed values, without the byte decoder, so the receiver's own checks have to
  // stop them.
  for (const M& message : {M{M::NoteOn{16, 60, 64}}, M{M::NoteOn{1, 128, 64}},
                           M{M::PitchBend{1, 16384}}, M{M::ControlChange{0, 101, 128}}}) {
    EXPECT_FALSE(receiver.receive(message, context));
  }
  EXPECT_TRUE(context.log.empty());
}

TEST(MpeReceiver, HistoryHasAFixedShape) {
  // One counter short of 16 channels times 128 pitches.
  EXPECT_THAT([] { build_pitch_history(2047); },
              veltrane::test::ThrowsInternalError("MIDI channel/pitch history has a fixed shape"));
}

}  // namespace
}  // namespace veltrane::synth
