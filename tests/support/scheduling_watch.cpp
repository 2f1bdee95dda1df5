/*
 * Measures waiting by differences: each thread's first figure is kept beside its latest, and the
 * results are the sum or the maximum of last less first. The constructor takes the baseline, then
 * starts a sampler thread that refreshes the figures until stop joins it and samples once more.
 * The results may be read while it runs, because lock_ guards the figures. Without kernel figures,
 * the sampler's own lateness stands in for them.
 */
#include "tests/support/scheduling_watch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/run_queue.hpp"

namespace veltrane::test {
namespace {

constexpr auto kPeriod = std::chrono::milliseconds(2);

std::string milliseconds(std::chrono::nanoseconds span) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  text << std::chrono::duration<double, std::milli>(span).count() << " ms";
  return text.str();
}

}  // namespace

SchedulingWatch::SchedulingWatch() {
  kernel_figures_ =
      detail::run_queue_wait(detail::current_process(), detail::current_thread()).has_value();
  // The baseline must precede the sampler: waiting already run up is subtracted, so 5 ms now and 8
  // ms later count as 3 ms.
  sample(true);
  sampler_ = std::thread([this] { run(); });
}

SchedulingWatch::~SchedulingWatch() { stop(); }

void SchedulingWatch::follow(pid_t pid) {
  {
    // Released before sample, which locks the same non-recursive mutex.
    const std::lock_guard guard(lock_);
    followed_.push_back(pid);
  }
  // A child's waiting before this call counts too: it began after the watch.
  sample(false);
}

void SchedulingWatch::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (!sampler_.joinable()) return;
  running_.store(false);
  sampler_.join();
  sample(false);
}

void SchedulingWatch::sample_process(pid_t pid, bool baseline) {
  for (const pid_t tid : detail::threads_of(pid)) {
    const std::optional<std::uint64_t> waited = detail::run_queue_wait(pid, tid);
    if (!waited) continue;
    const auto key = std::make_pair(pid, tid);
    auto found = threads_.find(key);
    if (found == threads_.end()) {
      // A thread that began after the watch did has waited only since then.
      threads_.emplace(key, Figure{baseline ? *waited : 0, *waited});
    } else {
      // Never lowered, so the unsigned last less first cannot wrap.
      found->second.last_ns = std::max(found->second.last_ns, *waited);
    }
  }
}

void SchedulingWatch::sample(bool baseline) {
  if (!kernel_figures_) return;
  const std::lock_guard guard(lock_);
  sample_process(detail::current_process(), baseline);
  for (const pid_t pid : followed_) sample_process(pid, false);
}

void SchedulingWatch::run() {
  auto next = std::chrono::steady_clock::now();
  while (running_.load()) {
    // Deadlines advance from the previous deadline, not from the wake. After a wake 50 ms late,
    // next is moved to one period before the wake, so the following deadline is the wake itself.
    next += kPeriod;
    std::this_thread::sleep_until(next);
    const auto woke = std::chrono::steady_clock::now();
    if (woke > next) {
      const std::lock_guard guard(lock_);
      late_wakes_ns_ += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(woke - next).count());
    }
    // A sampler that fell far behind starts again from now rather than
    // sampling in a burst.
    next = std::max(next, woke - kPeriod);
    sample(false);
  }
}

std::chrono::nanoseconds SchedulingWatch::waited() const {
  const std::lock_guard guard(lock_);
  if (!kernel_figures_) return std::chrono::nanoseconds(late_wakes_ns_);
  std::uint64_t total = 0;
  for (const auto& [key, figure] : threads_) total += figure.last_ns - figure.first_ns;
  return std::chrono::nanoseconds(total);
}

std::chrono::nanoseconds SchedulingWatch::longest_thread_wait() const {
  const std::lock_guard guard(lock_);
  // With no per-thread figures, this is the same number that waited gives.
  if (!kernel_figures_) return std::chrono::nanoseconds(late_wakes_ns_);
  std::uint64_t longest = 0;
  for (const auto& [key, figure] : threads_) {
    longest = std::max(longest, figure.last_ns - figure.first_ns);
  }
  return std::chrono::nanoseconds(longest);
}

std::optional<std::string> SchedulingWatch::excuse(std::chrono::nanoseconds took,
                                                   std::chrono::nanoseconds bound) const {
  if (took <= bound) return std::nullopt;
  const std::chrono::nanoseconds wait = waited();
  // With a bound of 100 ms, 130 ms taken less 40 waited leaves 90, which is excused; less 20
  // waited it leaves 110, which is not.
  if (took - wait > bound) return std::nullopt;
  // The guard ends with the lambda, since longest_thread_wait takes the lock again below.
  const bool kernel = [&] {
    const std::lock_guard guard(lock_);
    return kernel_figures_;
  }();
  std::string text = "the step took " + milliseconds(took) + " against a bound of " +
                     milliseconds(bound) + ", while ";
  if (kernel) {
    text += "this test's threads waited " + milliseconds(wait) +
            " for a CPU (the most of one thread " + milliseconds(longest_thread_wait()) + ")";
  } else {
    text += "a thread sleeping 2 ms at a time woke " + milliseconds(wait) + " late in all";
  }
  return text + ": the machine is too busy to hold the bound";
}

}  // namespace veltrane::test
