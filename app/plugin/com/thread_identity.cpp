/*
 * Threads are numbered from 1 as each first calls; the thread_local initializer draws a number
 * once per thread.
 */
#include "app/plugin/com/thread_identity.hpp"

#include <atomic>

namespace veltrane::plugin {

std::uint64_t current_thread_identity() noexcept {
  static std::atomic<std::uint64_t> counter{1};
  thread_local const std::uint64_t identity = counter.fetch_add(1, std::memory_order_relaxed);
  return identity;
}

}  // namespace veltrane::plugin
