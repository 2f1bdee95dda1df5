/*
 * Starts and publishes sessions on a service that has no worker, then inspects what each call left
 * behind: the session state, the request flags, the generation and identity counters, and the
 * published document. Every test opens its own service, so the counters begin at known values.
 * Taking the published document empties its slot, so it is done once for each publication under
 * test. Clients are built on the spot from the handles, since the state they act on lives in the
 * shared record.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/service/engine_client.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/session/session_state.hpp"
#include "tests/engine/service/service_fixture.hpp"

namespace veltrane::engine {
namespace {

using test::base_sound;
using test::null_output;
using test::test_budget;

// What the session looks like before a start is asked for.
enum class Before { Idle, AudioRunning, Opening, NoticePending };

// `accepted` decides nearly every expectation: flags, generation, recording and publication all
// follow from it. `status` is the text expected afterwards, which for a refused start is the
// untouched "before".
struct StartCase {
  std::string name;
  Before before;
  bool record;
  bool accepted;
  std::string status;
};

// Lets a failure print the case by its name.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartPlaybackSession : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPlaybackSession, AcceptsOnlyFromRest) {
  const StartCase& c = GetParam();
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  EngineServiceShared& shared = *harness.shared;
  // The whole state is stored with a marker text, so a refused start that still wrote a status
  // would be noticed.
  PlaybackSessionState before = default_playback_session_state();
  before.status_text = "before";
  before.audio_running = c.before == Before::AudioRunning;
  before.transition_pending = c.before == Before::Opening;
  store_harness_session_state(harness, before);
  if (c.before == Before::NoticePending) {
    // An untaken notice is enough to refuse a start, although no audio runs and no transition is
    // pending.
    shared.notice.store(SessionNotice{SessionNotice::Failed{"Recording lost"}});
  }

  EXPECT_EQ(EngineClient(harness.handles).start_playback_session(base_sound(), 5, c.record),
            c.accepted);

  const PlaybackSessionState after = snapshot_harness_session_state(harness);
  EXPECT_EQ(after.status_text, c.status);
  EXPECT_EQ(shared.audio_requested.load(), c.accepted);
  EXPECT_EQ(shared.record_requested.load(), c.accepted && c.record);
  // An accepted start moves the generation from 0 to 1; a refused one must not spend a generation.
  EXPECT_EQ(shared.session_generation.load(), c.accepted ? 1u : 0u);
  EXPECT_EQ(after.recording.has_value(), c.accepted && c.record);
  if (after.recording) {
    EXPECT_EQ(after.recording->frames, 0u);
    EXPECT_FALSE(after.recording->failure);
  }
  std::optional<PublishedSession> published = harness_take_published_document(harness);
  ASSERT_EQ(published.has_value(), c.accepted);
  if (published) {
    EXPECT_TRUE(after.transition_pending);
    EXPECT_TRUE(published->start_audio);
    EXPECT_EQ(published->revision, 5u);
    // The publication carries the generation of the session it belongs to, here the first.
    EXPECT_EQ(shared.published_generation.load(), 1u);
  }
  // A refused start leaves the pending notice for the interface.
  EXPECT_EQ(EngineClient(harness.handles).take_session_notice().empty(),
            c.before != Before::NoticePending);
}

// The names become part of the test names, so they must be unique and free of spaces. The refused
// case with a pending notice asks for recording, which shows that a refusal leaves no recording
// status either.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartPlaybackSession,
    ::testing::Values(StartCase{"Idle", Before::Idle, false, true, "Opening audio output"},
                      StartCase{"IdleRecording", Before::Idle, true, true,
                                "Opening recording session"},
                      StartCase{"AudioRunning", Before::AudioRunning, false, false, "before"},
                      StartCase{"Opening", Before::Opening, false, false, "before"},
                      StartCase{"NoticePending", Before::NoticePending, true, false, "before"}),
    [](const auto& info) { return info.param.name; });

// Nothing has requested audio on a fresh service, which is the state after a withdrawal. The
// identity counter starts at 1 and must still be 1, so the dropped publication spends no identity.
TEST(PublishSessionState, StartAfterWithdrawalPublishesNothing) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  EngineClient(harness.handles).publish_session_state(base_sound(), 3, true);
  EXPECT_FALSE(harness_take_published_document(harness));
  EXPECT_EQ(harness.shared->request_identity.load(), 1u);

  // A finish request is published whatever audio requested says.
  harness.shared->session_generation.store(4);
  EngineClient(harness.handles).publish_session_state(base_sound(), 3, false);
  auto finish = harness_take_published_document(harness);
  ASSERT_TRUE(finish);
  EXPECT_FALSE(finish->start_audio);
  // The finish request is stamped with the current session generation, here the 4 stored above.
  EXPECT_EQ(harness.shared->published_generation.load(), 4u);
}

TEST(PublishSessionState, LaterPublicationReplacesTheEarlierOne) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  ASSERT_TRUE(EngineClient(harness.handles).start_playback_session(base_sound(), 1, false));
  EngineClient(harness.handles).publish_session_state(base_sound(), 2, true);
  auto published = harness_take_published_document(harness);
  ASSERT_TRUE(published);
  EXPECT_EQ(published->revision, 2u);
  // The start took identity 1 and the second publication took 2. There is a single slot, so only
  // the later document is found in it.
  EXPECT_EQ(published->request_id, 2u);
}

TEST(PublishSessionState, ExhaustedIdentitiesLeaveTheirText) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  // The largest value is never handed out. The request at one below it succeeds and moves the
  // counter to the maximum; from there every request gets nothing and the counter stays put
  // instead of wrapping to 0.
  harness.shared->request_identity.store(kLast - 1);
  EXPECT_EQ(take_request_identity(*harness.shared), kLast - 1);
  EXPECT_FALSE(take_request_identity(*harness.shared));
  EXPECT_EQ(harness.shared->request_identity.load(), kLast);

  // The start is still accepted, because the session was at rest. The exhaustion shows only in the
  // status text and in the absence of a published document.
  EXPECT_TRUE(EngineClient(harness.handles).start_playback_session(base_sound(), 1, false));
  EXPECT_EQ(snapshot_harness_session_state(harness).status_text,
            "Audio request identities exhausted");
  EXPECT_FALSE(harness_take_published_document(harness));
}

}  // namespace
}  // namespace veltrane::engine
