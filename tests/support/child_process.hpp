// Runs a piece of a test in a forked child, for what must not touch the test
// process: resource limits, signals that end it, dropped privileges.
#pragma once

#include <functional>
#include <string>

namespace veltrane::test {

struct ChildOutcome {
  // The exit status, or -1 when a signal ended the child.
  int exit_status = -1;
  // The signal that ended the child, or 0.
  int signal = 0;
  // What the body returned (empty when it returned nothing or was killed).
  std::string report;
};

// Whether this system can fork a test: false on Windows, where the tests
// that need a child skip with the reason.
bool child_processes_supported() noexcept;

// Forks, runs `body` in the child and waits for it. The child ends with
// `_exit(0)` after the body, so nothing of the test runner runs twice.
ChildOutcome run_in_child(const std::function<std::string()>& body);

// In a child only: drops the effective capabilities, so even root is held to
// file permissions (a read-only folder refuses it as it refuses anyone).
void drop_file_privileges();

}  // namespace veltrane::test
