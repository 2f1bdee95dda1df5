// Runs another program to its end for a benchmark: its argument vector (no
// shell reads it), optionally its whole environment, what it writes to its
// standard output, how it ended and the processor time it used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrane::bench {

struct ProgramRun {
  // The exit status; -1 when the program did not exit by itself.
  int exit_status = -1;
  // Its standard output, when captured.
  std::string output;
  // User and system time of the program: what it cost on a core, whatever
  // else shares the machine.
  double cpu_seconds = 0.0;
};

struct ProgramStart {
  // The first is the program: a path, or a name looked up on PATH when
  // `search_path` is set.
  std::vector<std::string> arguments;
  // "NAME=value" entries, the whole environment; empty: this program's.
  std::vector<std::string> environment;
  bool search_path = false;
  bool capture_output = false;
};

// Runs the program and waits for it; nothing when it could not start.
std::optional<ProgramRun> run_program(const ProgramStart& start);

// The program found on PATH under `name` (with the system's suffix for
// programs), or nothing.
std::optional<std::string> find_program(const std::string& name);

}  // namespace veltrane::bench
