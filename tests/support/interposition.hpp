// Shared by the replaced allocation, lock and wait functions of the test
// support library and the helpers that watch them. Everything here is safe to
// call from inside malloc: it touches only thread-local plain values.
#pragma once

#include <cstddef>

namespace veltrane::test {
class RealTimeScope;
}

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

// This thread's operator new and delete calls so far, for the allocation
// counter.
struct HeapTotals {
  std::size_t allocations = 0;
  std::size_t frees = 0;
  std::size_t bytes = 0;
};
HeapTotals heap_totals() noexcept;

// The innermost real-time scope open on this thread. The state lives with the
// replaced functions, so that any use of a scope or counter links them in
// (a sanitizer runtime would otherwise satisfy operator new first).
RealTimeScope* innermost_scope() noexcept;
void set_innermost_scope(RealTimeScope* scope) noexcept;
// Records the call named `name` in `scope` and every scope around it.
void record(RealTimeScope* scope, const char* name) noexcept;

// What the replaced operator new and delete do: note the call, count it and
// take the memory from (or give it back to) the C library. A block of an
// alignment above the default goes back through `release_aligned`.
void* allocate(std::size_t size, std::size_t alignment);
void release(void* memory) noexcept;
void release_aligned(void* memory) noexcept;

// How the scopes name `call`.
const char* call_name(Call call) noexcept;

}  // namespace veltrane::test::detail
