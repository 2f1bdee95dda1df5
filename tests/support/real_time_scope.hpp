// Fails the current test when code inside the scope, on the constructing
// thread, does what the audio thread may never do: allocate or free (malloc,
// calloc, realloc, aligned allocations, free, every operator new and delete),
// lock a mutex (pthread_mutex_lock, so std::mutex too), wait on a condition
// (pthread_cond_wait, timedwait, clockwait), run a static initialisation
// guard, or throw anything but an internal error:
//   {
//     RealTimeScope real_time;
//     render(block);
//   }  // "malloc inside a real-time scope" if render called malloc
// Other threads are not watched. Scopes nest; each reports what happened
// inside it. Freeing a null pointer does nothing and is not reported.
//
// An internal error may be raised inside the scope: its exception object is
// the one allocation (and later free) the C++ runtime makes for any throw,
// and the audio boundary that catches it is meant to run on the audio thread.
//
// Under AddressSanitizer and ThreadSanitizer, whose runtimes own the C
// allocation functions, the scope learns of them through the sanitizer's
// allocation hooks and names every C allocation "malloc" and every C free
// "free"; under ThreadSanitizer, which owns the lock, wait and guard
// functions too, those go unwatched.
#pragma once

#include <cstddef>

namespace veltrane::test {

class RealTimeScope;
namespace detail {
void record(RealTimeScope* scope, const char* name) noexcept;
}

class RealTimeScope {
 public:
  explicit RealTimeScope(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept;
  // Adds a non-fatal failure, at the scope's own line, naming the first
  // forbidden call and the number of them.
  ~RealTimeScope();
  RealTimeScope(const RealTimeScope&) = delete;
  RealTimeScope& operator=(const RealTimeScope&) = delete;

  // Forbidden calls seen so far, and the name of the first ("malloc",
  // "pthread_mutex_lock", ...; null when there was none).
  std::size_t violations() const noexcept { return violations_; }
  const char* first_violation() const noexcept { return first_; }

  // Whether this build names calloc, realloc and aligned allocations as
  // such (rather than "malloc"), and whether it watches locks, condition
  // waits and static guards.
  static bool names_each_c_allocation() noexcept;
  static bool sees_locks_and_waits() noexcept;

 private:
  friend void detail::record(RealTimeScope* scope, const char* name) noexcept;

  const char* file_;
  int line_;
  std::size_t violations_ = 0;
  const char* first_ = nullptr;
  RealTimeScope* outer_;
};

}  // namespace veltrane::test
