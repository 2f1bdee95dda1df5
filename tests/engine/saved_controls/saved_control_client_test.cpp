/*
 * Checks what the engine client decides for itself before a saved-control command leaves it. The
 * tests write the session state that the client reads, call the client, and then act as the worker
 * by taking the command from the receiving end. The channel holds one command, so a second call is
 * refused until the first has been taken. A submission that cannot be sent returns its plan inside
 * the error, and one that is sent returns a receiver for the reply.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {
namespace {

constexpr std::uint64_t kClientStream = 21;
constexpr std::uint64_t kClientDocument = 5;
constexpr std::uint64_t kClientRevision = 8;

// Starts from the default state under the lock, so whatever an earlier step changed, such as a
// cleared stream identity, is gone after the call.
void publish_replay(EngineServiceShared& shared, bool ready) {
  auto session = shared.session.lock();
  *session = default_playback_session_state();
  session->audio_running = true;
  session->replay_active = true;
  // Readiness matters for a reservation but not for a submission: with `ready` false a reservation
  // is told to wait, while a submission still goes out.
  session->replay_flag = ready;
  session->replay_extra.value = kClientStream;
  session->replay_extra.pair = std::pair{kClientDocument, kClientRevision};
}

// The echo 3 and the request number 77 differ from the other numbers, so a swapped field would
// show up in the identities compared after sending.
SavedControlSubmission client_plan() {
  SavedControlSubmission plan;
  plan.owner = std::make_shared<int>(1);
  plan.controls = std::make_shared<int>(2);
  plan.request = std::make_shared<const PreparedSavedControl>(
      PreparedSavedControl{kClientStream, 77, nullptr});
  plan.document = kClientDocument;
  plan.revision = kClientRevision;
  plan.stream = kClientStream;
  plan.echo = 3;
  return plan;
}

TEST(SavedControlClientTest, AReservationNeedsAReadyMatchingReplay) {
  EngineHarnessSession harness = open_engine_service_for_harness(nullptr);
  const EngineClient client(harness.handles);
  const SavedControlIdentity owner = std::make_shared<int>(0);

  const std::string wait = "Wait for a matching saved replay with a future source boundary";
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision, owner).error(),
            wait);
  // The document and revision match here, so the missing readiness alone causes the refusal. The
  // next attempt turns this round: ready, but asking for revision 9 where 8 is playing.
  publish_replay(*harness.shared, false);
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision, owner).error(),
            wait);
  publish_replay(*harness.shared, true);
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision + 1, owner).error(),
            wait);
  // The pair still matches and the replay is ready, so the call gets past the waiting check and
  // fails on the missing stream with a text of its own.
  harness.shared->session.lock()->replay_extra.value.reset();
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision, owner).error(),
            "No saved replay stream identity");

  publish_replay(*harness.shared, true);
  auto sent = client.request_saved_control_plan(kClientDocument, kClientRevision, owner);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->stream, kClientStream);
  // The worker has not taken the first command yet.
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision, owner).error(),
            "Saved control command is already pending");

  // Taking the command also empties the channel. Otherwise the last call of this test would be
  // refused as pending and not for its exhausted identities.
  auto received = harness.receivers.saved_controls.try_receive();
  ASSERT_TRUE(received);
  const auto& reserve = std::get<SavedControlCommand::Reserve>(received->command);
  EXPECT_EQ(reserve.owner, owner);
  EXPECT_EQ(reserve.request, sent->request);
  EXPECT_EQ(reserve.stream, kClientStream);

  // At the largest 64-bit value there is no further request number to hand out; counting on would
  // wrap to 0 and repeat numbers.
  harness.shared->request_identity.store(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(client.request_saved_control_plan(kClientDocument, kClientRevision, owner).error(),
            "Audio request identities exhausted");
}

TEST(SavedControlClientTest, ASubmissionThatCannotBeSentHandsThePlanBack) {
  EngineHarnessSession harness = open_engine_service_for_harness(nullptr);
  const EngineClient client(harness.handles);
  publish_replay(*harness.shared, true);
  auto reserved =
      client.request_saved_control_plan(kClientDocument, kClientRevision, std::make_shared<int>(0));
  ASSERT_TRUE(reserved);
  // The reservation has to be taken out first, or the submission that should go through below
  // would find the channel occupied.
  ASSERT_TRUE(harness.receivers.saved_controls.try_receive());

  // Audio stopped between the reservation and the submission.
  *harness.shared->session.lock() = default_playback_session_state();
  const SavedControlSubmission plan = client_plan();
  auto stopped = client.submit_saved_control_plan(plan);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "Saved replay stopped or changed before submission");
  // The pointers are compared, so the caller gets back the very request and controls it handed in
  // and can submit them again, as happens next.
  EXPECT_EQ(stopped.error().plan.request, plan.request);
  EXPECT_EQ(stopped.error().plan.controls, plan.controls);

  publish_replay(*harness.shared, false);
  auto sent = client.submit_saved_control_plan(plan);
  ASSERT_TRUE(sent) << sent.error().text;
  // The order is document, revision, stream, echo and request, which gives 5, 8, 21, 3 and 77.
  EXPECT_EQ(sent->identities,
            (SavedControlIdentities{kClientDocument, kClientRevision, kClientStream, 3, 77}));
  auto full = client.submit_saved_control_plan(plan);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text, "Saved control command is already pending");
  EXPECT_EQ(full.error().plan.request, plan.request);

  // The command the worker takes carries the plan; its reply is unwritten.
  auto received = harness.receivers.saved_controls.try_receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(std::get<SavedControlCommand::Submit>(received->command).request, plan.request);
  EXPECT_EQ(sent->reply.writes(), 0u);
  // The received command owns the publisher of the reply. Destroying it unanswered marks the reply
  // as abandoned, so the client is not left waiting on a pending one.
  received.reset();
  EXPECT_TRUE(std::holds_alternative<ReplyAbandoned>(sent->reply.poll()));
}

}  // namespace
}  // namespace veltrane::engine
