// The real-time scope must see every call the audio thread may not make, or
// the voice, engine and device tests that rely on it would pass while
// allocating or locking.
#include "tests/support/real_time_scope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/base/internal_error.hpp"

namespace veltrane::test {
namespace {

// Keeps the compiler from dropping an allocation whose result goes unused.
void escape(void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

// The volatile read hides the value from the compiler, so a static initialised from it needs
// run-time initialisation and hence a guard. A constant result would let the initialiser be
// folded, and no guard call would be made.
[[gnu::noinline]] int opaque_seed() {
  static volatile int seed = 7;
  return seed;
}

// Gives an absolute time on the named clock, which has to be the clock the wait measures by.
// tv_nsec must stay below one second, and the single carry covers additions of up to a second:
// 999500000 ns plus 1000000 gives 1000500000, which becomes one second more and 500000 ns.
timespec deadline_after(clockid_t clock, long nanoseconds) {
  timespec now{};
  clock_gettime(clock, &now);
  now.tv_nsec += nanoseconds;
  if (now.tv_nsec >= 1000000000L) {
    now.tv_nsec -= 1000000000L;
    ++now.tv_sec;
  }
  return now;
}

struct Plain {};

// Each makes exactly one kind of forbidden call inside a scope, with every
// preparation and clean-up outside it.
struct ForbiddenCall {
  const char* reported;  // a part of the failure's message
  // The part where a sanitizer's hooks report C allocations (their order
  // within realloc varies; not every runtime's hooks see aligned
  // allocations), or null where that is not to be relied on.
  const char* sanitized;
  // Locks, waits and guards go unwatched under ThreadSanitizer.
  bool lock;
  // The scope reports when it closes, so run has to close it before returning for the failure to
  // fall inside the check that calls it.
  void (*run)();
};

// A scope names the first forbidden call it saw and counts the rest, so set-up inside the scope
// could take the name a row expects. Where clean-up is needed, the pointer or mutex is declared
// outside the inner block and released after it, unreported.
const ForbiddenCall kForbiddenCalls[] = {
    {"malloc inside a real-time scope", "malloc inside a real-time scope", false,
     [] {
       void* p = nullptr;
       {
         RealTimeScope scope;
         p = std::malloc(24);
         escape(p);
       }
       std::free(p);
     }},
    {"calloc inside a real-time scope", "malloc inside a real-time scope", false,
     [] {
       void* p = nullptr;
       {
         RealTimeScope scope;
         p = std::calloc(3, 8);
         escape(p);
       }
       std::free(p);
     }},
    {"realloc inside a real-time scope", "inside a real-time scope", false,
     [] {
       void* p = std::malloc(8);
       escape(p);
       {
         RealTimeScope scope;
         p = std::realloc(p, 4096);
         escape(p);
       }
       std::free(p);
     }},
    {"aligned allocation inside a real-time scope", nullptr, false,
     [] {
       void* p = nullptr;
       {
         RealTimeScope scope;
         p = std::aligned_alloc(64, 128);
         escape(p);
       }
       std::free(p);
     }},
    {"free inside a real-time scope", "free inside a real-time scope", false,
     [] {
       void* p = std::malloc(24);
       escape(p);
       // The call under test is itself the clean-up, so the scope can stay open until the lambda
       // returns.
       RealTimeScope scope;
       std::free(p);
     }},
    {"operator new inside a real-time scope", "operator new inside a real-time scope", false,
     [] {
       int* p = nullptr;
       {
         RealTimeScope scope;
         p = new int(3);
         escape(p);
       }
       delete p;
     }},
    {"operator new inside a real-time scope", "operator new inside a real-time scope", false,
     [] {
       int* p = nullptr;
       {
         RealTimeScope scope;
         p = new int[5];
         escape(p);
       }
       delete[] p;
     }},
    {"operator new inside a real-time scope", "operator new inside a real-time scope", false,
     [] {
       void* p = nullptr;
       {
         RealTimeScope scope;
         // Passing std::align_val_t selects the aligned overload, and the delete below must name
         // the same 128.
         p = ::operator new (256, std::align_val_t{128});
         escape(p);
       }
       ::operator delete (p, std::align_val_t{128});
     }},
    {"operator new inside a real-time scope", "operator new inside a real-time scope", false,
     [] {
       int* p = nullptr;
       {
         RealTimeScope scope;
         p = new (std::nothrow) int(4);
         escape(p);
       }
       delete p;
     }},
    {"operator delete inside a real-time scope", "operator delete inside a real-time scope", false,
     [] {
       int* p = new int(3);
       escape(p);
       RealTimeScope scope;
       delete p;
     }},
// Sized deallocation is not declared where the compiler leaves it off.
#ifdef __cpp_sized_deallocation
    {"operator delete inside a real-time scope", "operator delete inside a real-time scope", false,
     [] {
       void* p = ::operator new(16);
       escape(p);
       RealTimeScope scope;
       ::operator delete(p, 16);
     }},
    {"operator delete inside a real-time scope", "operator delete inside a real-time scope", false,
     [] {
       void* p = ::operator new[](256, std::align_val_t{64});
       escape(p);
       RealTimeScope scope;
       ::operator delete[](p, 256, std::align_val_t{64});
     }},
#endif
    {"pthread_mutex_lock inside a real-time scope", "pthread_mutex_lock inside a real-time scope",
     true,
     [] {
       std::mutex mutex;
       {
         RealTimeScope scope;
         // Nothing else contends for the mutex, so the lock is reported for being called, not for
         // having blocked.
         mutex.lock();
       }
       mutex.unlock();
     }},
    {"pthread_cond_timedwait inside a real-time scope",
     "pthread_cond_timedwait inside a real-time scope", true,
     [] {
       pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
       pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
       // A condition variable with default attributes measures its deadline by CLOCK_REALTIME;
       // 1000000 ns puts it 1 ms ahead.
       const timespec deadline = deadline_after(CLOCK_REALTIME, 1000000);
       // The wait needs the mutex held, and locking it inside the scope would make
       // pthread_mutex_lock the first call named.
       pthread_mutex_lock(&mutex);
       {
         RealTimeScope scope;
         // No thread signals, so a return of 0 is a spurious wake-up and the wait is repeated.
         // Repeats raise the count but still lead to one report.
         while (pthread_cond_timedwait(&condition, &mutex, &deadline) != ETIMEDOUT) {
         }
       }
       pthread_mutex_unlock(&mutex);
     }},
    {"pthread_cond_clockwait inside a real-time scope",
     "pthread_cond_clockwait inside a real-time scope", true,
     [] {
       pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
       pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
       const timespec deadline = deadline_after(CLOCK_MONOTONIC, 1000000);
       pthread_mutex_lock(&mutex);
       {
         RealTimeScope scope;
         // The clock passed here must match that of the deadline: a CLOCK_REALTIME time read as
         // CLOCK_MONOTONIC would usually lie far in the future.
         while (pthread_cond_clockwait(&condition, &mutex, CLOCK_MONOTONIC, &deadline) !=
                ETIMEDOUT) {
         }
       }
       pthread_mutex_unlock(&mutex);
     }},
    // What std::condition_variable's timed waits reach.
    {"pthread_cond_", "pthread_cond_", true,
     [] {
       std::mutex mutex;
       std::condition_variable condition;
       std::unique_lock lock(mutex);
       // Declared after the lock, the scope is destroyed first, so the mutex is released
       // unwatched. The row matches just a prefix because the library may use either the timedwait
       // or the clockwait call.
       RealTimeScope scope;
       condition.wait_for(lock, std::chrono::microseconds(100));
     }},
    {"static initialisation guard inside a real-time scope",
     "static initialisation guard inside a real-time scope", true,
     [] {
       RealTimeScope scope;
       static const int lazily = opaque_seed();
       escape(const_cast<int*>(&lazily));
     }},
    {"throw of an exception other than an internal error inside a real-time scope",
     "throw of an exception other than an internal error inside a real-time scope", false,
     [] {
       try {
         // The handler sits outside the scope, so unwinding closes the scope and makes its report
         // before the catch is entered.
         RealTimeScope scope;
         throw Plain{};
       } catch (const Plain&) {
       }
     }},
};

TEST(RealTimeScope, ReportsEachForbiddenCallByName) {
  for (const ForbiddenCall& call : kForbiddenCalls) {
    SCOPED_TRACE(call.reported);
    // An unwatched call would produce no failure, and the check below fails without one.
    if (call.lock && !RealTimeScope::sees_locks_and_waits()) continue;
    const bool sanitized = !RealTimeScope::names_each_c_allocation();
    if (sanitized && call.sanitized == nullptr) continue;
    const char* reported = sanitized ? call.sanitized : call.reported;
    // Passes only when run produces exactly one non-fatal failure containing the text, and keeps
    // that failure out of this test's own result.
    EXPECT_NONFATAL_FAILURE(call.run(), reported);
  }
}

// A condition wait that returns only once another thread signals.
TEST(RealTimeScope, ReportsAnUntimedConditionWait) {
  if (!RealTimeScope::sees_locks_and_waits()) GTEST_SKIP() << "locks are not watched here";
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  std::atomic<bool> woken{false};
  // A signal sent before the wait begins is lost, so the thread repeats it, pausing at least 200
  // microseconds each time, until told that the wait has returned.
  std::thread signaller([&] {
    while (!woken.load()) {
      pthread_cond_signal(&condition);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  pthread_mutex_lock(&mutex);
  EXPECT_NONFATAL_FAILURE(
      {
        RealTimeScope scope;
        pthread_cond_wait(&condition, &mutex);
      },
      "pthread_cond_wait inside a real-time scope");
  // Set after the wait has returned, this ends the signaller's loop; the join has to follow it or
  // it would block for good.
  woken.store(true);
  pthread_mutex_unlock(&mutex);
  signaller.join();
}

TEST(RealTimeScope, ACleanScopeAddsNoFailure) {
  std::mutex mutex;
  int* held = new int(1);
  void* block = std::malloc(32);
  escape(block);
  {
    RealTimeScope scope;
    std::atomic<int> counter{0};
    counter.fetch_add(*held);
    // Neither of these locks or waits.
    if (mutex.try_lock()) mutex.unlock();
    EXPECT_EQ(scope.violations(), 0u);
    EXPECT_EQ(scope.first_violation(), nullptr);
  }
  // Calls after the scope has closed are not its business.
  std::free(block);
  delete held;
  std::lock_guard lock(mutex);
}

TEST(RealTimeScope, AnInternalErrorMayBeRaisedAndCaughtInside) {
  RealTimeScope scope;
  try {
    // This throw is exempt, unlike that of Plain: raising, catching and reading the text all
    // happen while the scope is open and leave the count at zero.
    base::internal_error("node identities exhausted");
  } catch (const base::InternalError& error) {
    EXPECT_EQ(error.text(), "node identities exhausted");
  }
  EXPECT_EQ(scope.violations(), 0u);
}

TEST(RealTimeScope, NestedScopesEachReportWhatHappenedInsideThem) {
  if (!RealTimeScope::sees_locks_and_waits()) GTEST_SKIP() << "locks are not watched here";
  std::mutex mutex;
  void* p = nullptr;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // Declared after the reporter, so it closes first and its report still lands in failures.
    RealTimeScope outer;
    {
      RealTimeScope inner;
      // One lock counts in both open scopes: 1 for inner and 1 for outer.
      mutex.lock();
      EXPECT_EQ(inner.violations(), 1u);
      EXPECT_STREQ(inner.first_violation(), "pthread_mutex_lock");
    }
    mutex.unlock();
    // The inner scope's own report did not count against the outer one.
    EXPECT_EQ(outer.violations(), 1u);
    // The second violation raises the outer count to 2 but does not displace the first, so the
    // outer report still names pthread_mutex_lock.
    p = std::malloc(8);
    escape(p);
    EXPECT_EQ(outer.violations(), 2u);
  }
  std::free(p);
  // The indexing below needs both entries. Inner closes first and so comes at index 0.
  ASSERT_EQ(failures.size(), 2);
  EXPECT_THAT(failures.GetTestPartResult(0).message(),
              ::testing::EndsWith("pthread_mutex_lock inside a real-time scope (1 forbidden call "
                                  "in all)"));
  EXPECT_THAT(failures.GetTestPartResult(1).message(),
              ::testing::EndsWith("pthread_mutex_lock inside a real-time scope (2 forbidden calls "
                                  "in all)"));
}

}  // namespace
}  // namespace veltrane::test
