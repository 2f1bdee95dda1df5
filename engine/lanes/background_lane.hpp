// Background work for the interface thread: one pool of at most four worker
// threads shared by every lane, a result slot per job and the handle its
// submitter keeps. A worker thread, named "velt-" and the lane, runs one job,
// stores its outcome in the slot, notifies the slot and calls the engine wake
// callback; the interface takes the outcome on the frame that follows. A
// submission never blocks on a job and never fails: a refusal arrives as the
// lane's failure outcome in the new slot.
//
// Threads: submissions, occupancy tests and taking outcomes on the interface
// thread; jobs on the workers, which touch only what the job captured.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "engine/service/wake_callback.hpp"

namespace veltrane::engine {

inline constexpr std::size_t kBackgroundWorkerLimit = 4;
inline constexpr std::string_view kBackgroundCapacityBusyText =
    "Background preparation capacity is busy";
inline constexpr std::string_view kBackgroundFailedText = "Background preparation failed";
inline constexpr std::string_view kBackgroundThreadPrefix = "velt-";

// One job's outcome, stored once by its worker (or by the refusing
// submission) and taken once by the handle. Outcome types offer
// `T::failure(std::string)`, the lane's failure outcome.
template <class T>
struct BackgroundJobSlot {
  std::mutex lock;
  std::optional<T> state;
  std::condition_variable ready;
};

// What runs on a worker thread: one job with its slot and wake references.
class BackgroundWorkerBody {
 public:
  virtual ~BackgroundWorkerBody() = default;
  virtual void run() noexcept = 0;
};

// The pool. Created once with the application state and shared by all that
// submit; a lane destroyed while workers still run detaches them (each job
// holds references to all it touches).
class BackgroundLane {
 public:
  explicit BackgroundLane(std::shared_ptr<EngineWakeCallback> wake);
  ~BackgroundLane();
  BackgroundLane(const BackgroundLane&) = delete;
  BackgroundLane& operator=(const BackgroundLane&) = delete;

  // Reaps finished workers, then starts `body` on a thread named "velt-"
  // and `lane` unless four workers live. The failure text when it did not
  // start; `body` (and all it captured) is released then.
  std::optional<std::string> start_worker(std::string_view lane,
                                          std::unique_ptr<BackgroundWorkerBody> body);

  const std::shared_ptr<EngineWakeCallback>& wake() const noexcept { return wake_; }
  // Workers in the list, finished or not, and those among them that have
  // finished; neither reaps.
  std::size_t worker_count() const;
  std::size_t finished_worker_count() const;

 private:
  struct Worker {
    std::thread thread;
    // Expires once the worker's thread has dropped its job and references.
    std::weak_ptr<const void> completion;
  };

  const std::shared_ptr<EngineWakeCallback> wake_;
  mutable std::mutex lock_;
  std::vector<Worker> workers_;
};

using SharedBackgroundLane = std::shared_ptr<BackgroundLane>;

// The wake reference may be null: outcomes are then only polled.
SharedBackgroundLane new_background_lane(std::shared_ptr<EngineWakeCallback> wake);

// What a submission returns; taking the outcome consumes it. Dropped before
// then, the job still runs to its end and the slot goes with the worker.
template <class T>
class BackgroundJobHandle {
 public:
  BackgroundJobHandle(std::shared_ptr<BackgroundJobSlot<T>> slot, SharedBackgroundLane lane)
      : slot_(std::move(slot)), lane_(std::move(lane)) {}
  BackgroundJobHandle(BackgroundJobHandle&&) noexcept = default;
  BackgroundJobHandle& operator=(BackgroundJobHandle&&) noexcept = default;
  BackgroundJobHandle(const BackgroundJobHandle&) = delete;
  BackgroundJobHandle& operator=(const BackgroundJobHandle&) = delete;

  const std::shared_ptr<BackgroundJobSlot<T>>& slot() const noexcept { return slot_; }

 private:
  std::shared_ptr<BackgroundJobSlot<T>> slot_;
  SharedBackgroundLane lane_;
};

// Stores the outcome, notifies every waiter, then calls the wake callback,
// so the frame the callback provokes finds the slot occupied.
template <class T>
void store_background_outcome(BackgroundJobSlot<T>& slot, T outcome,
                              const std::shared_ptr<EngineWakeCallback>& wake) {
  {
    const std::lock_guard guard(slot.lock);
    slot.state.emplace(std::move(outcome));
  }
  slot.ready.notify_all();
  if (wake) invoke_engine_wake_callback(*wake);
}

// The worker's entry: runs the job (which forms the lane's outcome itself),
// releases the job before storing, and turns an internal error or any other
// exception escaping it into "Background preparation failed".
template <class T, class Job>
void run_background_job(std::optional<Job>& job, std::shared_ptr<BackgroundJobSlot<T>>& slot,
                        std::shared_ptr<EngineWakeCallback>& wake) noexcept {
  std::optional<T> outcome;
  try {
    outcome.emplace(std::move(*job)());
  } catch (const base::InternalError&) {
    outcome.reset();
  } catch (const std::exception&) {
    outcome.reset();
  }
  try {
    job.reset();
    if (!outcome) outcome.emplace(T::failure(std::string(kBackgroundFailedText)));
    store_background_outcome(*slot, std::move(*outcome), wake);
  } catch (const std::exception& error) {
    // Only allocation can fail here; no outcome can be formed without it.
    base::abort_with(error);
  }
  slot.reset();
  wake.reset();
}

namespace lanes_detail {

template <class T, class Job>
class LaneWorkerBody final : public BackgroundWorkerBody {
 public:
  LaneWorkerBody(Job job, std::shared_ptr<BackgroundJobSlot<T>> slot,
                 std::shared_ptr<EngineWakeCallback> wake)
      : job_(std::move(job)), slot_(std::move(slot)), wake_(std::move(wake)) {}
  void run() noexcept override { run_background_job<T, Job>(job_, slot_, wake_); }

 private:
  std::optional<Job> job_;
  std::shared_ptr<BackgroundJobSlot<T>> slot_;
  std::shared_ptr<EngineWakeCallback> wake_;
};

}  // namespace lanes_detail

// The one submission every lane's entry is: `job` is a callable taking
// nothing and returning T, moved into the worker.
template <class T, class Job>
BackgroundJobHandle<T> spawn_background_lane_job(const SharedBackgroundLane& lane,
                                                 std::string_view lane_name, Job job) {
  auto slot = std::make_shared<BackgroundJobSlot<T>>();
  auto body =
      std::make_unique<lanes_detail::LaneWorkerBody<T, Job>>(std::move(job), slot, lane->wake());
  if (auto refused = lane->start_worker(lane_name, std::move(body))) {
    store_background_outcome(*slot, T::failure(std::move(*refused)), lane->wake());
  }
  return BackgroundJobHandle<T>(std::move(slot), lane);
}

// Non-blocking; once per frame.
template <class T>
bool background_slot_is_occupied(const BackgroundJobHandle<T>& handle) {
  const std::lock_guard guard(handle.slot()->lock);
  return handle.slot()->state.has_value();
}

// Waits while the slot is empty (callers ask only once it is occupied), takes
// the outcome and lets the handle go.
template <class T>
T wait_background_slot_result(BackgroundJobHandle<T> handle) {
  const std::shared_ptr<BackgroundJobSlot<T>> slot = handle.slot();
  std::unique_lock guard(slot->lock);
  slot->ready.wait(guard, [&] { return slot->state.has_value(); });
  T outcome = std::move(*slot->state);
  slot->state.reset();
  return outcome;
}

}  // namespace veltrane::engine
