/*
 * Reads the thread's own CPU clock through its pthread handle, so the thread must not have been
 * joined or detached before.
 */
#include "bench/support/thread_times.hpp"

#include <pthread.h>
#include <time.h>

namespace veltrane::bench {

double thread_cpu_seconds(std::thread& thread) {
  clockid_t clock;
  timespec spent{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &spent) != 0) {
    return 0.0;
  }
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

}  // namespace veltrane::bench
