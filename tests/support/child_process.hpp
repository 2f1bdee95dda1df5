// Runs a piece of a test in a forked child, for what must not touch the test
// process: resource limits, signals that end it, dropped privileges.
#pragma once

#include <cstdint>
#include <filesystem>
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

// How a write past the cap that `cap_file_size` sets goes.
enum class PastTheCap : std::uint8_t { FailsAsOnAFullDisk, EndsTheChild };

// In a child only: caps every file the child writes at `bytes` (a file size
// limit binds root too) and makes no core file. False where it cannot.
bool cap_file_size(std::uint64_t bytes, PastTheCap past);

// The signal that ends a child writing past its cap (PastTheCap::EndsTheChild).
int file_size_signal() noexcept;

// Whether the file system of `folder` makes unnamed files, which a save that
// is killed part way leaves nothing of.
bool unnamed_files_supported(const std::filesystem::path& folder);

}  // namespace veltrane::test
