// The watch that tells a busy machine from a slow step: it reads how long
// threads waited for a CPU, and excuses a missed bound only by that much.
#include "tests/support/scheduling_watch.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace veltrane::test {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(SchedulingWatch, ABoundThatHeldOrAnExcessTheWaitCannotCoverIsNotExcused) {
  SchedulingWatch watch;
  watch.stop();
  EXPECT_EQ(watch.excuse(400ms, 500ms), std::nullopt);
  EXPECT_EQ(watch.excuse(500ms, 500ms), std::nullopt);
  // The watch ran for moments: its threads cannot have waited an hour.
  EXPECT_EQ(watch.excuse(1h, 500ms), std::nullopt);
}

// Two threads that spin on the same CPU take turns: while one runs the other
// waits, and the watch sees that wait.
TEST(SchedulingWatch, ThreadsSharingOneCpuAreSeenWaiting) {
  if (!std::ifstream("/proc/self/schedstat"))
    GTEST_SKIP() << "the kernel keeps no run-queue figures";
  cpu_set_t one;
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof one, &one) != 0) GTEST_SKIP() << "no CPU affinity here";
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &one)) ++cpu;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);

  SchedulingWatch watch;
  std::atomic<int> ready{0};
  std::atomic<bool> unpinned{false};
  const auto spinner = [&] {
    // A thread that cannot be pinned must not leave the other waiting.
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      unpinned.store(true);
      return;
    }
    ready.fetch_add(1);
    while (ready.load() < 2 && !unpinned.load()) {
    }
    if (unpinned.load()) return;
    // Each spins through 40 ms of its own CPU time, however long that takes.
    const auto began = thread_cpu_time();
    while (thread_cpu_time() - began < 40ms) {
    }
  };
  std::thread first(spinner);
  std::thread second(spinner);
  first.join();
  second.join();
  watch.stop();
  if (unpinned.load()) GTEST_SKIP() << "the threads could not be held to one CPU";
  ASSERT_EQ(ready.load(), 2);
  // Whichever finished last waited while the other ran, most of its 40 ms.
  EXPECT_GE(watch.longest_thread_wait(), 20ms);
  EXPECT_GE(watch.waited(), watch.longest_thread_wait());
  const auto excuse = watch.excuse(watch.waited() + 10ms, 20ms);
  ASSERT_TRUE(excuse.has_value());
  EXPECT_NE(excuse->find("against a bound of 20.0 ms"), std::string::npos) << *excuse;
}

}  // namespace
}  // namespace veltrane::test
