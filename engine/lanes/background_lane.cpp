#include "engine/lanes/background_lane.hpp"

#include <system_error>

#include "platform/thread/named_thread.hpp"

namespace veltrane::engine {

// Room for every worker up front: appending a started thread never allocates.
BackgroundLane::BackgroundLane(std::shared_ptr<EngineWakeCallback> wake) : wake_(std::move(wake)) {
  workers_.reserve(kBackgroundWorkerLimit);
}

// A joinable thread must not be destroyed; a running worker holds all it
// touches, so it may outlive the pool.
BackgroundLane::~BackgroundLane() {
  const std::lock_guard guard(lock_);
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.detach();
  }
}

std::optional<std::string> BackgroundLane::start_worker(
    std::string_view lane, std::unique_ptr<BackgroundWorkerBody> body) {
  const std::lock_guard guard(lock_);
  std::size_t index = 0;
  while (index < workers_.size()) {
    if (!workers_[index].completion.expired()) {
      ++index;
      continue;
    }
    // Its work is done: the join only waits for the thread's exit.
    Worker finished = std::move(workers_[index]);
    if (index + 1 != workers_.size()) workers_[index] = std::move(workers_.back());
    workers_.pop_back();
    if (finished.thread.joinable()) finished.thread.join();
  }
  if (workers_.size() >= kBackgroundWorkerLimit) return std::string(kBackgroundCapacityBusyText);

  auto completion = std::make_shared<const int>(0);
  std::weak_ptr<const void> record = completion;
  std::string name(kBackgroundThreadPrefix);
  name += lane;
  try {
    std::thread thread = thread::start_named_thread(
        std::move(name), [body = std::move(body), completion = std::move(completion)]() mutable {
          body->run();
          body.reset();
          completion.reset();
        });
    workers_.push_back(Worker{std::move(thread), std::move(record)});
  } catch (const std::system_error& error) {
    return error.code().message();
  }
  return std::nullopt;
}

std::size_t BackgroundLane::worker_count() const {
  const std::lock_guard guard(lock_);
  return workers_.size();
}

std::size_t BackgroundLane::finished_worker_count() const {
  const std::lock_guard guard(lock_);
  std::size_t finished = 0;
  for (const Worker& worker : workers_) finished += worker.completion.expired() ? 1 : 0;
  return finished;
}

SharedBackgroundLane new_background_lane(std::shared_ptr<EngineWakeCallback> wake) {
  return std::make_shared<BackgroundLane>(std::move(wake));
}

}  // namespace veltrane::engine
