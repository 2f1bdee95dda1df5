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
  // The thread already ran under a real-time policy (as JACK's does on
  // Linux), or was registered with the multimedia class scheduler before.
  AlreadyRealTime,
  Refused,
};

// Raises the calling thread: SCHED_FIFO within what RLIMIT_RTPRIO and
// CAP_SYS_NICE allow on Linux; the multimedia class scheduler's "Audio" task
// on Windows (AvSetMmThreadCharacteristicsW), kept for the thread's life. The
// buffer and rate describe the load; neither system's request uses them.
// Allocates nothing and never waits.
PriorityOutcome promote_current_thread(std::uint32_t buffer_frames,
                                       std::uint32_t sample_rate) noexcept;

// The one line that says audio runs at normal priority, why, and how to grant
// real-time priority; returned once per refusal, none when nothing was refused.
std::optional<std::string> take_priority_refusal_notice();

// Records a refusal with the system's error number (errno on Linux, the
// system error code on Windows), for tests and backends that learn of a
// refusal some other way.
void record_priority_refusal(int error_number) noexcept;

}  // namespace veltrane::audio
