/*
 * Covers how a clock change travels and how MIDI input is routed. A change is checked, then
 * applied at once when no audio runs, or held pending until a completion with its own request id
 * arrives. The worker's slot submits such a change to the schedule channel and turns the receipt
 * into that completion when polled again. It holds one request at a time and must give up its
 * completion before the next. The routing tests check channel and zone limits and which messages
 * get through to the engine.
 */
#include "engine/session/musical_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane::engine {
namespace {

// The largest accepted distance from zero, included in the range. Doubles step by 2 above it, so
// the first refused position is 9007199254740994.
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kPositionText =
    "invalid musical time: quarter-note position outside the supported finite range";
// The range is open at zero and closed at the top: 0 is refused, while 1000000 and the smallest
// subnormal are accepted.
const std::string kTempoText = "invalid musical time: tempo must be finite and in (0, 1000000] BPM";

struct ClockCase {
  const char* name;
  // An absent position or tempo means that the clock keeps its present value.
  std::optional<double> position;
  std::optional<double> tempo;
  // Empty when accepted.
  std::string failure;
};

TEST(MusicalTime, BoundariesAreCheckedBeforeAnythingChanges) {
  // The limit rows need double precision. Near 1000000 a float steps by 0.0625, so 1000000.0000001
  // would round down to the limit and pass, while 1000000.5 would still be caught.
  const ClockCase cases[] = {
      {"largest position", kTwo53, std::nullopt, ""},
      {"most negative position", -kTwo53, std::nullopt, ""},
      {"position just above 2^53", std::nextafter(kTwo53, kInf), std::nullopt, kPositionText},
      {"position just below -2^53", std::nextafter(-kTwo53, -kInf), std::nullopt, kPositionText},
      {"infinite position", kInf, std::nullopt, kPositionText},
      {"NaN position", kNaN, std::nullopt, kPositionText},
      {"largest tempo", std::nullopt, 1000000.0, ""},
      {"tempo just above the limit", std::nullopt, 1000000.0000001, kTempoText},
      {"tempo half above the limit", std::nullopt, 1000000.5, kTempoText},
      {"zero tempo", std::nullopt, 0.0, kTempoText},
      {"negative tempo", std::nullopt, -1.0, kTempoText},
      {"infinite tempo", std::nullopt, kInf, kTempoText},
      {"NaN tempo", std::nullopt, kNaN, kTempoText},
      {"subnormal tempo", std::nullopt, std::numeric_limits<double>::denorm_min(), ""},
      {"position is checked first", kNaN, kNaN, kPositionText},
      {"only playing changes", std::nullopt, std::nullopt, ""},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each change also asks to stop playing. A refused change must therefore leave `playing` true,
    // which shows that the checks run before even the valid field is stored.
    const MusicalTime change{c.position, c.tempo, false};
    // The limits must hold whether the change would be applied at once or wait for the engine.
    for (const bool running : {false, true}) {
      SessionMusicalClock clock;
      // Not the default position, so a refusal that reset the clock would show up as well.
      clock.quarter_notes = 3.0;
      const auto result = request_session_musical_time(clock, 7, change, running);
      if (c.failure.empty()) {
        EXPECT_TRUE(result.has_value());
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.failure);
        EXPECT_EQ(clock.quarter_notes, 3.0);
        EXPECT_EQ(clock.tempo_bpm, 120.0);
        EXPECT_TRUE(clock.playing);
        EXPECT_FALSE(clock.pending);
        EXPECT_EQ(clock.last_settled_request, 0u);
      }
    }
    // The worker's slot applies the same checks with the same texts, and a refused change leaves
    // it free.
    MusicalTimeRequest slot;
    const auto accepted = accept_musical_time_request(slot, change, 7);
    EXPECT_EQ(accepted.has_value(), c.failure.empty());
    if (!accepted) {
      EXPECT_EQ(accepted.error(), c.failure);
      EXPECT_FALSE(slot.change.has_value());
    }
  }
}

TEST(MusicalTime, ChangeWithoutAudioAppliesAtOnceAndKeepsAbsentFields) {
  SessionMusicalClock clock;
  clock.quarter_notes = 8.0;
  clock.status_text = "old failure";
  // No audio is running, so the request is settled within the call: its id becomes the last
  // settled one, the old failure text is cleared, and the clock records that the engine was not
  // involved.
  ASSERT_TRUE(
      request_session_musical_time(clock, 4, MusicalTime{std::nullopt, 90.0, false}, false));
  EXPECT_EQ(clock.quarter_notes, 8.0);
  EXPECT_EQ(clock.tempo_bpm, 90.0);
  EXPECT_FALSE(clock.playing);
  EXPECT_FALSE(clock.applied_by_engine);
  EXPECT_EQ(clock.last_settled_request, 4u);
  EXPECT_FALSE(clock.status_text.has_value());
  EXPECT_FALSE(clock.pending);
}

struct SettleCase {
  const char* name;
  // Holds the outcome, then the frame, then the request id. The outcome is either the applied
  // change or an error text.
  std::optional<MusicalTimeCompletion> completion;
  bool stop = false;
  // Expected afterwards.
  bool pending = false;
  std::optional<double> tempo;
  std::optional<std::string> status;
  // Id of the last finished request. Failed and cancelled requests count as finished too.
  std::uint64_t settled = 0;
  bool by_engine = false;
  std::uint64_t frame = 0;
};

TEST(MusicalTime, PendingChangeSettlesOnlyThroughItsOwnCompletion) {
  const MusicalTime change{std::nullopt, 140.0, true};
  const SettleCase cases[] = {
      {"applied by the engine", MusicalTimeCompletion{change, 4800, 9}, false, false, 140.0,
       std::nullopt, 9, true, 4800},
      {"cancelled", MusicalTimeCompletion{"Clock change was cancelled before application", 0, 9},
       false, false, 120.0, "Clock change was cancelled before application", 9},
      {"stale identity", MusicalTimeCompletion{change, 4800, 8}, false, true, 120.0, std::nullopt,
       1},
      {"audio stopped first", std::nullopt, true, false, 120.0,
       "Audio stopped before applying the clock change", 9},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionMusicalClock clock;
    // Settles request 1 straight away, because audio is reported as not running. That is why the
    // stale row still expects 1 afterwards.
    ASSERT_TRUE(request_session_musical_time(clock, 1, MusicalTime{0.0, 120.0, true}, false));
    // With audio running, request 9 is only noted. The tempo stays at 120 until a completion
    // arrives, so the clock doesn't claim a tempo the engine has not reached.
    ASSERT_TRUE(request_session_musical_time(clock, 9, change, true));
    EXPECT_TRUE(clock.pending);
    EXPECT_EQ(clock.tempo_bpm, 120.0);
    // One change may be pending at a time. The refused request 10 must leave request 9 in place,
    // as the rows below go on to settle it.
    const auto second = request_session_musical_time(clock, 10, change, true);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Waiting for the previous clock change");

    // The stale row carries id 8 while 9 is pending. It is ignored, so a late answer to an older
    // request can't settle the newer one.
    if (c.completion) complete_session_musical_time(clock, *c.completion);
    if (c.stop) fail_pending_musical_time_on_stop(clock);
    EXPECT_EQ(clock.pending, c.pending);
    // The flag and the stored change must agree, both set while waiting and both cleared once
    // settled.
    EXPECT_EQ(clock.pending_change.has_value(), c.pending);
    EXPECT_EQ(clock.tempo_bpm, c.tempo);
    EXPECT_EQ(clock.status_text, c.status);
    EXPECT_EQ(clock.last_settled_request, c.settled);
    EXPECT_EQ(clock.applied_by_engine, c.by_engine);
    EXPECT_EQ(clock.applied_frame, c.frame);
  }
}

// The worker's slot against a real schedule channel: the scheduler resolves
// the receipt as the audio thread would.
class ClockRequestSlot : public ::testing::Test {
 protected:
  synth::ScheduleChannel channel = synth::schedule_channel_new(16);
  MusicalTimeRequest slot;
  // Sets all three fields, so comparing the outcome with it shows that the whole change survives
  // the trip through the slot.
  const MusicalTime change{2.0, 100.0, true};

  // Advances the scheduler by 256 frames and resolves the receipts of the commands that were due
  // in the block.
  void render_block() {
    const auto due = channel.scheduler.begin_block(256, 256);
    channel.scheduler.finish_block(due.size(), 256, true);
  }
};

TEST_F(ClockRequestSlot, AppliedCommandCompletesWithItsFrame) {
  // An empty block moves the stream to frame 256 first. The command is then applied at 256 and not
  // at 0, which a missing frame could be mistaken for.
  render_block();
  ASSERT_TRUE(accept_musical_time_request(slot, change, 5));
  // The slot still owes the answer for request 5, so taking request 6 now would lose that
  // completion.
  const auto occupied = accept_musical_time_request(slot, change, 6);
  ASSERT_FALSE(occupied.has_value());
  EXPECT_EQ(occupied.error(), "Previous clock request still owns its completion");

  // The first call queues the command and stores its receipt. Later calls look at the receipt, and
  // return nothing until a block has resolved it.
  EXPECT_FALSE(submit_musical_time_request(slot, channel.producer).has_value());
  EXPECT_TRUE(slot.receipt.has_value());
  EXPECT_FALSE(submit_musical_time_request(slot, channel.producer).has_value());
  render_block();
  const auto completion = submit_musical_time_request(slot, channel.producer);
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ(completion->request_id, 5u);
  EXPECT_EQ(std::get<MusicalTime>(completion->outcome), change);
  EXPECT_EQ(completion->frame, 256u);
  // Handing out the completion empties the slot, so the stop call below has nothing left to report
  // and one request can't complete twice.
  EXPECT_FALSE(slot.change.has_value());
  EXPECT_FALSE(slot.receipt.has_value());
  EXPECT_FALSE(finish_musical_time_request_on_stop(slot).has_value());
}

TEST_F(ClockRequestSlot, CancelledCommandIsRefused) {
  ASSERT_TRUE(accept_musical_time_request(slot, change, 5));
  EXPECT_FALSE(submit_musical_time_request(slot, channel.producer).has_value());
  // The block after the cancellation is what resolves the receipt; the next call on the slot then
  // reads it as cancelled.
  ASSERT_TRUE(channel.producer.cancel());
  render_block();
  const auto completion = submit_musical_time_request(slot, channel.producer);
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ(std::get<std::string>(completion->outcome),
            "Clock change was cancelled before application");
}

TEST_F(ClockRequestSlot, StoppingResolvesWhatTheReceiptKnows) {
  // Submitted but never rendered.
  ASSERT_TRUE(accept_musical_time_request(slot, change, 5));
  EXPECT_FALSE(submit_musical_time_request(slot, channel.producer).has_value());
  // The receipt is still unresolved, so the request fails with the stop text. The slot is freed as
  // well, which lets request 6 be accepted below.
  auto stopped = finish_musical_time_request_on_stop(slot);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(std::get<std::string>(stopped->outcome),
            "Audio stopped before applying the clock change");
  EXPECT_FALSE(slot.change.has_value());

  // Applied before the stop was noticed: the stop reports the application.
  ASSERT_TRUE(accept_musical_time_request(slot, change, 6));
  EXPECT_FALSE(submit_musical_time_request(slot, channel.producer).has_value());
  render_block();
  // No call collected the result between the block and the stop, so the stop has to read the
  // receipt itself. Otherwise a change the engine did make would be reported as failed.
  stopped = finish_musical_time_request_on_stop(slot);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(std::holds_alternative<MusicalTime>(stopped->outcome));
  EXPECT_EQ(stopped->request_id, 6u);

  // Accepted but never submitted.
  ASSERT_TRUE(accept_musical_time_request(slot, change, 7));
  // There is no receipt at all here, and the request still gets its completion, so whoever waits
  // for request 7 is not left hanging.
  stopped = finish_musical_time_request_on_stop(slot);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(std::get<std::string>(stopped->outcome),
            "Audio stopped before applying the clock change");
}

TEST(ClockRequestSlotStopped, ConsumerGoneFailsWithTheChannelsText) {
  // Lives on the heap so it can be destroyed while the copied producer lives on, as happens when
  // the audio side goes away before the worker does.
  auto channel = std::make_unique<synth::ScheduleChannel>(synth::schedule_channel_new(16));
  synth::ScheduleProducer producer = channel->producer;
  channel.reset();
  MusicalTimeRequest slot;
  ASSERT_TRUE(accept_musical_time_request(slot, MusicalTime{std::nullopt, std::nullopt, false}, 3));
  // The submission itself fails, so the completion comes from the first call and carries the
  // channel's own text. The slot is free again afterwards.
  const auto completion = submit_musical_time_request(slot, producer);
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ(std::get<std::string>(completion->outcome),
            "the scheduled command consumer has stopped");
  EXPECT_FALSE(slot.change.has_value());
}

struct RoutingCase {
  const char* name;
  MidiRouting routing;
  std::string failure;
  std::optional<MpeInputLayout> layout;
};

// Channels are stored from zero, so index 15 is channel 16 and index 16 is the first refused one.
// An MPE zone uses one of the 16 channels as its master: a single zone may have 15 members, and
// two zones share 14. So 7 and 7 pass, while 8 and 7 do not.
TEST(MidiRoutingCheck, ChannelAndZoneBoundaries) {
  using enum MidiRoutingMode;
  const RoutingCase cases[] = {
      {"disabled", {Disabled, 40, 40}, "", std::nullopt},
      {"channel index 0", {OneChannel, 0, 0}, "", MpeInputLayout{1, 0, 0, 1, 2}},
      {"channel index 15", {OneChannel, 15, 0}, "", MpeInputLayout{1, 0, 0, 1, 2}},
      {"channel index 16", {OneChannel, 16, 0}, "MIDI channel must be between 1 and 16", {}},
      {"channel index 255", {OneChannel, 255, 0}, "MIDI channel must be between 1 and 16", {}},
      {"MPE 7 and 7", {Mpe, 7, 7}, "", MpeInputLayout{7, 7, 0, 1, 2}},
      {"MPE 8 and 7", {Mpe, 8, 7}, "invalid MPE member counts: lower 8, upper 7", {}},
      {"MPE 15 and 0", {Mpe, 15, 0}, "", MpeInputLayout{15, 0, 0, 1, 2}},
      {"MPE 0 and 15", {Mpe, 0, 15}, "", MpeInputLayout{0, 15, 0, 1, 2}},
      {"MPE 16 and 0", {Mpe, 16, 0}, "invalid MPE member counts: lower 16, upper 0", {}},
      {"MPE 0 and 16", {Mpe, 0, 16}, "invalid MPE member counts: lower 0, upper 16", {}},
      {"MPE no members", {Mpe, 0, 0}, "", MpeInputLayout{0, 0, 0, 1, 2}},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Disabled routing ignores its numbers, so 40 and 40 pass and give no layout. The chosen
    // channel is not part of the layout either: index 0 and index 15 give the same one.
    const auto checked = check_midi_channel(c.routing);
    if (c.failure.empty()) {
      ASSERT_TRUE(checked.has_value());
      EXPECT_EQ(*checked, c.layout);
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.failure);
    }
  }
}

synth::MidiEvent channel_event(synth::MidiChannelMessage message) { return {message}; }

struct FilterCase {
  const char* name;
  MidiRouting routing;
  synth::MidiEvent message;
  // Empty when the message is dropped.
  std::optional<synth::MidiEvent> delivered;
};

using M = synth::MidiChannelMessage;
// These overloads bring each message type to the same four parts, led by a number of its own, so a
// note on and a note off with equal data still differ. Messages with one data value fill the last
// part with 0.
auto fields(const M::NoteOff& m) { return std::tuple(0, m.channel, m.pitch, m.velocity); }
auto fields(const M::NoteOn& m) { return std::tuple(1, m.channel, m.pitch, m.velocity); }
auto fields(const M::PolyPressure& m) { return std::tuple(2, m.channel, m.pitch, m.pressure); }
auto fields(const M::ControlChange& m) { return std::tuple(3, m.channel, m.controller, m.value); }
auto fields(const M::ProgramChange& m) { return std::tuple(4, m.channel, m.program, 0); }
auto fields(const M::ChannelPressure& m) { return std::tuple(5, m.channel, m.pressure, 0); }
auto fields(const M::PitchBend& m) { return std::tuple(6, m.channel, m.value, 0); }

// Turns an event into text, so that two events can be compared and a failed check prints both in
// readable form. The last return assumes a song position, and std::get throws for any other type.
std::string describe(const synth::MidiEvent& event) {
  if (const auto* channel = std::get_if<M>(&event.event)) {
    return std::visit(
        [](const auto& m) {
          const auto [kind, ch, a, b] = fields(m);
          return "kind " + std::to_string(kind) + " channel " + std::to_string(ch) + " " +
                 std::to_string(a) + " " + std::to_string(b);
        },
        channel->message);
  }
  if (const auto* realtime = std::get_if<synth::MidiRealtime>(&event.event)) {
    return "realtime " + std::to_string(static_cast<int>(*realtime));
  }
  return "song position " +
         std::to_string(std::get<synth::MidiSongPosition>(event.event).sixteenth_notes);
}

TEST(MidiRoutingFilter, OneChannelPassesPerformanceMessagesOnItsChannel) {
  using enum MidiRoutingMode;
  const MidiRouting channel2{OneChannel, 2, 0};
  // Input is on channel index 2 and comes out on channel 0. Controllers 1, 64, 74, 120, 121 and
  // 123 pass; 7 and 122 are dropped, as are poly pressure, program changes, realtime and song
  // position. MPE leaves messages untouched, channel included, since the channel tells its notes
  // apart.
  const FilterCase cases[] = {
      {"note on moves to channel 0", channel2, channel_event({M::NoteOn{2, 60, 100}}),
       channel_event({M::NoteOn{0, 60, 100}})},
      {"note off", channel2, channel_event({M::NoteOff{2, 60, 0}}),
       channel_event({M::NoteOff{0, 60, 0}})},
      {"note on another channel", channel2, channel_event({M::NoteOn{3, 60, 100}}), std::nullopt},
      {"sustain", channel2, channel_event({M::ControlChange{2, 64, 127}}),
       channel_event({M::ControlChange{0, 64, 127}})},
      {"modulation", channel2, channel_event({M::ControlChange{2, 1, 5}}),
       channel_event({M::ControlChange{0, 1, 5}})},
      {"timbre", channel2, channel_event({M::ControlChange{2, 74, 5}}),
       channel_event({M::ControlChange{0, 74, 5}})},
      {"all sound off", channel2, channel_event({M::ControlChange{2, 120, 0}}),
       channel_event({M::ControlChange{0, 120, 0}})},
      {"reset controllers", channel2, channel_event({M::ControlChange{2, 121, 0}}),
       channel_event({M::ControlChange{0, 121, 0}})},
      {"all notes off", channel2, channel_event({M::ControlChange{2, 123, 0}}),
       channel_event({M::ControlChange{0, 123, 0}})},
      {"volume dropped", channel2, channel_event({M::ControlChange{2, 7, 100}}), std::nullopt},
      {"controller 122 dropped", channel2, channel_event({M::ControlChange{2, 122, 0}}),
       std::nullopt},
      {"channel pressure", channel2, channel_event({M::ChannelPressure{2, 90}}),
       channel_event({M::ChannelPressure{0, 90}})},
      {"pitch bend", channel2, channel_event({M::PitchBend{2, 9000}}),
       channel_event({M::PitchBend{0, 9000}})},
      {"poly pressure dropped", channel2, channel_event({M::PolyPressure{2, 60, 9}}), std::nullopt},
      {"program change dropped", channel2, channel_event({M::ProgramChange{2, 9}}), std::nullopt},
      {"realtime dropped", channel2, synth::MidiEvent{synth::MidiRealtime::Start}, std::nullopt},
      {"song position dropped", channel2, synth::MidiEvent{synth::MidiSongPosition{4}},
       std::nullopt},
      {"disabled drops notes",
       {Disabled, 2, 0},
       channel_event({M::NoteOn{2, 60, 100}}),
       std::nullopt},
      {"MPE passes unchanged",
       {Mpe, 7, 7},
       channel_event({M::PolyPressure{5, 60, 9}}),
       channel_event({M::PolyPressure{5, 60, 9}})},
      {"MPE passes realtime",
       {Mpe, 7, 7},
       synth::MidiEvent{synth::MidiRealtime::Stop},
       synth::MidiEvent{synth::MidiRealtime::Stop}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto delivered = filter_midi_by_routing(c.routing, c.message);
    // Settles whether anything was delivered before either optional is read; the texts are
    // compared when both hold an event.
    ASSERT_EQ(delivered.has_value(), c.delivered.has_value());
    if (delivered) {
      EXPECT_EQ(describe(*delivered), describe(*c.delivered));
    }
  }
}

}  // namespace
}  // namespace veltrane::engine
