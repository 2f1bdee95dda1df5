// Shared by the replaced allocation, lock and wait functions of the test
// support library and the helpers that watch them. Everything here is safe to
// call from inside malloc: it touches only thread-local plain values.
#pragma once

#include <cstddef>

namespace veltrane::test::detail {

enum class Call : unsigned char {
  kMalloc,
  kCalloc,
  kRealloc,
  kAlignedAllocation,
  kFree,
  kOperatorNew,
  kOperatorDelete,
  kMutexLock,
  kConditionWait,
  kConditionTimedWait,
  kConditionClockWait,
  kStaticGuard,
  kException,
};

// Records `call` in every real-time scope open on this thread, unless a
// replaced function already running on this thread made it.
void note(Call call) noexcept;
// True when a real-time scope is open on this thread.
bool watching() noexcept;

// Marks a replaced function running the real one, whose own inner calls are
// then not reported again.
class Quiet {
 public:
  Quiet() noexcept;
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// Operator new and delete report to the allocation counter.
void count_allocation(std::size_t bytes) noexcept;
void count_free() noexcept;

}  // namespace veltrane::test::detail
