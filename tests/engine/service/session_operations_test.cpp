// Starting, publishing and finishing a session as the user interface does,
// against the service's slots with no worker to move them on.
#include <gtest/gtest.h>

#include <string>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "tests/engine/session/sound_fixture.hpp"

namespace veltrane::engine {
namespace {

// Fixture that opens a harness service with a null argument and keeps both ends of it. Tests write
// the slots of `shared` directly to set up a situation, then act and read back through `client`,
// as the user interface would. Because nothing else moves the slots on, a pending transition stays
// pending until the test changes it.
class SessionOperations : public ::testing::Test {
 protected:
  // The callback captures `this`, so it belongs to this fixture's lifetime. `wakes` is already
  // zero here, since members are initialised before the constructor body runs.
  SessionOperations() {
    client.set_wake_callback([this] { ++wakes; });
  }

  sound::SealedSoundDocument document() const { return *sealed; }

  // Copies the waiting publication out field by field, cloning the patch, and leaves the slot as
  // it was. The lock ends with this function, so a test can call the client again while it holds
  // the copy. An empty slot gives nullopt.
  std::optional<PublishedSession> published() {
    auto slot = shared.published_document.lock();
    if (!slot->has_value()) return std::nullopt;
    const PublishedSession& p = **slot;
    return PublishedSession{p.effects_setup,      p.patch.clone(),     p.revision,   p.request_id,
                            p.effect_replacement, p.track_replacement, p.start_audio};
  }

  // Declaration order matters from here on: `shared` and `client` are built from `service`, and
  // `sealed` from `program`, so each source must stand above its user.
  EngineHarnessSession service = open_engine_service_for_harness(nullptr);
  EngineServiceShared& shared = *service.shared;
  const EngineClient client{service.handles};
  const synth::SharedProgram program = test::warm_poly_program();
  const std::shared_ptr<const sound::SealedSoundDocument> sealed = test::sealed_sound(program);
  int wakes = 0;
};

// The first three flags are written into the slots before the start, `record` is passed to it, and
// the last two are what must come back. A refused row expects "Audio running", the text put there
// beforehand, which shows that the refusal did not rewrite the status line.
struct OperationStartCase {
  const char* name;
  bool audio_running;
  bool transition_pending;
  bool notice_pending;
  bool record;
  bool accepted;
  std::string status;
};

TEST_F(SessionOperations, StartIsRefusedWhileAudioRunsOrANoticeWaits) {
  const OperationStartCase cases[] = {
      {"idle", false, false, false, false, true, "Opening audio output"},
      {"idle, recording", false, false, false, true, true, "Opening recording session"},
      {"audio running", true, false, false, false, false, "Audio running"},
      {"opening or closing", false, true, false, false, false, "Audio running"},
      {"untaken notice", false, false, true, false, false, "Audio running"},
  };
  for (const OperationStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackSessionState before;
    before.status_text = "Audio running";
    before.audio_running = c.audio_running;
    before.transition_pending = c.transition_pending;
    shared.session.store(before);
    // All rows share one service, so what an accepted start left behind is cleared here. Otherwise
    // the publication of the "idle, recording" row would still be found in the refused rows.
    shared.published_document.store(std::nullopt);
    shared.audio_requested.store(false);
    shared.notice.store(c.notice_pending ? SessionNotice{SessionNotice::Failed{"lost"}}
                                         : SessionNotice{});
    // The generation is not reset between rows, so a refusal is measured against the value read
    // just before the call.
    const std::uint64_t generation = shared.session_generation.load();

    EXPECT_EQ(client.start_playback_session(document(), 3, c.record), c.accepted);
    const PlaybackSessionState state = client.snapshot_session_state();
    EXPECT_EQ(state.status_text, c.status);
    if (!c.accepted) {
      EXPECT_FALSE(published().has_value());
      EXPECT_FALSE(shared.audio_requested.load());
      EXPECT_EQ(shared.session_generation.load(), generation);
      EXPECT_EQ(state.transition_pending, c.transition_pending);
      // The notice must survive a refused start: the slot is empty afterwards exactly when the row
      // put none in.
      EXPECT_EQ(shared.notice.lock()->empty(), !c.notice_pending);
      continue;
    }
    EXPECT_TRUE(state.transition_pending);
    EXPECT_TRUE(shared.audio_requested.load());
    EXPECT_EQ(shared.record_requested.load(), c.record);
    EXPECT_EQ(state.recording.has_value(), c.record);
    if (c.record) {
      EXPECT_FALSE(state.recording->failure.has_value());
      EXPECT_EQ(state.recording->frames, 0u);
    }
    const auto publication = published();
    ASSERT_TRUE(publication.has_value());
    EXPECT_TRUE(publication->start_audio);
    EXPECT_EQ(publication->revision, 3u);
    // The publication carries the very record that was sealed, not an equal program compiled
    // again.
    EXPECT_TRUE(publication->patch.same_record(program));
  }
}

TEST_F(SessionOperations, FinishingWhileOpeningAsksTheWorkerToClose) {
  ASSERT_TRUE(client.start_playback_session(document(), 3, false));
  // Read after the start, so the difference of one further down counts the finish alone.
  const std::uint64_t generation = shared.session_generation.load();
  client.finish_audio_session(document(), 4);
  const PlaybackSessionState state = client.snapshot_session_state();
  EXPECT_EQ(state.status_text, "Finishing audio session");
  EXPECT_TRUE(state.transition_pending);
  EXPECT_FALSE(shared.audio_requested.load());
  EXPECT_EQ(shared.session_generation.load(), generation + 1);
  auto publication = published();
  ASSERT_TRUE(publication.has_value());
  EXPECT_FALSE(publication->start_audio);
  EXPECT_EQ(publication->revision, 4u);
  // With the transition still pending, neither the start nor the finish has woken the interface.
  // The finish with nothing running, in the next test, does.
  EXPECT_EQ(wakes, 0);

  // A publication that still asks for audio arrives after the withdrawal.
  client.publish_session_state(document(), 5, true);
  publication = published();
  ASSERT_TRUE(publication.has_value());
  // Revision 5 is dropped whole: neither its request for audio nor its revision replaces the
  // closing publication of revision 4.
  EXPECT_FALSE(publication->start_audio);
  EXPECT_EQ(publication->revision, 4u);

  // Neither may the clock or the routing change while the session closes.
  EXPECT_EQ(client.set_session_musical_clock(1.0, std::nullopt).error().text(),
            "Wait for the audio session to finish opening or closing");
  EXPECT_EQ(client.set_midi_routing(MidiRouting{MidiRoutingMode::OneChannel, 0, 0}).error().text(),
            "Stop audio before changing MIDI routing");
}

TEST_F(SessionOperations, FinishingWhenNothingRunsResetsAtOnce) {
  // What a failed session leaves behind: a text, a recording and a revision, but neither running
  // audio nor a transition, so the finish has nothing to wait for.
  PlaybackSessionState leftover;
  leftover.status_text = "Audio output failed";
  leftover.recording = RecordingStatus{};
  leftover.document_revision = 9;
  shared.session.store(leftover);
  shared.record_requested.store(true);
  shared.observed_output.store(ObservedOutput{});
  // Puts a publication without audio into the slot, so that the finish has one to take away.
  client.publish_session_state(document(), 2, false);
  ASSERT_TRUE(published().has_value());

  client.finish_audio_session(document(), 3);
  const PlaybackSessionState state = client.snapshot_session_state();
  EXPECT_EQ(state.status_text, "Audio stopped");
  EXPECT_FALSE(state.recording.has_value());
  // The state goes back to its defaults: the leftover 9 is gone and the 3 given to the finish is
  // not stored in its place.
  EXPECT_EQ(state.document_revision, 0u);
  EXPECT_FALSE(state.transition_pending);
  EXPECT_FALSE(shared.record_requested.load());
  EXPECT_FALSE(shared.observed_output.copy().has_value());
  EXPECT_FALSE(published().has_value());
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(client.session_is_busy());
}

}  // namespace
}  // namespace veltrane::engine
