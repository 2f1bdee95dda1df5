#include "tests/support/run_queue.hpp"

#include <windows.h>

namespace veltrane::test::detail {

// Windows keeps no per-thread figure of time spent waiting for a CPU.
std::optional<std::uint64_t> run_queue_wait(pid_t, pid_t) { return std::nullopt; }
std::vector<pid_t> threads_of(pid_t) { return {}; }
pid_t current_process() { return static_cast<pid_t>(GetCurrentProcessId()); }
pid_t current_thread() { return static_cast<pid_t>(GetCurrentThreadId()); }

}  // namespace veltrane::test::detail
