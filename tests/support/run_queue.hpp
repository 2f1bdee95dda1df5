// What the scheduling watch reads of the system: the threads of a process
// and the time each spent ready to run without a CPU, where the system keeps
// that figure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane::test::detail {

// Nanoseconds thread `tid` of process `pid` spent on a run queue; none where
// the system keeps no such figure (the watch then counts late wakes).
std::optional<std::uint64_t> run_queue_wait(pid_t pid, pid_t tid);
std::vector<pid_t> threads_of(pid_t pid);
pid_t current_process();
pid_t current_thread();

}  // namespace veltrane::test::detail
