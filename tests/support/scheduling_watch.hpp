// How long the machine kept a test's threads from running while a step whose
// wall time the test bounds was under way. A thread samples the kernel's
// per-thread run-queue figures (/proc/PID/task/TID/schedstat: time spent
// ready to run without a CPU) every two milliseconds, for this process and
// for any child it is told to follow, and keeps the last figure of a thread
// that has ended. A bound missed by no more than that wait was missed because
// other processes had the CPU: the test skips with the figures. A bound missed
// by more is the code's own:
//   test::SchedulingWatch watch;
//   ... the bounded step, `took` long ...
//   if (auto busy = watch.excuse(took, bound)) GTEST_SKIP() << *busy;
//   EXPECT_LT(took, bound);
// Where the kernel keeps no such figures, the watch counts how late its own
// two-millisecond sleeps wake instead.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::test {

class SchedulingWatch {
 public:
  SchedulingWatch();
  ~SchedulingWatch();
  SchedulingWatch(const SchedulingWatch&) = delete;
  SchedulingWatch& operator=(const SchedulingWatch&) = delete;

  // Also counts the threads of `pid` (a child of the test), from now on.
  void follow(pid_t pid);
  // Ends the sampling; the figures stay.
  void stop();

  // Time the watched threads spent ready to run without a CPU since the watch
  // began: all of them together, and the most of any one.
  std::chrono::nanoseconds waited() const;
  std::chrono::nanoseconds longest_thread_wait() const;

  // Why `took` exceeded `bound` when the waiting accounts for the excess
  // (`took` less the wait is within the bound); none when `took` is within
  // the bound or the wait does not account for it.
  std::optional<std::string> excuse(std::chrono::nanoseconds took,
                                    std::chrono::nanoseconds bound) const;

 private:
  struct Figure {
    std::uint64_t first_ns = 0;
    std::uint64_t last_ns = 0;
  };
  void sample(bool baseline);
  void sample_process(pid_t pid, bool baseline);
  void run();

  mutable std::mutex lock_;
  // (process, thread) -> run-queue wait at the first and the latest sample.
  std::map<std::pair<pid_t, pid_t>, Figure> threads_;
  std::vector<pid_t> followed_;
  bool kernel_figures_ = false;
  std::uint64_t late_wakes_ns_ = 0;
  std::atomic<bool> running_{true};
  std::thread sampler_;
};

}  // namespace veltrane::test
