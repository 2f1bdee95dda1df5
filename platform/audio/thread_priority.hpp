// Real-time scheduling for the thread that fills device buffers. A refusal
// never surfaces on that thread: it is recorded, and the control side prints
// one line about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::audio {

enum class PriorityOutcome : std::uint8_t {
  Granted,
  // The thread already ran under a real-time policy (as JACK's does).
  AlreadyRealTime,
  Refused,
};

// Asks for SCHED_FIFO for the calling thread, within what RLIMIT_RTPRIO and
// CAP_SYS_NICE allow. The buffer and rate describe the load; they do not
// change the request on Linux. Allocates nothing and never waits.
PriorityOutcome promote_current_thread(std::uint32_t buffer_frames,
                                       std::uint32_t sample_rate) noexcept;

// The one line that says audio runs at normal priority, why, and how to grant
// real-time priority; returned once per refusal, none when nothing was refused.
std::optional<std::string> take_priority_refusal_notice();

// Records a refusal with the system's error number (for tests and backends
// that learn of a refusal some other way).
void record_priority_refusal(int error_number) noexcept;

}  // namespace veltrane::audio
