#include "tests/support/child_process.hpp"

namespace veltrane::test {

// Windows has no fork: a piece of a test cannot run in a copy of the process.
bool child_processes_supported() noexcept { return false; }

ChildOutcome run_in_child(const std::function<std::string()>&) {
  return {-1, 0, "Windows cannot fork a test process"};
}

// Windows grants no capability that bypasses file permissions to drop.
void drop_file_privileges() {}

// Only a forked child is capped, and Windows forks none.
bool cap_file_size(std::uint64_t, PastTheCap) { return false; }

int file_size_signal() noexcept { return 0; }

// What a killed save leaves is a forked child's test; none runs here.
bool unnamed_files_supported(const std::filesystem::path&) { return false; }

}  // namespace veltrane::test
