/*
 * Exercises a pool of at most four workers that all lane names share. A submission returns a
 * handle to a slot, which receives the job's outcome, a refusal or a failure, and the wake
 * callback tells the interface. A finished worker keeps its place until the next submission reaps
 * it, so tests wait for the finished count before they submit again. Jobs are held on latches to
 * fix what is running at each step.
 */
#include "engine/lanes/background_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/thread/named_thread.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::engine {
namespace {

// Refusals and failures that the lane reports arrive as the text alternative, which keeps them
// apart from a job's own number.
struct TestOutcome {
  std::variant<int, std::string> value;
  static TestOutcome failure(std::string message) { return TestOutcome{std::move(message)}; }
};

// An outcome with a value gives "<value>", so a comparison with an expected failure text fails
// readably.
std::string failure_of(const TestOutcome& outcome) {
  const auto* text = std::get_if<std::string>(&outcome.value);
  return text ? *text : std::string("<value>");
}

// What a job saw while it ran.
struct Probe {
  std::atomic<int> runs{0};
  std::string thread_name;
};

// Runs once its latch opens and answers `value`.
struct LatchedJob {
  std::shared_ptr<veltrane::test::Latch> release;
  std::shared_ptr<Probe> probe;
  int value = 0;
  TestOutcome operator()() {
    probe->thread_name = thread::current_thread_name();
    // Counted before the wait: once a test sees runs at 1, the job occupies a worker and stays
    // there until the latch opens.
    probe->runs.fetch_add(1);
    release->wait();
    return TestOutcome{value};
  }
};

// The time limit turns a condition that never comes true into a failed check instead of an endless
// loop.
template <class Condition>
bool eventually(Condition condition) {
  return veltrane::test::poll_within(condition, std::chrono::seconds(30));
}

class BackgroundLaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wake_ = std::make_shared<EngineWakeCallback>();
    // The counter is shared: a worker may call the wake after the test
    // took its outcome.
    wake_->set([wakes = wakes_] { wakes->fetch_add(1); });
    lane_ = new_background_lane(wake_);
  }

  void TearDown() override {
    // A test that dropped its lane has nothing left to wait for. The others must have opened their
    // latches by now, or the workers cannot finish.
    if (lane_) {
      EXPECT_TRUE(
          eventually([&] { return lane_->finished_worker_count() == lane_->worker_count(); }));
    }
  }

  int wakes() const { return wakes_->load(); }

  // All these jobs wait on the fixture's one latch. Once it is opened it stays open, and later
  // jobs run straight through.
  BackgroundJobHandle<TestOutcome> submit_latched(std::string_view lane_name, int value,
                                                  const std::shared_ptr<Probe>& probe) {
    return spawn_background_lane_job<TestOutcome>(lane_, lane_name,
                                                  LatchedJob{release_, probe, value});
  }

  // Moves out of the handle although it takes a reference, so the caller's handle is spent
  // afterwards.
  TestOutcome take(BackgroundJobHandle<TestOutcome>& handle) {
    EXPECT_TRUE(eventually([&] { return background_slot_is_occupied(handle); }));
    return wait_background_slot_result(std::move(handle));
  }

  std::shared_ptr<EngineWakeCallback> wake_;
  std::shared_ptr<std::atomic<int>> wakes_ = std::make_shared<std::atomic<int>>(0);
  SharedBackgroundLane lane_;
  std::shared_ptr<veltrane::test::Latch> release_ = std::make_shared<veltrane::test::Latch>(1);
};

TEST_F(BackgroundLaneTest, AFifthJobOnAnyLaneIsRefusedUnrunUntilOneFinishedIsReaped) {
  const std::vector<std::string> lanes = {"library", "design", "performance-file", "variations"};
  std::vector<std::shared_ptr<Probe>> probes;
  std::vector<BackgroundJobHandle<TestOutcome>> running;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    probes.push_back(std::make_shared<Probe>());
    running.push_back(submit_latched(lanes[i], static_cast<int>(i), probes.back()));
  }
  ASSERT_TRUE(eventually([&] {
    for (const auto& probe : probes) {
      if (probe->runs.load() != 1) return false;
    }
    return true;
  }));

  // "library" already has a worker and the other two names have none, yet all are refused: the
  // limit counts the pool, not the lane.
  for (const std::string lane : {"saved-controls", "library", "preview-export"}) {
    SCOPED_TRACE(lane);
    auto unrun = std::make_shared<Probe>();
    // The four running jobs are held, so no other wake can fall between the two readings.
    const int wakes_before = wakes();
    auto refused = submit_latched(lane, 9, unrun);
    // The refusal is in the slot at once, and woke the interface.
    ASSERT_TRUE(background_slot_is_occupied(refused));
    EXPECT_EQ(wakes(), wakes_before + 1);
    EXPECT_EQ(failure_of(wait_background_slot_result(std::move(refused))),
              kBackgroundCapacityBusyText);
    // Its inputs went with the refusal, never run.
    EXPECT_EQ(unrun.use_count(), 1);
    EXPECT_EQ(unrun->runs.load(), 0);
  }
  EXPECT_EQ(lane_->worker_count(), 4u);

  // One finishes: it stays in the list until the next submission reaps it.
  auto single = std::make_shared<veltrane::test::Latch>(1);
  auto last = std::make_shared<Probe>();
  release_->count_down();
  for (std::size_t i = 0; i < running.size(); ++i) {
    EXPECT_EQ(std::get<int>(take(running[i]).value), static_cast<int>(i));
  }
  // Taking an outcome does not prove that its worker has ended. A submission made too early could
  // reap fewer than four.
  ASSERT_TRUE(eventually([&] { return lane_->finished_worker_count() == 4; }));
  EXPECT_EQ(lane_->worker_count(), 4u);
  auto accepted =
      spawn_background_lane_job<TestOutcome>(lane_, "design", LatchedJob{single, last, 7});
  // Four finished workers are reaped and one is added, which leaves 1.
  EXPECT_EQ(lane_->worker_count(), 1u);
  single->count_down();
  EXPECT_EQ(std::get<int>(take(accepted).value), 7);
  EXPECT_EQ(last->runs.load(), 1);
}

TEST_F(BackgroundLaneTest, AFinishedWorkerIsReapedByTheNextSubmissionAndNotBefore) {
  auto held = std::make_shared<veltrane::test::Latch>(1);
  std::vector<BackgroundJobHandle<TestOutcome>> running;
  std::vector<std::shared_ptr<Probe>> probes;
  // Three jobs stay held on their own latch and the fourth uses the shared one, so exactly one
  // worker can finish.
  for (int i = 0; i < 3; ++i) {
    probes.push_back(std::make_shared<Probe>());
    running.push_back(spawn_background_lane_job<TestOutcome>(lane_, "library",
                                                             LatchedJob{held, probes.back(), i}));
  }
  auto quick = std::make_shared<Probe>();
  auto finished = submit_latched("design", 3, quick);
  release_->count_down();
  EXPECT_EQ(std::get<int>(take(finished).value), 3);
  ASSERT_TRUE(eventually([&] { return lane_->finished_worker_count() == 1; }));
  EXPECT_EQ(lane_->worker_count(), 4u);

  auto next_probe = std::make_shared<Probe>();
  auto next =
      spawn_background_lane_job<TestOutcome>(lane_, "variations", LatchedJob{held, next_probe, 4});
  // A refusal would already be in the slot, so an empty slot means the job was accepted. One
  // worker was reaped and one added: 4 - 1 + 1 = 4, with none finished.
  EXPECT_FALSE(background_slot_is_occupied(next));
  EXPECT_EQ(lane_->worker_count(), 4u);
  EXPECT_EQ(lane_->finished_worker_count(), 0u);
  held->count_down();
  for (auto& handle : running) EXPECT_TRUE(std::holds_alternative<int>(take(handle).value));
  EXPECT_EQ(std::get<int>(take(next).value), 4);
}

// Ends without an outcome in one of two ways. Both must give the lane's fixed failure text, not
// the message raised here.
struct ThrowingJob {
  bool internal = false;
  TestOutcome operator()() const {
    if (internal) base::internal_error("job invariant broken");
    throw std::runtime_error("job failed");
  }
};

TEST_F(BackgroundLaneTest, AJobFailingAbnormallyGivesTheFailureAndThePoolGoesOn) {
  for (const bool internal : {true, false}) {
    SCOPED_TRACE(internal ? "internal error" : "runtime error");
    // Six rounds are more than the pool has places: failed workers that were never reaped would
    // have the fifth submission refused as busy.
    for (int round = 0; round < 6; ++round) {
      auto handle = spawn_background_lane_job<TestOutcome>(lane_, "design", ThrowingJob{internal});
      EXPECT_EQ(failure_of(take(handle)), kBackgroundFailedText);
    }
  }
  auto probe = std::make_shared<Probe>();
  release_->count_down();
  auto handle = submit_latched("library", 5, probe);
  EXPECT_EQ(std::get<int>(take(handle).value), 5);
}

TEST_F(BackgroundLaneTest, AnAbandonedHandlesJobStillFinishesAndWakes) {
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<BackgroundJobSlot<TestOutcome>> slot;
  {
    auto handle = submit_latched("library", 1, probe);
    // A weak reference, so that the test does not keep the slot alive. With the handle gone, only
    // the running job's side can still own it.
    slot = handle.slot();
  }
  ASSERT_TRUE(eventually([&] { return probe->runs.load() == 1; }));
  const int wakes_before = wakes();
  EXPECT_FALSE(slot.expired());
  release_->count_down();
  ASSERT_TRUE(eventually([&] { return wakes() == wakes_before + 1; }));
  // The worker let the slot go with its references.
  ASSERT_TRUE(eventually([&] { return slot.expired(); }));
  EXPECT_TRUE(eventually([&] { return lane_->finished_worker_count() == 1; }));
}

TEST_F(BackgroundLaneTest, WorkerThreadsAreNamedAfterTheirLane) {
  release_->count_down();
  for (const std::string lane : {"design", "performance-file", "saved-controls"}) {
    auto probe = std::make_shared<Probe>();
    auto handle = submit_latched(lane, 0, probe);
    // The name is a plain string written by the worker, so it is read only after the outcome has
    // been taken.
    take(handle);
    EXPECT_EQ(probe->thread_name, thread::truncated_thread_name("velt-" + lane)) << lane;
  }
  EXPECT_EQ(thread::truncated_thread_name("velt-design"), "velt-design");
  // Linux allows 15 characters in a thread name, so this one of 21 loses its last six.
  EXPECT_EQ(thread::truncated_thread_name("velt-performance-file"), "velt-performanc");
}

TEST_F(BackgroundLaneTest, EverySubmissionGetsANewSlotAndEachOutcomeIsTakenOnce) {
  release_->count_down();
  std::vector<std::shared_ptr<BackgroundJobSlot<TestOutcome>>> slots;
  for (int i = 0; i < 6; ++i) {
    auto handle = submit_latched("library", i, std::make_shared<Probe>());
    // The list keeps earlier slots alive, so their addresses cannot be reused and a different
    // address proves a new slot.
    for (const auto& earlier : slots) EXPECT_NE(earlier, handle.slot());
    slots.push_back(handle.slot());
    EXPECT_EQ(std::get<int>(take(handle).value), i);
    // Taken: the slot is empty again and only this test holds it.
    std::lock_guard guard(slots.back()->lock);
    EXPECT_FALSE(slots.back()->state.has_value());
  }
  // The worker may still hold its reference for a moment after the outcome was taken, so the count
  // is awaited.
  ASSERT_TRUE(eventually([&] {
    for (const auto& slot : slots) {
      if (slot.use_count() != 1) return false;
    }
    return true;
  }));
}

TEST_F(BackgroundLaneTest, ALaneDroppedWhileAWorkerRunsLetsItFinish) {
  auto probe = std::make_shared<Probe>();
  auto handle = submit_latched("library", 3, probe);
  ASSERT_TRUE(eventually([&] { return probe->runs.load() == 1; }));
  const auto slot = handle.slot();
  std::weak_ptr<BackgroundLane> lane = lane_;
  { BackgroundJobHandle<TestOutcome> dropped = std::move(handle); }
  // This was the last owner of the lane, although its job is still held. Dropping it must not wait
  // for the worker, because the latch opens only afterwards, and the worker must not own the lane.
  lane_.reset();
  EXPECT_TRUE(lane.expired());
  release_->count_down();
  // With no handle left, the test reads the slot itself, under the lock that the worker also uses
  // to fill it.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(slot->lock);
    return slot->state.has_value();
  }));
  std::lock_guard guard(slot->lock);
  EXPECT_EQ(std::get<int>(slot->state->value), 3);
}

TEST(BackgroundLaneWithoutWake, OutcomesArePolled) {
  // A lane takes a null wake callback; its outcomes are then found only by asking the slot.
  auto lane = new_background_lane(nullptr);
  auto handle =
      spawn_background_lane_job<TestOutcome>(lane, "library", [] { return TestOutcome{11}; });
  while (!background_slot_is_occupied(handle)) std::this_thread::yield();
  EXPECT_EQ(std::get<int>(wait_background_slot_result(std::move(handle)).value), 11);
}

}  // namespace
}  // namespace veltrane::engine
