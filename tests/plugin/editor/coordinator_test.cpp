// The coordinator's pass with a scripted bridge and clock: the request slot,
// its retransmission, the dispatch of answers and the poll cadence. Snapshots
// are the processor's own.
#include "app/plugin/editor/coordinator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;
using Outcome = bridge::EditorOutcome;

// Stands in for the bridge. It records what the coordinator sends and replies with nothing until a
// test stores an answer, so a request stays open across as many passes as the test wants.
struct ScriptedServices final : CoordinatorServices {
  std::uint64_t connection_generation() override { return generation; }
  // The request's own content is dropped and its variant index is kept. Each ticket takes the next
  // number, which is the key that answer() and take_response() meet on.
  editor::SessionResult<bridge::RequestTicket> submit(const bridge::RequestWire& request,
                                                      bridge::RetainedStorage) override {
    sent.push_back(request.kind.index());
    return bridge::RequestTicket{1, generation, ++number};
  }
  // An empty optional is a success that means "not answered yet", which differs from an error. A
  // delivered answer stays in the map, but numbers are not reused, so it cannot reach a later
  // request.
  editor::SessionResult<std::optional<Outcome>> take_response(
      const bridge::RequestTicket& ticket) override {
    auto found = answers.find(ticket.number);
    if (found == answers.end()) return std::optional<Outcome>();
    return std::optional<Outcome>(found->second);
  }
  editor::SessionResult<void> retransmit(const bridge::RequestTicket&) override {
    ++retransmits;
    return {};
  }
  // Shares the counter with submit(). The number is recorded before the increment: with number at
  // 4, 5 is stored and the ticket carries 5 as well.
  editor::SessionResult<bridge::RequestTicket> send_observation_request() override {
    observations.push_back(number + 1);
    return bridge::RequestTicket{1, generation, ++number};
  }
  // Just the newest ticket gets an answer. If another request has raised the counter since, the
  // older observation stays open.
  editor::SessionResult<std::optional<ObservationAnswer>> take_observation(
      const bridge::RequestTicket& ticket) override {
    if (!answer_observations || ticket.number != number) return std::optional<ObservationAnswer>();
    return std::optional<ObservationAnswer>(ObservationAnswer{});
  }
  void abandon(const bridge::RequestTicket&) override { ++abandoned; }
  bool cancel(const bridge::RequestTicket&) override {
    ++cancelled;
    return true;
  }
  void refresh_host_parameters() override { ++refreshes; }
  editor::ResourceHandle resources() override { return budget; }

  // Answers the latest request.
  void answer(Outcome outcome) { answers[number] = std::move(outcome); }

  // A test raises this to play a changed host connection. The coordinator compares it with its own
  // connection_generation.
  std::uint64_t generation = 1;
  // The last ticket number handed out, shared by requests and observations. Zero means that
  // nothing has been sent.
  std::uint64_t number = 0;
  std::vector<std::size_t> sent;  // the request variant's index
  std::vector<std::uint64_t> observations;
  std::map<std::uint64_t, Outcome> answers;
  bool answer_observations = false;
  int retransmits = 0;
  int abandoned = 0;
  int cancelled = 0;
  int refreshes = 0;
  // The fixture fills this from the controller core before the first pass, so a session opened by
  // the coordinator uses the same budget handle as the fixture's open().
  editor::ResourceHandle budget;
};

// A payload for the queue of physical controls. The tests look at whether the queue holds entries,
// not at this value.
const editor::PhysicalControl kMacro{synth_host::PrivateControlUpdate::Macro{1, 0.5f}};

// These are positions of alternatives in the request variant. They have to follow its order, or
// the comparisons with sent would name the wrong request.
constexpr std::size_t kSnapshotRequest = 0;
constexpr std::size_t kStatusRequest = 2;

// Two paths run side by side here. snapshot() and status() ask the real processor through the real
// bridge, while the coordinator's own traffic goes to ScriptedServices, so fetching an answer does
// not move services.number.
class CoordinatorTest : public EditorHostFixture {
 protected:
  // The base has to run first because core() needs the controller. Copying the generation keeps
  // the first pass from seeing a changed host.
  void SetUp() override {
    EditorHostFixture::SetUp();
    services.budget = core().budget;
    coordinator.connection_generation = services.generation;
  }
  // One pass at a scripted moment. Time is an offset from t0 and moves only when a test names
  // another offset, so no test waits in real time.
  editor::SessionResult<void> pass(Instant::duration at) {
    return coordinator_pump(coordinator, services, t0 + at);
  }
  // Needs two passes: the first sends the snapshot request, the second takes its answer. That
  // second pass also sends the first slow status, so callers start with a status request in the
  // slot, sent at 1 ms.
  void open_session() {
    ASSERT_TRUE(pass(0ms));
    services.answer(Outcome{Outcome::Snapshot{snapshot()}});
    auto opened = pass(1ms);
    ASSERT_TRUE(opened) << session_text(opened.error());
    ASSERT_TRUE(coordinator.session.has_value());
  }

  ScriptedServices services;
  EditorCoordinator coordinator;
  Instant t0 = Instant{} + 100s;
};

// Walks the slot through its whole life: sent at 0, sent again at 500 ms, answered at 1000 ms,
// then filled at once by the next request.
TEST_F(CoordinatorTest, FirstSnapshotIsRetransmittedAtHalfASecondAndOpensTheSession) {
  ASSERT_TRUE(pass(0ms));
  EXPECT_EQ(services.sent, (std::vector<std::size_t>{kSnapshotRequest}));
  ASSERT_TRUE(pass(490ms));
  EXPECT_EQ(services.retransmits, 0);
  ASSERT_TRUE(pass(500ms));
  EXPECT_EQ(services.retransmits, 1);
  // A retransmission moves sent_at forward, so the half second counts from the last sending. The
  // next one would be due at 1000 ms, which is why 990 ms stays quiet.
  EXPECT_EQ(coordinator.pending_request.sent_at, t0 + 500ms);
  ASSERT_TRUE(pass(990ms));
  EXPECT_EQ(services.retransmits, 1);

  services.answer(Outcome{Outcome::Snapshot{snapshot()}});
  auto opened = pass(1000ms);
  ASSERT_TRUE(opened) << session_text(opened.error());
  ASSERT_TRUE(coordinator.session.has_value());
  EXPECT_EQ(coordinator.status_text, kFirstSessionText);
  EXPECT_FALSE(coordinator.refresh_requested);
  // Idle at once: the first background poll is a slow status.
  EXPECT_EQ(services.sent, (std::vector<std::size_t>{kSnapshotRequest, kStatusRequest}));
  EXPECT_EQ(coordinator.pending_request.kind, RequestKind::kStatus);
}

TEST_F(CoordinatorTest, PollCadence) {
  open_session();
  ASSERT_EQ(coordinator.pending_request.kind, RequestKind::kStatus);
  // This is the status sent while the session opened, at t0 + 1 ms. The later slow polls are
  // measured from it.
  const Instant slow_status = *coordinator.last_status_at;
  services.answer(Outcome{Outcome::Status{status()}});
  ASSERT_TRUE(pass(2ms));
  EXPECT_TRUE(coordinator.status_answered);
  // Until the view acknowledges the answer, nothing more is polled.
  ASSERT_TRUE(pass(100ms));
  EXPECT_FALSE(coordinator.pending_request.sent_at.has_value());
  coordinator.status_answered = false;

  // Observations at least 33 ms apart between slow status polls, which
  // come every half second.
  services.answer_observations = true;
  std::vector<Instant> observed;
  std::vector<Instant> statuses;
  // Steps of one millisecond let the loop see each sending at the finest spacing the checks below
  // use.
  for (int ms = 100; ms <= 1100; ++ms) {
    const std::size_t before = services.sent.size();
    const std::size_t observations = services.observations.size();
    ASSERT_TRUE(pass(std::chrono::milliseconds(ms)));
    if (services.observations.size() != observations) observed.push_back(t0 + 1ms * ms);
    if (services.sent.size() != before) {
      statuses.push_back(t0 + 1ms * ms);
      // A status sent in this pass is answered in the next, so it holds the slot for a single step
      // and hardly disturbs the observations.
      services.answer(Outcome{Outcome::Status{status()}});
    }
    // The loop plays the view and acknowledges both kinds of answer after each pass. An
    // unacknowledged status would stop the polling, as the step at 100 ms showed.
    coordinator.status_answered = false;
    coordinator.observation_answered = false;
  }
  ASSERT_GE(observed.size(), 2u);
  for (std::size_t i = 1; i < observed.size(); ++i) {
    EXPECT_GE(observed[i] - observed[i - 1], 33ms);
    // The one millisecond of slack is one step of the loop.
    EXPECT_LE(observed[i] - observed[i - 1], 34ms);
  }
  // Counting from 1 ms, the slow polls fall at 501 and 1001 ms. The next would be at 1501 ms,
  // outside the loop, so there are exactly two.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], slow_status + 500ms);
  EXPECT_EQ(statuses[1], statuses[0] + 500ms);
}

TEST_F(CoordinatorTest, RenderStatusPollsAreThirtyMillisecondsApart) {
  open_session();
  services.answer(Outcome{Outcome::Status{status()}});
  ASSERT_TRUE(pass(2ms));
  coordinator.status_answered = false;
  // An accepted edit that the host has not rendered yet.
  synth_host::SessionRevision awaited = coordinator.session->host.session;
  // The number lies one above the host's, so the processor's own status answers do not meet it and
  // the render polls go on to the end of the loop.
  awaited.number += 1;
  coordinator.session->awaiting_render = awaited;
  std::vector<int> polls;
  for (int ms = 10; ms <= 100; ms += 5) {
    const std::size_t before = services.sent.size();
    ASSERT_TRUE(pass(std::chrono::milliseconds(ms)));
    // No flag has to be cleared here, unlike in PollCadence, because the answer to a render status
    // does not set status_answered.
    if (services.sent.size() != before) {
      EXPECT_EQ(coordinator.pending_request.kind, RequestKind::kRenderStatus);
      polls.push_back(ms);
      services.answer(Outcome{Outcome::Status{status()}});
    }
  }
  // The first poll goes out at 10 ms. At 35 ms only 25 ms have passed, so the next leaves at 40
  // ms, and likewise at 70 and 100 ms.
  EXPECT_EQ(polls, (std::vector<int>{10, 40, 70, 100}));
}

// A new connection cannot tell whether an edit sent over the old one was admitted. The coordinator
// therefore asks for a refresh but holds it back while that edit is unresolved.
TEST_F(CoordinatorTest, HostChangeWithAnEditInFlightSendsNothingMoreForIt) {
  open_session();
  coordinator.in_flight_edit = editor::PreparedTicket{coordinator.session->token, 1};
  // The edit is marked as sent under generation 1. Raising the services to 2 afterwards is what
  // makes it uncertain.
  coordinator.in_flight_generation = services.generation;
  coordinator.pending_physical_controls = {kMacro, kMacro};
  services.generation = 2;
  const std::size_t before = services.sent.size();
  ASSERT_TRUE(pass(50ms));
  EXPECT_EQ(coordinator.status_text, kHostChangedText);
  EXPECT_EQ(coordinator.connection_generation, 2u);
  EXPECT_TRUE(coordinator.refresh_requested);
  // Controls still waiting for the old host are dropped rather than sent to the new one.
  EXPECT_TRUE(coordinator.pending_physical_controls.empty());
  EXPECT_TRUE(coordinator_edit_uncertain(coordinator, services.generation));
  // Five seconds are far beyond each poll interval and the half second for retransmission, so an
  // unchanged count means the coordinator is really holding back, not just early.
  ASSERT_TRUE(pass(5s));
  EXPECT_EQ(services.sent.size(), before);
  EXPECT_FALSE(coordinator.pending_request.sent_at.has_value());
}

// Each row plants one pending request, gives it one outcome and checks what a single pass leaves
// behind: the error text, the batch of controls and the wish for a refresh.
TEST_F(CoordinatorTest, DispatchOfAnswers) {
  using Kind = RequestKind;
  // batch_kept tells whether physical_batch_in_flight survives the pass, and refresh whether
  // refresh_requested is set after it.
  struct Case {
    const char* name;
    Kind kind;
    Outcome outcome;
    std::string error;  // empty: accepted
    bool batch_kept;
    bool refresh;
  };
  auto refused = [](bridge::EditorRefusal refusal, std::string message = {}) {
    return Outcome{Outcome::Refused{refusal, message}};
  };
  const std::string stale(editor::kStaleHostText);
  const std::string mismatch(kMismatchText);
  // Failed snapshots and failed controls drop the batch, while status, render status and edit
  // requests leave it alone. An outcome of the wrong type is a mismatch and asks for no refresh.
  // Accepted controls keep the batch and ask for a refresh.
  const Case cases[] = {
      {"snapshot, stale host", Kind::kSnapshot, refused(bridge::EditorRefusal::stale_host), stale,
       false, true},
      {"fenced snapshot, rejected", Kind::kFencedSnapshot,
       refused(bridge::EditorRefusal::rejected, "busy"), "host admission rejected: busy", false,
       true},
      {"render status, invalid", Kind::kRenderStatus,
       refused(bridge::EditorRefusal::invalid, "bad"), "host admission rejected: bad", true, false},
      {"status, unsupported", Kind::kStatus, refused(bridge::EditorRefusal::unsupported),
       "unsupported editor request", true, false},
      {"controls, stale host", Kind::kPhysicalControls, refused(bridge::EditorRefusal::stale_host),
       stale, false, true},
      {"controls accepted", Kind::kPhysicalControls, Outcome{Outcome::UnboundControlsAccepted{}},
       "", true, true},
      {"snapshot, status", Kind::kSnapshot, Outcome{Outcome::Status{}}, mismatch, false, false},
      {"controls, status", Kind::kPhysicalControls, Outcome{Outcome::Status{}}, mismatch, false,
       false},
      {"render status, snapshot", Kind::kRenderStatus,
       Outcome{Outcome::Snapshot{editor::HostSnapshot{}}}, mismatch, true, false},
      {"status, status", Kind::kStatus, Outcome{Outcome::Status{}}, "", true, false},
      {"edit without a session", Kind::kEdit, Outcome{Outcome::Status{}},
       std::string(kMissingSessionText), true, false},
  };
  for (const Case& c : cases) {
    // A new coordinator for each row keeps the flags left by one row out of the next.
    EditorCoordinator fresh;
    fresh.connection_generation = services.generation;
    fresh.physical_batch_in_flight.emplace();
    // With background polls held back, the state checked below comes from dispatching the planted
    // answer.
    fresh.requests_suspended = true;
    // The ticket number is raised here and answer() stores under the same number, so the pass
    // finds the outcome for exactly this request.
    fresh.pending_request = PendingRequest{t0, {1, 1, ++services.number}, c.kind};
    services.answer(c.outcome);
    auto result = coordinator_pump(fresh, services, t0 + 1ms);
    EXPECT_EQ(result ? std::string() : session_text(result.error()), c.error) << c.name;
    EXPECT_EQ(fresh.physical_batch_in_flight.has_value(), c.batch_kept) << c.name;
    EXPECT_EQ(fresh.refresh_requested, c.refresh) << c.name;
    // A status request counts as answered even when it was refused, as the "status, unsupported"
    // row shows.
    EXPECT_EQ(fresh.status_answered, c.kind == Kind::kStatus) << c.name;
  }
}

TEST_F(CoordinatorTest, SnapshotsAppliedToAnOpenSession) {
  open_session();
  services.answer(Outcome{Outcome::Status{status()}});
  ASSERT_TRUE(pass(2ms));
  coordinator.status_answered = false;
  // No background polls between the snapshots.
  coordinator.requests_suspended = true;
  // The first pass sends the snapshot request and the second, one millisecond later, applies the
  // answer. Suspension stops the background polls but not a refresh that was asked for.
  auto answer_snapshot = [&](Instant::duration at) {
    coordinator.refresh_requested = true;
    EXPECT_TRUE(pass(at));
    EXPECT_EQ(coordinator.pending_request.kind, RequestKind::kSnapshot);
    services.answer(Outcome{Outcome::Snapshot{snapshot()}});
    return pass(at + 1ms);
  };

  // The same sound: nothing to say.
  coordinator.status_text.clear();
  ASSERT_TRUE(answer_snapshot(10ms));
  EXPECT_EQ(coordinator.status_text, "");
  EXPECT_EQ(coordinator.change_counter, 0u);

  // Another sound than the session's: it follows, with its sentence.
  coordinator.session->host.session.number += 1;
  ASSERT_TRUE(answer_snapshot(20ms));
  EXPECT_EQ(coordinator.status_text, kDifferentSoundText);
  EXPECT_EQ(coordinator.change_counter, 1u);
  expect_session_is_host(*coordinator.session);

  // A reload resets the local history.
  coordinator.reload_requested = true;
  ASSERT_TRUE(answer_snapshot(30ms));
  EXPECT_EQ(coordinator.status_text, kReloadedText);
  EXPECT_FALSE(coordinator.reload_requested);
  // The counter rises for a different sound, not for a reload of the same one: 0, 1 and 1 over the
  // three steps.
  EXPECT_EQ(coordinator.change_counter, 1u);
}

TEST_F(CoordinatorTest, AFencedSnapshotWithoutProgressIsRefused) {
  // A batch of controls in flight makes the first request a fenced snapshot instead of a plain
  // one.
  coordinator.physical_batch_in_flight.emplace();
  ASSERT_TRUE(pass(0ms));
  ASSERT_EQ(coordinator.pending_request.kind, RequestKind::kFencedSnapshot);
  editor::HostSnapshot answer = snapshot();
  // The rest of the answer is the processor's real snapshot, so the absent fence is the one thing
  // that can cause the refusal.
  answer.fence.reset();
  services.answer(Outcome{Outcome::SnapshotFenced{answer}});
  auto refused = pass(1ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(session_text(refused.error()), kFenceOmittedText);
  EXPECT_FALSE(coordinator.physical_batch_in_flight.has_value());
  EXPECT_FALSE(coordinator.session.has_value());
}

}  // namespace
}  // namespace veltrane::plugin::editor_test

namespace veltrane::plugin::editor_test {
namespace {

// A poll can be asked again later, so suspending cancels it. Edits and controls carry changes to
// the host, and their slot stays open for the answer.
TEST_F(CoordinatorTest, SuspendingGivesUpPollsButNotEditsOrControls) {
  for (const RequestKind kind :
       {RequestKind::kSnapshot, RequestKind::kFencedSnapshot, RequestKind::kRenderStatus,
        RequestKind::kStatus, RequestKind::kEdit, RequestKind::kPhysicalControls,
        RequestKind::kObservation}) {
    EditorCoordinator fresh;
    fresh.pending_request = PendingRequest{t0, {1, 1, 9}, kind};
    coordinator_suspend(fresh, services);
    const bool kept = kind == RequestKind::kEdit || kind == RequestKind::kPhysicalControls;
    EXPECT_EQ(fresh.pending_request.sent_at.has_value(), kept) << int(kind);
    EXPECT_TRUE(fresh.requests_suspended);
  }
  // The services are shared by all rounds, so the count adds up: seven kinds less the two kept
  // ones gives five cancellations.
  EXPECT_EQ(services.cancelled, 5);
}

// Equal inputs have to give an equal fingerprint, and each listed change has to move it. A change
// that did not would leave the view showing old content.
TEST_F(CoordinatorTest, TheFingerprintFollowsWhatTheViewDraws) {
  open_session();
  const std::uint8_t frame[] = {1, 2, 3};
  const std::uint64_t base = coordinator_fingerprint(coordinator, frame);
  EXPECT_EQ(coordinator_fingerprint(coordinator, frame), base);
  const std::uint8_t other_frame[] = {1, 2, 4};
  EXPECT_NE(coordinator_fingerprint(coordinator, other_frame), base);
  // Each entry alters one thing. The flags are inverted rather than set, so the entry is a change
  // whatever value they had.
  const std::vector<std::function<void(EditorCoordinator&)>> changes = {
      [](EditorCoordinator& c) { c.connection_generation += 1; },
      [](EditorCoordinator& c) { c.change_counter += 1; },
      [](EditorCoordinator& c) { c.reload_requested = !c.reload_requested; },
      [](EditorCoordinator& c) { c.refresh_requested = !c.refresh_requested; },
      [](EditorCoordinator& c) { c.queued_edit = QueuedEdit{}; },
      [](EditorCoordinator& c) { c.pending_physical_controls.push_back(kMacro); },
      [](EditorCoordinator& c) { c.pending_request = PendingRequest{}; },
      [](EditorCoordinator& c) { c.status_text += "."; },
      [](EditorCoordinator& c) { c.session->host.session.number += 1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Working on a copy keeps the changes from adding up. The printed index names the entry that
    // failed, counted from 0, so 7 is the status text.
    EditorCoordinator changed = coordinator;
    changes[i](changed);
    EXPECT_NE(coordinator_fingerprint(changed, frame), base) << i;
  }
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
