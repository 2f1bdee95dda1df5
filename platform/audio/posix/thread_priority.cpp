#include "platform/audio/thread_priority.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace veltrane::audio {
namespace {

// High enough to preempt ordinary real-time helpers, below the kernel's own.
constexpr int kWantedPriority = 70;

// 0: nothing to report; otherwise the errno of the latest refusal.
std::atomic<int> g_refusal{0};

}  // namespace

void record_priority_refusal(int error_number) noexcept {
  g_refusal.store(error_number != 0 ? error_number : EPERM, std::memory_order_relaxed);
}

PriorityOutcome promote_current_thread(std::uint32_t, std::uint32_t) noexcept {
  int policy = SCHED_OTHER;
  sched_param current{};
  if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 &&
      (policy == SCHED_FIFO || policy == SCHED_RR)) {
    return PriorityOutcome::AlreadyRealTime;
  }
  int priority = std::min(kWantedPriority, sched_get_priority_max(SCHED_FIFO));
  // Without CAP_SYS_NICE the soft rtprio limit caps what is granted; asking
  // for no more than that still succeeds.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0 && limit.rlim_cur < static_cast<rlim_t>(priority) && geteuid() != 0) {
    priority = static_cast<int>(limit.rlim_cur);
  }
  priority = std::max(priority, sched_get_priority_min(SCHED_FIFO));
  const sched_param wanted{priority};
  const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted);
  if (result == 0) return PriorityOutcome::Granted;
  record_priority_refusal(result);
  return PriorityOutcome::Refused;
}

std::optional<std::string> take_priority_refusal_notice() {
  const int error_number = g_refusal.exchange(0, std::memory_order_relaxed);
  if (error_number == 0) return std::nullopt;
  return fmt::format(
      "audio runs at normal priority: real-time scheduling was refused ({}); grant it with an "
      "rtprio limit (for example '@audio - rtprio 95' in /etc/security/limits.conf, then log in "
      "again) or CAP_SYS_NICE",
      std::generic_category().message(error_number));
}

}  // namespace veltrane::audio
