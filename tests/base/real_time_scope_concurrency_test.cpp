// A real-time scope watches only the thread that opened it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::test {
namespace {

void escape(void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

TEST(RealTimeScopeThreads, OtherThreadsAreNotWatched) {
  std::atomic<int> stage{0};
  std::thread other([&] {
    while (stage.load() != 1) {
    }
    int* p = new int(5);
    escape(p);
    delete p;
    void* q = std::malloc(64);
    escape(q);
    std::free(q);
    stage.store(2);
  });
  {
    RealTimeScope scope;
    stage.store(1);
    // Spins rather than waits: the scope would report a wait.
    while (stage.load() != 2) {
    }
    EXPECT_EQ(scope.violations(), 0u);
  }
  other.join();
}

TEST(RealTimeScopeThreads, AScopeOnAnotherThreadReportsThere) {
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        std::thread worker([] {
          int* p = nullptr;
          {
            RealTimeScope scope;
            p = new int(1);
            escape(p);
          }
          delete p;
        });
        worker.join();
      },
      "operator new inside a real-time scope");
}

}  // namespace
}  // namespace veltrane::test
