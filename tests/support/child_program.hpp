// Runs a program of the build as a child of the test, from its argument
// vector (no shell reads it): both of its outputs read as they come, how it
// ended, its wall time and peak memory, optionally under a memory cap and a
// hang guard that ends a run waiting for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

struct ChildProgramStart {
  // The first is the program's path.
  std::vector<std::string> arguments;
  // Caps the memory the program may take, in bytes (0: no cap): its address
  // space on POSIX, the memory it commits on Windows. A program past the cap
  // fails to allocate.
  std::uint64_t memory_cap = 0;
  // Ends the program when it still runs this long after its start (0: never).
  std::chrono::seconds hang_guard{0};
  // Sees the process id once the program exists, before it runs any of its
  // own code where the system allows (a watch that follows its threads).
  std::function<void(int process_id)> on_start;
  // Sees standard output each time it grows; may act on the running program
  // (send_stop_signal).
  std::function<void(int process_id, const std::string& out)> on_output;
};

struct ChildProgramEnd {
  bool started = false;
  // The exit status, or -1 when a signal or the hang guard ended the program.
  int exit_status = -1;
  // The signal that ended it, or 0.
  int signal = 0;
  bool hang_guard_ended = false;
  std::string out;
  std::string err;
  // From the start to the end of both outputs and the process.
  double seconds = 0.0;
  // The most memory the program held resident, in KiB; none where the
  // system reports no figure for a child that has ended.
  std::optional<std::uint64_t> peak_kib;
  // Why it did not start, when it did not.
  std::string start_failure;
};

// Runs the program to its end and waits for it.
ChildProgramEnd run_child_program(const ChildProgramStart& start);

// The program found on PATH under `name` (with the system's suffix for
// programs), or none.
std::optional<std::string> find_program(const std::string& name);

// Whether a test can send SIGINT or SIGTERM to a program it started: false on
// Windows, which sends neither to another process (Ctrl+C reaches every
// program of a console, and a terminated process runs no handler).
bool stop_signals_supported() noexcept;

// Sends `signal` (SIGINT or SIGTERM) to the running program; false when it
// could not be sent.
bool send_stop_signal(int process_id, int signal);

}  // namespace veltrane::test
