// The retained editor owner and the controller pump, driven by the test
// host's run loop and its clock, with a scripted coordinator step.
#include "app/plugin/editor/owner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

using namespace std::chrono_literals;
using editor::SessionResult;
using test::vst3_host::ComponentHandler;
using test::vst3_host::make_ref;

// Drives the controller pump and owner_run against a host double whose answers are plain fields,
// with time taken from the test run loop. The pump tests take a lease, release it and advance the
// loop; timer ticks then reach pump_step, and the step count and the registered periods show
// whether draining goes on. The tests and the code under test share the coordinator and pump state
// inside the owner, so a test sets up a request in flight by writing to it between calls. The
// owner tests call owner_run directly and check which coordinator is in place afterwards.
struct ScriptedHost final : EditorHost {
  explicit ScriptedHost(test::vst3_host::RunLoop& loop) : loop(loop) {}
  EditorOwner& editor_owner() override { return owner; }
  SessionResult<void> services_access() override {
    if (!is_initialized) return editor::refuse("controller is not initialized");
    return {};
  }
  bool initialized() override { return is_initialized; }
  std::uint64_t connection_generation() override { return generation; }
  bool refresh_pending() override { return refresh; }
  void deliver_pending_intent() override { ++delivered; }
  bool flush_observation_intents() override { return flush_ok; }
  bool observation_intent_queued() override { return intent_queued; }
  SessionResult<bool> pump_step(Instant now) override {
    // Counted before the script runs, so a script that reads steps sees its own pass number,
    // starting at 1.
    ++steps;
    // True means work remains and keeps the timer; without a script the pass reports false, which
    // lets the pump stop.
    return step ? step(now) : SessionResult<bool>(false);
  }
  Instant now() override { return loop.now(); }

  test::vst3_host::RunLoop& loop;
  EditorOwner owner;
  bool is_initialized = true;
  std::uint64_t generation = 1;
  bool refresh = false;
  bool flush_ok = true;
  bool intent_queued = false;
  int delivered = 0;
  int steps = 0;
  std::function<SessionResult<bool>(Instant)> step;
};

std::string text_of(const editor::EditorSessionError& error) {
  return editor::fmt_editor_session_error(error);
}

struct PumpTest : ::testing::Test {
  // Declaration order matters: loop refers into frame and host keeps a reference to loop, so frame
  // has to be built first and destroyed last.
  test::vst3_host::Ref<ComponentHandler> frame = make_ref<ComponentHandler>();
  test::vst3_host::RunLoop& loop = frame->run_loop();
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>(loop);
  UiScheduler scheduler = view_query_run_loop(frame.get()).value();

  EditorCoordinator& coordinator() { return *host->owner.owner; }
  const PumpState& pump() { return host->owner.pump; }
  // A failed ASSERT returns from this helper only; the calling test carries on after it.
  void acquire() { ASSERT_TRUE(controller_pump_acquire(host).has_value()); }
  // A request in flight: the detached session still owes the host work.
  void send_request() { coordinator().pending_request.sent_at = loop.now(); }

  // The body runs before the members are destroyed, so the loop and the host are still there to
  // unregister from. A test may have left unregistering refused, hence the reset before the stop.
  ~PumpTest() override {
    // Leaves no timer with the run loop pointing at a handler that goes.
    loop.refuse_unregister(vst3::kResultOk);
    controller_pump_stop(*host);
  }
};

TEST_F(PumpTest, EditInFlightKeepsTheTimerUntilItsAnswerIsApplied) {
  acquire();
  send_request();
  host->step = [&](Instant) -> SessionResult<bool> {
    // The answer is applied on the third pass.
    if (host->steps == 3) coordinator().pending_request.sent_at.reset();
    // Read after the reset above, so the third pass itself reports that nothing remains and the
    // timer goes on that same tick.
    return coordinator().pending_request.sent_at.has_value();
  };
  controller_pump_release(*host, scheduler);
  EXPECT_EQ(loop.periods(), (std::vector<vst3::Linux::TimerInterval>{kPumpPeriodMs}));
  EXPECT_TRUE(coordinator().requests_suspended);
  // Ticks at 30 and 60 ms make two passes; the 30 ms added below bring the third.
  loop.advance(60ms);
  EXPECT_EQ(host->steps, 2);
  EXPECT_FALSE(loop.periods().empty());
  loop.advance(30ms);
  EXPECT_EQ(host->steps, 3);
  EXPECT_TRUE(loop.periods().empty());
  EXPECT_EQ(pump().timer, nullptr);
  // Room for ten more ticks if a timer were still registered.
  loop.advance(300ms);
  EXPECT_EQ(host->steps, 3);
  // Running out of work is not expiry: the pump stopped before its deadline.
  EXPECT_FALSE(controller_pump_expired(*host));
}

TEST_F(PumpTest, NothingOutstandingStopsAtOnceWithoutRegistering) {
  struct Case {
    const char* name;
    bool refresh;
    bool intent_queued;
    int registrations;
  };
  // The request slot stays empty in these cases, so the two flags alone decide whether the release
  // starts a timer.
  const Case cases[] = {
      {"idle", false, false, 0},
      {"views to refresh", true, false, 1},
      {"an observation intent queued", false, true, 1},
  };
  for (const Case& c : cases) {
    host->refresh = c.refresh;
    host->intent_queued = c.intent_queued;
    // The loop's count runs on across the cases, so the loop body compares differences.
    const int before = loop.registrations();
    acquire();
    controller_pump_release(*host, scheduler);
    EXPECT_EQ(loop.registrations() - before, c.registrations) << c.name;
    EXPECT_EQ(pump().timer != nullptr, c.registrations != 0) << c.name;
    // With the flags cleared and no scripted step, the single tick at 30 ms finds no work and
    // removes the timer.
    host->refresh = false;
    host->intent_queued = false;
    loop.advance(30ms);
    EXPECT_EQ(pump().timer, nullptr) << c.name;
    EXPECT_TRUE(loop.periods().empty()) << c.name;
  }
}

TEST_F(PumpTest, AnAnswerThatNeverComesExpiresFiveSecondsAfterTheLastLease) {
  acquire();
  send_request();
  // Claims work forever, so that nothing but the deadline can end the draining.
  host->step = [](Instant) -> SessionResult<bool> { return true; };
  controller_pump_release(*host, scheduler);
  // Ticks come every 30 ms: the last before the deadline at 4.98 s, the
  // first after it at 5.01 s.
  loop.advance(4999ms);
  EXPECT_FALSE(controller_pump_expired(*host));
  EXPECT_FALSE(loop.periods().empty());
  const int steps = host->steps;
  // 4999 / 30 is 166 with 19 ms left over, so 166 ticks have run.
  EXPECT_EQ(steps, 166);
  loop.advance(11ms);
  EXPECT_TRUE(controller_pump_expired(*host));
  EXPECT_TRUE(loop.periods().empty());
  // The tick at the deadline stops without another step.
  EXPECT_EQ(host->steps, steps);
  // Expiry does not clear the slot: the request still counts as sent and unanswered.
  EXPECT_TRUE(coordinator().pending_request.sent_at.has_value());
}

TEST_F(PumpTest, ReopeningWhileDrainingHandsTheSameSessionOver) {
  acquire();
  send_request();
  coordinator().queued_edit = QueuedEdit{QueuedEdit::Undo{}};
  // Kept as a bare address, to show later that the reopened view gets the same coordinator object
  // and not an equal new one.
  const EditorCoordinator* retained = host->owner.owner.get();
  host->step = [](Instant) -> SessionResult<bool> { return true; };
  controller_pump_release(*host, scheduler);
  loop.advance(90ms);
  EXPECT_EQ(host->steps, 3);
  // Acquiring during the drain removes the timer and the deadline and leaves the queued edit in
  // place.
  acquire();
  EXPECT_TRUE(loop.periods().empty());
  EXPECT_EQ(pump().leases, 1u);
  EXPECT_FALSE(pump().deadline.has_value());
  EXPECT_EQ(host->owner.owner.get(), retained);
  EXPECT_TRUE(coordinator().queued_edit.has_value());
  // Twice the five seconds allowed for draining: a deadline left over from the release would show
  // up here.
  loop.advance(10s);
  EXPECT_EQ(host->steps, 3);
  EXPECT_FALSE(controller_pump_expired(*host));
}

TEST_F(PumpTest, TwoLeasesOneReleasedDoNotDrain) {
  acquire();
  acquire();
  send_request();
  // The first of two releases leaves one lease, so there is no timer, no deadline and no
  // suspension of requests, although a request is in flight. The second release starts the drain.
  controller_pump_release(*host, scheduler);
  EXPECT_EQ(pump().leases, 1u);
  EXPECT_FALSE(pump().deadline.has_value());
  EXPECT_EQ(loop.registrations(), 0);
  EXPECT_FALSE(coordinator().requests_suspended);
  controller_pump_release(*host, scheduler);
  EXPECT_EQ(loop.registrations(), 1);
}

TEST_F(PumpTest, AnOlderTimersTickDoesNothing) {
  acquire();
  controller_pump_stop(*host);
  acquire();
  send_request();
  host->step = [](Instant) -> SessionResult<bool> { return true; };
  controller_pump_release(*host, scheduler);
  // After acquire, stop and acquire again, the timer started by the release carries identity 2. A
  // tick with identity 1 stands for a late call from an earlier timer and must not run a step.
  ASSERT_EQ(pump().timer->identity, 2u);
  controller_pump_tick(host, 1);
  EXPECT_EQ(host->steps, 0);
  controller_pump_tick(host, 2);
  EXPECT_EQ(host->steps, 1);
}

TEST_F(PumpTest, HostRefusalsOfTheTimer) {
  // A refused unregister keeps the draining timer: the view does not attach.
  acquire();
  send_request();
  host->step = [](Instant) -> SessionResult<bool> { return true; };
  controller_pump_release(*host, scheduler);
  loop.refuse_unregister(vst3::kResultFalse);
  auto refused = controller_pump_acquire(host);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()), kTimerRetainedText);
  // The pump still records the timer as registered, because the host has not let go of it.
  EXPECT_TRUE(pump().registered);
  loop.refuse_unregister(vst3::kResultOk);
  // The refused attempt took no lease: after this one, a single release is enough to reach the
  // expiry below.
  acquire();

  // Without a run loop nothing can drain: the pump expires at once.
  controller_pump_release(*host, ui_thread_current());
  EXPECT_TRUE(controller_pump_expired(*host));
  EXPECT_EQ(pump().timer, nullptr);
  EXPECT_TRUE(coordinator().pending_request.sent_at.has_value());
}

TEST_F(PumpTest, AFailingStepStaysInsideOnTimerAndTheNextTickRuns) {
  acquire();
  send_request();
  host->step = [&](Instant) -> SessionResult<bool> {
    // The first pass throws and the later ones return a refusal, so both kinds of failure have to
    // be contained for three ticks to be counted.
    if (host->steps == 1) base::internal_error("step failed");
    return editor::refuse("the host answer could not be read");
  };
  controller_pump_release(*host, scheduler);
  loop.advance(90ms);
  // A failed step is work remaining; only the deadline ends it.
  EXPECT_EQ(host->steps, 3);
  EXPECT_FALSE(loop.periods().empty());
}

TEST_F(PumpTest, AnUninitializedControllerStopsAndDeliversItsIntent) {
  acquire();
  send_request();
  host->is_initialized = false;
  controller_pump_release(*host, scheduler);
  // The release hands over the pending intent once and registers no timer, even though a request
  // is in flight.
  EXPECT_EQ(host->delivered, 1);
  EXPECT_EQ(pump().timer, nullptr);
  EXPECT_EQ(loop.registrations(), 0);
  auto refused = controller_pump_acquire(host);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()), "controller is not initialized");
}

TEST_F(PumpTest, PoisonedLocksReportTheirTexts) {
  try {
    auto held = host->owner.pump_lock.lock();
    // The exception leaves the scope while the guard is held, which poisons the lock for later
    // callers.
    throw std::runtime_error("failed while holding the pump lock");
  } catch (const std::runtime_error&) {
  }
  auto refused = controller_pump_acquire(host);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()), kPumpLockPoisonedText);
  // Expiry, release and tick have no error to return here; an exception escaping from one of them
  // would fail the test.
  EXPECT_FALSE(controller_pump_expired(*host));
  controller_pump_release(*host, scheduler);
  controller_pump_tick(host, 1);
}

// The host holds a reference to the frame's run loop, so frame is declared before it.
struct OwnerTest : ::testing::Test {
  test::vst3_host::Ref<ComponentHandler> frame = make_ref<ComponentHandler>();
  ScriptedHost host{frame->run_loop()};
};

TEST_F(OwnerTest, AnOperationCalledFromInsideAnotherIsRefusedAsPending) {
  const EditorCoordinator* retained = host.owner.owner.get();
  std::string inner;
  auto outer = owner_run(host, [&](EditorCoordinator& coordinator) -> SessionResult<int> {
    // Set before the nested call, so a nested operation that did run would overwrite it with
    // "inner".
    coordinator.status_text = "outer";
    auto nested = owner_run(host, [](EditorCoordinator& again) -> SessionResult<int> {
      again.status_text = "inner";
      return 2;
    });
    inner = nested ? "ran" : text_of(nested.error());
    return 1;
  });
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(*outer, 1);
  EXPECT_EQ(inner, editor::kAdmissionPendingText);
  // The coordinator is back in its place once the outer operation returns, despite the refused
  // inner call.
  EXPECT_EQ(host.owner.owner.get(), retained);
  EXPECT_EQ(host.owner.owner->status_text, "outer");
}

TEST_F(OwnerTest, AnUnwindingOperationStillPutsTheOwnerBack) {
  const EditorCoordinator* retained = host.owner.owner.get();
  EXPECT_THROW(owner_run(host,
                         [](EditorCoordinator& coordinator) -> SessionResult<void> {
                           coordinator.change_counter = 7;
                           base::internal_error("operation failed");
                         }),
               base::InternalError);
  ASSERT_EQ(host.owner.owner.get(), retained);
  // The change made before the throw stays: the owner is put back as the operation left it, with
  // no rollback.
  EXPECT_EQ(host.owner.owner->change_counter, 7u);
  // An exception passing a held lock would poison it, so the operation has to run with the owner
  // lock released.
  EXPECT_FALSE(host.owner.owner_lock.poisoned());
}

TEST_F(OwnerTest, RefusalsBeforeTheOperation) {
  host.is_initialized = false;
  // Shared by both attempts, so the single check at the end covers the two refusals.
  bool ran = false;
  auto refused = owner_run(host, [&](EditorCoordinator&) -> SessionResult<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()), "controller is not initialized");
  // Initialized again, so that the next refusal can come only from the lock.
  host.is_initialized = true;
  try {
    auto held = host.owner.owner_lock.lock();
    throw std::runtime_error("failed while holding the owner lock");
  } catch (const std::runtime_error&) {
  }
  refused = owner_run(host, [&](EditorCoordinator&) -> SessionResult<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()), kOwnerLockPoisonedText);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace veltrane::plugin
