// The retained editor session of a real controller paired with the
// processor through the test host's proxies, without a view: its pump on
// the host's run loop, the first snapshot, and the host callbacks.
#include <gtest/gtest.h>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/history.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;

// Runs a controller's retained editor on a clock the tests move by hand. A test either calls
// history_pump_at with an explicit time or steps the run loop of frame_, then reads the
// coordinator, where the pending request, the session, the queued edit and the status text live.
// Opening a session takes two passes: one sends the snapshot request, a later one applies the
// answer. Tests that let the view go use controller_pump_release, after which the run loop's timer
// does the pumping until terminate.
class RetainedSessionTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    // The editor reads its time from the same run loop that fires its timers, so one advance moves
    // both and no test depends on real time.
    host().set_clock([this] { return frame_->run_loop().now(); });
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }
  UiScheduler scheduler() { return view_query_run_loop(frame_.get()).value(); }

  // One object plays both host roles: it records the component handler calls and supplies the run
  // loop that scheduler() looks up.
  host::Ref<host::ComponentHandler> frame_ = host::make_ref<host::ComponentHandler>();
};

TEST_F(RetainedSessionTest, FirstSnapshotOpensTheSession) {
  // The first pass only sends the request, so it is still pending here; the session appears on the
  // second pass, 1 ms later.
  auto busy = history_pump_at(host(), host(), host().now());
  ASSERT_TRUE(busy) << session_text(busy.error());
  EXPECT_EQ(coordinator().pending_request.kind, RequestKind::kSnapshot);
  EXPECT_TRUE(coordinator().pending_request.sent_at.has_value());
  busy = history_pump_at(host(), host(), host().now() + 1ms);
  ASSERT_TRUE(busy) << session_text(busy.error());
  ASSERT_TRUE(coordinator().session.has_value()) << coordinator().status_text;
  EXPECT_EQ(coordinator().status_text, kFirstSessionText);
  expect_session_is_host(*coordinator().session);
  EXPECT_FALSE(*busy);
}

TEST_F(RetainedSessionTest, ThePumpDrivesTheDetachedSessionAndTerminateStopsIt) {
  // Acquire stands in for an open view and must come before the release below, which hands pumping
  // over to the run loop's timer.
  ASSERT_TRUE(controller_pump_acquire(core().editor));
  // A snapshot asked for while the view was open, and an edit queued: the
  // snapshot is given up when the view goes, the edit is still owed.
  ASSERT_TRUE(history_pump_at(host(), host(), host().now()));
  coordinator().queued_edit = QueuedEdit{QueuedEdit::Undo{}};
  controller_pump_release(host(), scheduler());
  EXPECT_FALSE(coordinator().pending_request.sent_at.has_value());
  EXPECT_EQ(frame_->run_loop().periods(), (std::vector<vst3::Linux::TimerInterval>{kPumpPeriodMs}));
  // The first step lets the detached pump ask for a new snapshot, the second lets it apply the
  // answer. The undo then leaves the queue even though a fresh session has no history to step
  // through.
  frame_->run_loop().advance(30ms);
  frame_->run_loop().advance(30ms);
  EXPECT_FALSE(coordinator().queued_edit.has_value());
  ASSERT_TRUE(coordinator().session.has_value()) << coordinator().status_text;
  EXPECT_EQ(coordinator().status_text, kFirstSessionText);
  EXPECT_TRUE(coordinator().requests_suspended);
  // Terminate must remove the timer itself; an expiry that still arrives afterwards has to report
  // false.
  controller_->terminate();
  EXPECT_TRUE(frame_->run_loop().periods().empty());
  EXPECT_FALSE(controller_pump_expired(host()));
}

TEST_F(RetainedSessionTest, APassMeetsTheControllersRequestForOne) {
  // The flag is set on the core, not on the editor: refresh_pending has to see it there, and a
  // single pass has to clear it.
  core().intents_dirty.store(true);
  EXPECT_TRUE(host().refresh_pending());
  ASSERT_TRUE(history_pump_at(host(), host(), host().now()));
  EXPECT_FALSE(host().refresh_pending());
}

TEST_F(RetainedSessionTest, AnAnswerArrivingWhileDrainingIsAppliedAtOnce) {
  ASSERT_TRUE(controller_pump_acquire(core().editor));
  coordinator().queued_edit = QueuedEdit{QueuedEdit::Undo{}};
  controller_pump_release(host(), scheduler());
  // The draining pump asks for a snapshot whose answer is lost.
  to_controller().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  frame_->run_loop().advance(30ms);
  // A lost answer leaves the request marked as sent, so its ticket can be used again below.
  ASSERT_TRUE(coordinator().pending_request.sent_at.has_value());
  ASSERT_FALSE(coordinator().session.has_value());
  // Sent again and answered between two ticks: the answer is applied then.
  to_controller().set_delivery(host::ConnectionProxy::Delivery::kForward);
  // The run loop does not advance between this call and the checks, so the session and the settled
  // undo can only come from the delivery of the answer itself.
  ASSERT_TRUE(core().bridge->client_retransmit_request(coordinator().pending_request.ticket));
  EXPECT_TRUE(coordinator().session.has_value()) << coordinator().status_text;
  EXPECT_FALSE(coordinator().queued_edit.has_value());
  controller_->terminate();
  EXPECT_TRUE(frame_->run_loop().periods().empty());
}

TEST_F(RetainedSessionTest, MarkingTheHostDirtyCallsSetDirty) {
  controller_mark_host_dirty(core());
  int dirty = 0;
  for (const auto& call : frame_->calls()) {
    if (call.kind == host::ComponentHandler::Kind::kSetDirty && call.flags == 1) ++dirty;
  }
  EXPECT_EQ(dirty, 1);
}

TEST_F(RetainedSessionTest, StepsOfHistoryWaitForAnEndedGestureToBeDelivered) {
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kUndo), false);
  ASSERT_TRUE(history_pump_at(host(), host(), host().now()));
  ASSERT_TRUE(history_pump_at(host(), host(), host().now() + 1ms));
  ASSERT_TRUE(coordinator().session.has_value()) << coordinator().status_text;
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kUndo), false);
  sound::SoundEditSession& sound = coordinator().session->sound;
  // The entry has the same sound before and after, which gives undo one step without changing the
  // sound; redo stays empty.
  sound::record_sound_history_entry(
      sound.history.edit(), sound::make_sound_history_entry("Set", sound.current, sound.current));
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kUndo), true);
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kRedo), false);
  coordinator().private_gesture =
      PrivateGesture{sound::begin_sound_edit_transaction(sound, "drag"), 1, {}, {}, {}, false};
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kUndo), true);
  // A gesture still in progress does not block undo. Once finished but still held here, it is
  // waiting for delivery, and undo is refused until then.
  coordinator().private_gesture->finished = true;
  EXPECT_EQ(history_can_step_history(host(), HistoryStep::kUndo), false);
}

TEST_F(RetainedSessionTest, ACommandFromInsideAHostCallbackIsRefusedAsPending) {
  // The host calls back into the editor from inside setDirty.
  std::string inner;
  frame_->on_call = [&](const host::ComponentHandler::Call& call) {
    if (call.kind != host::ComponentHandler::Kind::kSetDirty) return;
    auto nested = history_set_status(host(), "inner");
    inner = nested ? "ran" : session_text(nested.error());
  };
  auto outer = history_pump_at(host(), host(), host().now());
  ASSERT_TRUE(outer);
  // setDirty is called while owner_run still holds the coordinator, so the nested
  // history_set_status is a re-entry and must come back as an error, not run or wait.
  auto marked = owner_run(host(), [&](EditorCoordinator& retained) -> editor::SessionResult<void> {
    retained.status_text = "outer";
    controller_mark_host_dirty(core());
    return {};
  });
  // The callback captures the local string by reference, and frame_ outlives this test body, so it
  // is removed before the string goes away.
  frame_->on_call = nullptr;
  ASSERT_TRUE(marked);
  EXPECT_EQ(inner, editor::kAdmissionPendingText);
  EXPECT_EQ(coordinator().status_text, "outer");
}

TEST_F(RetainedSessionTest, TheFirstSnapshotGivesTheHostedPanelsTheirControlView) {
  EXPECT_FALSE(host_automation_view(coordinator()).has_value());
  ASSERT_TRUE(history_pump_at(host(), host(), host().now()));
  ASSERT_TRUE(history_pump_at(host(), host(), host().now() + 1ms));
  ASSERT_TRUE(coordinator().session.has_value()) << coordinator().status_text;
  const std::optional<HostAutomationView> view = host_automation_view(coordinator());
  ASSERT_TRUE(view.has_value());
  const synth_host::State& state = coordinator().coherent_observation->document.state;
  EXPECT_EQ(view->identity, coordinator().coherent_observation->document.authoring);
  // The four counts split the host slots without overlap or gap, so they must add up to the full
  // slot count.
  EXPECT_EQ(view->exposed + view->retired + view->hidden + view->available,
            synth_host::kHostSlotCount);
  EXPECT_EQ(coordinator().control_view->exposed, editor::exposed_targets(state));
  // Every exposed target is a row carrying its slot; the rest carry none.
  std::uint64_t with_slot = 0;
  for (const ExposureRow& row : view->rows) {
    EXPECT_FALSE(row.label.empty());
    if (!row.exposed_slot) continue;
    ++with_slot;
    // An assertion, not an expectation, because the next line indexes bindings with this slot.
    ASSERT_LT(*row.exposed_slot, state.bindings.size());
    EXPECT_EQ(state.bindings[*row.exposed_slot], row.target);
  }
  EXPECT_EQ(with_slot, view->exposed);
  EXPECT_EQ(view->policy, state.new_target_policy);
  EXPECT_FALSE(view->can_undo);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
