/*
 * Gives the CPU time a std::thread has used so far on Windows, kernel plus user, in seconds, or
 * 0.0 when there is no handle or the times can't be read.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <pthread.h>

#include "bench/support/thread_times.hpp"

namespace veltrane::bench {

double thread_cpu_seconds(std::thread& thread) {
  const HANDLE handle = pthread_gethandle(thread.native_handle());
  FILETIME created, ended, kernel, user;
  if (handle == nullptr || !GetThreadTimes(handle, &created, &ended, &kernel, &user)) return 0.0;
  const auto seconds = [](const FILETIME& time) {
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // FILETIME counts in steps of 100 ns, so 10,000,000 ticks give 1.0.
    return static_cast<double>(ticks) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace veltrane::bench
