/*
 * Calls the client's control operations one at a time and checks the shared slots and queues they
 * write to. With no worker to consume anything, a pending clock change stays pending and a queue
 * stays full until the test itself intervenes. Most tests walk a table of cases over one service,
 * so each case first resets the slots it depends on. Refusals are checked twice: for their exact
 * text, and for leaving the previous value in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {
namespace {

// The harness form: the service's record and channels without a worker, so
// every slot stays as the operations leave it.
class SessionService : public ::testing::Test {
 protected:
  // Declared first because `shared` and `client` are initialised from it, and members are
  // initialised in the order of declaration. These tests compile no sound, so no budget is given.
  EngineHarnessSession service = open_engine_service_for_harness(nullptr);
  EngineServiceShared& shared = *service.shared;
  const EngineClient client{service.handles};

  // Sets the four conditions that the operations test for. The session lock is released on return,
  // before the test calls the client, which locks the session itself.
  void set_state(bool audio_requested, bool audio_running, bool transition_pending,
                 bool replay_active = false) {
    shared.audio_requested.store(audio_requested);
    auto session = shared.session.lock();
    session->audio_running = audio_running;
    session->transition_pending = transition_pending;
    session->replay_active = replay_active;
  }
};

TEST_F(SessionService, FreshServiceIsStoppedIdleAndNotBusy) {
  const PlaybackSessionState state = client.snapshot_session_state();
  EXPECT_EQ(state.status_text, "Audio stopped");
  EXPECT_EQ(state.sample_rate, 48000u);
  EXPECT_FALSE(state.clock_position.has_value());
  EXPECT_FALSE(state.recording.has_value());
  EXPECT_FALSE(state.buffer.has_value());
  EXPECT_FALSE(state.audio_running || state.transition_pending || state.replay_active ||
               state.replay_flag);
  EXPECT_EQ(state.clock_settings.tempo_bpm, 120.0);
  EXPECT_FALSE(client.session_is_busy());
  EXPECT_TRUE(client.take_session_notice().empty());
  const ObservationSnapshot observation = client.snapshot_observation();
  // Without a session the observation reports that through its status value, while target, newest
  // and history are all empty.
  EXPECT_EQ(observation.status.value, kObservationNoSession);
  EXPECT_FALSE(observation.target.has_value());
  EXPECT_FALSE(observation.newest.has_value());
  EXPECT_EQ(observation.history_length, 0u);
  EXPECT_EQ(client.snapshot_routing().routing, MidiRouting{});
}

TEST_F(SessionService, NoticeIsTakenOnceAndKeepsTheSessionBusyUntilThen) {
  // The recorded notice holds a null performance on purpose: the kind of notice makes it pending,
  // not its content.
  const SessionNotice notices[] = {
      {SessionNotice::Recorded{std::shared_ptr<RecordedPerformance>()}},
      {SessionNotice::Failed{"Recording command storage limit reached"}},
  };
  for (const SessionNotice& notice : notices) {
    SCOPED_TRACE(notice.notice.index());
    shared.notice.store(notice);
    EXPECT_TRUE(client.session_is_busy());
    // Taking empties the slot, so the session is no longer busy and a second take returns an empty
    // notice.
    const SessionNotice first = client.take_session_notice();
    EXPECT_EQ(first.notice.index(), notice.notice.index());
    EXPECT_FALSE(client.session_is_busy());
    EXPECT_TRUE(client.take_session_notice().empty());
  }
  // A recording status alone also makes the session busy, with no notice and no audio. The lock
  // lasts only for this statement, so the next call can take it.
  shared.session.lock()->recording = RecordingStatus{};
  EXPECT_TRUE(client.session_is_busy());
}

TEST_F(SessionService, SnapshotCarriesTheClockOfTheMomentOfTheCopy) {
  // The session slot gets a tempo that differs from the clock slot, so the snapshot shows which of
  // the two it reports.
  shared.session.lock()->clock_settings.tempo_bpm = 60.0;
  ASSERT_TRUE(client.set_session_musical_clock(4.0, 90.0));
  const PlaybackSessionState state = client.snapshot_session_state();
  EXPECT_EQ(state.clock_settings.tempo_bpm, 90.0);
  EXPECT_EQ(state.clock_settings.quarter_notes, 4.0);
  // The session slot itself is left alone.
  EXPECT_EQ(shared.session.lock()->clock_settings.tempo_bpm, 60.0);
}

TEST_F(SessionService, ClockRunningFlagIsSetWhenGivenAndKeptOtherwise) {
  struct Step {
    std::optional<double> quarters;
    std::optional<double> tempo;
    std::optional<bool> running;
    bool playing;
  };
  // The order matters, since each step starts from the clock the one before left. The seek expects
  // false only because of the pause, and the return to zero expects true only because of the
  // resume. The session is stopped, so every change applies at once and none blocks the next.
  const Step steps[] = {
      {std::nullopt, std::nullopt, false, false},  // pause
      {2.0, std::nullopt, std::nullopt, false},    // a seek keeps it paused
      {std::nullopt, 90.0, true, true},            // resume with a tempo
      {0.0, std::nullopt, std::nullopt, true},     // return to zero keeps it running
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(client.set_session_musical_clock(step.quarters, step.tempo, step.running));
    EXPECT_EQ(client.snapshot_session_state().clock_settings.playing, step.playing);
  }
  const SessionMusicalClock clock = client.snapshot_session_state().clock_settings;
  EXPECT_EQ(clock.quarter_notes, 0.0);
  // The last step gave no tempo, so the 90 from the resume is still there.
  EXPECT_EQ(clock.tempo_bpm, 90.0);
}

// An empty `failure` means the change must be accepted; otherwise it is the exact text of the
// refusal.
struct RoutingStateCase {
  const char* name;
  bool audio_requested;
  bool audio_running;
  bool transition_pending;
  MidiRouting routing;
  std::string failure;
};

TEST_F(SessionService, RoutingIsCheckedThenRefusedWhileAudioIsInUse) {
  using enum MidiRoutingMode;
  const std::string busy = "Stop audio before changing MIDI routing";
  // Validity is checked before the session state: a bad channel gives the channel message even
  // when all three flags are set. Channels count from 0, so 15 is the last accepted and 16 is
  // refused as outside 1 to 16. MPE member counts of 7 and 7 pass, while 8 and 7 do not. Any one
  // of the three flags is enough to make the session busy.
  const RoutingStateCase cases[] = {
      {"idle", false, false, false, {OneChannel, 15, 0}, ""},
      {"idle MPE", false, false, false, {Mpe, 7, 7}, ""},
      {"requested, not yet started", true, false, false, {OneChannel, 3, 0}, busy},
      {"running", false, true, false, {OneChannel, 3, 0}, busy},
      {"opening or closing", false, false, true, {Disabled, 0, 0}, busy},
      {"bad channel while idle",
       false,
       false,
       false,
       {OneChannel, 16, 0},
       "MIDI channel must be between 1 and 16"},
      {"bad channel before busy",
       true,
       true,
       true,
       {OneChannel, 16, 0},
       "MIDI channel must be between 1 and 16"},
      {"bad zones before busy",
       true,
       false,
       false,
       {Mpe, 8, 7},
       "invalid MPE member counts: lower 8, upper 7"},
  };
  for (const RoutingStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Differs from every routing in the table, so a refused case that wrote to the slot would be
    // caught.
    const MidiRoutingBytes before{1, 9, 0};
    shared.midi_routing.store(before);
    set_state(c.audio_requested, c.audio_running, c.transition_pending);
    const auto result = client.set_midi_routing(c.routing);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.has_value());
      // The slot holds the routing as bytes, so it is converted back before the comparison.
      EXPECT_EQ(midi_routing_from_bytes(shared.midi_routing.copy()), c.routing);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.failure);
      EXPECT_EQ(shared.midi_routing.copy(), before);
    }
  }
}

// `pending` stands last with a default, so only the case of a running session has to give it.
struct ClockStateCase {
  const char* name;
  bool audio_running;
  bool transition_pending;
  bool replay_active;
  std::optional<double> position;
  std::optional<double> tempo;
  std::string failure;
  bool pending = false;
};

TEST_F(SessionService, ClockChangesFollowTheSessionState) {
  // 2^53 is the last position accepted. The next double above it is 2^53 + 2, which the case after
  // it uses to probe the limit from just outside.
  const double two53 = 9007199254740992.0;
  const ClockStateCase cases[] = {
      {"stopped applies at once", false, false, false, 16.0, 100.0, ""},
      {"running waits for the engine", true, false, false, 16.0, 100.0, "", true},
      {"opening", false, true, false, 16.0, 100.0,
       "Wait for the audio session to finish opening or closing"},
      {"replaying", true, false, true, 16.0, 100.0,
       "Stop performance replay before changing its clock"},
      {"largest position", false, false, false, two53, std::nullopt, ""},
      {"position past 2^53", false, false, false, std::nextafter(two53, 1e300), std::nullopt,
       "quarter-note position outside the supported finite range"},
      {"bad tempo before the state", false, true, false, std::nullopt, 1000000.5,
       "tempo must be finite and in (0, 1000000] BPM"},
      {"NaN tempo", false, false, false, std::nullopt, std::nan(""),
       "tempo must be finite and in (0, 1000000] BPM"},
      {"largest tempo", false, false, false, std::nullopt, 1000000.0, ""},
  };
  for (const ClockStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for each case: the change left pending by the running session would otherwise make
    // the following case fail with the waiting message.
    shared.clock_settings.store(SessionMusicalClock{});
    set_state(false, c.audio_running, c.transition_pending, c.replay_active);
    // The counter holds the identity that the next accepted request will take, so it is read
    // before the call.
    const std::uint64_t identity = shared.request_identity.load();
    const auto result = client.set_session_musical_clock(c.position, c.tempo);
    const SessionMusicalClock clock = shared.clock_settings.copy();
    if (!c.failure.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.failure);
      // A refusal spends no identity and leaves the clock at its defaults, for bad values and for
      // an unsuitable session state alike.
      EXPECT_EQ(shared.request_identity.load(), identity);
      EXPECT_EQ(clock.tempo_bpm, 120.0);
      EXPECT_FALSE(clock.quarter_notes.has_value());
      EXPECT_FALSE(clock.pending);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(shared.request_identity.load(), identity + 1);
    EXPECT_EQ(clock.pending, c.pending);
    EXPECT_TRUE(clock.playing);
    // While audio runs, the change is only recorded under its identity. The tempo still reads 120
    // although 100 was asked for, because the engine has not applied it.
    if (c.pending) {
      EXPECT_EQ(clock.pending_request, identity);
      EXPECT_EQ(clock.tempo_bpm, 120.0);
      // Only one change may wait at a time. No worker settles the first one here, so the second is
      // refused even though its position is valid.
      const auto second = client.set_session_musical_clock(1.0, std::nullopt);
      ASSERT_FALSE(second.has_value());
      EXPECT_EQ(second.error().text(), "Waiting for the previous clock change");
    } else {
      // A stopped session settles the request within the call. A value that was not given keeps
      // its default, hence 120 where the case has no tempo.
      EXPECT_EQ(clock.last_settled_request, identity);
      EXPECT_EQ(clock.quarter_notes, c.position);
      EXPECT_EQ(clock.tempo_bpm, c.tempo.value_or(120.0));
    }
  }
}

TEST_F(SessionService, ExhaustedIdentitiesRefuseTheClockChange) {
  // At the maximum the change is refused outright, and the counter must not wrap to 0. The
  // position stays unset, so the identity is secured before the clock is written.
  shared.request_identity.store(std::numeric_limits<std::uint64_t>::max());
  const auto result = client.set_session_musical_clock(1.0, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Audio request identities exhausted");
  EXPECT_EQ(shared.request_identity.load(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(shared.clock_settings.copy().quarter_notes.has_value());
}

TEST_F(SessionService, LiveInputGoesOutOnlyWhileAudioIsRequested) {
  const synth::EngineCommand key{synth::engine_command::Note{
      0, synth::NoteCommand{synth::NoteCommand::NoteOn{60, 0.0f, 0.8f}}}};
  // While audio is not requested the event is dropped, yet the call returns true: only a full
  // queue is reported as a failure.
  EXPECT_TRUE(client.push_live_input_event(key));
  EXPECT_EQ(service.receivers.live_commands.size(), 0u);

  shared.audio_requested.store(true);
  // The queue holds 64 commands. The 65th is refused and raises the release request, while the 64
  // already queued stay there.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(client.push_live_input_event(key)) << i;
  EXPECT_FALSE(shared.release_requested.load());
  EXPECT_FALSE(client.push_live_input_event(key));
  EXPECT_TRUE(shared.release_requested.load());
  EXPECT_EQ(service.receivers.live_commands.size(), 64u);
}

TEST_F(SessionService, NinthQueuedMidiRequestIsRefused) {
  // Eight requests fill the queue and the ninth is refused. Receiving one frees a place, so the
  // next request is taken again.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(client.send_midi_request(MidiPortRequest{MidiPortRequest::Refresh{}}));
  }
  EXPECT_FALSE(client.send_midi_request(MidiPortRequest{MidiPortRequest::Connect{"port 2"}}));
  ASSERT_TRUE(service.receivers.midi_requests.try_receive().has_value());
  EXPECT_TRUE(client.send_midi_request(MidiPortRequest{MidiPortRequest::Disconnect{}}));
}

// Sets the first tap as well as the track, so that targets can also differ in their taps alone.
ObservationTarget target_on_track(std::uint8_t track) {
  ObservationTarget target;
  target.track = track;
  target.taps[0].target = synth::ProbeTarget::NodeOutput{3, 0};
  return target;
}

TEST_F(SessionService, ObservationSourceChangesOnlyWhenItDiffers) {
  client.set_observation_source(target_on_track(1));
  EXPECT_EQ(shared.observation_source.copy(), target_on_track(1));
  // Repeating the same target must leave the slot equal to it, just as clearing an empty slot
  // below must leave it empty.
  client.set_observation_source(target_on_track(1));
  EXPECT_EQ(shared.observation_source.copy(), target_on_track(1));
  ObservationTarget other_tap = target_on_track(1);
  // The track and the first tap stay the same, so only the second tap makes this a different
  // target that has to be stored.
  other_tap.taps[1].target = synth::ProbeTarget::NodeOutput{3, 1};
  client.set_observation_source(other_tap);
  EXPECT_EQ(shared.observation_source.copy(), other_tap);
  client.set_observation_source(std::nullopt);
  EXPECT_FALSE(shared.observation_source.copy().has_value());
  client.set_observation_source(std::nullopt);
  EXPECT_FALSE(shared.observation_source.copy().has_value());
}

struct ObservedOutputCase {
  const char* name;
  bool replay_active;
  std::optional<std::uint64_t> observed_revision;
  std::uint64_t given_revision;
  bool select;
  // The slot afterwards: none, the old value, or the new selection.
  enum { Empty, Old, New } slot;
};

TEST_F(SessionService, ObservedOutputFollowsOnlyTheReplayOfItsRevision) {
  // Without a replay a clear is honoured and a selection is ignored. During a replay the given
  // revision must equal the observed one, and then both take effect. With another revision, or
  // none observed yet, the old value stays, even when a clear was asked for.
  const ObservedOutputCase cases[] = {
      {"no replay: a clear empties", false, std::nullopt, 5, false, ObservedOutputCase::Empty},
      {"no replay: a selection is ignored", false, std::nullopt, 5, true, ObservedOutputCase::Old},
      {"replay of that revision: selected", true, 5, 5, true, ObservedOutputCase::New},
      {"replay of that revision: cleared", true, 5, 5, false, ObservedOutputCase::Empty},
      {"replay of another revision", true, 4, 5, true, ObservedOutputCase::Old},
      {"replay not yet observed", true, std::nullopt, 5, false, ObservedOutputCase::Old},
  };
  for (const ObservedOutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The old value differs from the new selection in both track and revision, so the three
    // outcomes cannot be mistaken for one another.
    const ObservedOutput old{target_on_track(0), 1};
    shared.observed_output.store(old);
    set_state(false, c.replay_active, false, c.replay_active);
    ObservationSnapshot snapshot = idle_observation_snapshot();
    // With no observed revision the snapshot keeps its idle form, which stands for a replay that
    // has not reported yet.
    if (c.observed_revision) snapshot.replay = ObservationReplayPart{*c.observed_revision};
    shared.observation.store(snapshot);
    std::optional<ObservedOutput> selection;
    if (c.select) selection = ObservedOutput{target_on_track(2), 0};
    client.select_observed_output(c.given_revision, selection);
    const auto slot = shared.observed_output.copy();
    switch (c.slot) {
      case ObservedOutputCase::Empty:
        EXPECT_FALSE(slot.has_value());
        break;
      case ObservedOutputCase::Old:
        EXPECT_EQ(slot, old);
        break;
      case ObservedOutputCase::New:
        // The selection was passed with revision 0, but the slot must hold the revision given to
        // the call, here 5.
        EXPECT_EQ(slot, (ObservedOutput{target_on_track(2), c.given_revision}));
        break;
    }
  }
}

}  // namespace
}  // namespace veltrane::engine
