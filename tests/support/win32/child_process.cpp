#include "tests/support/child_process.hpp"

namespace veltrane::test {

// Windows has no fork: a piece of a test cannot run in a copy of the process.
bool child_processes_supported() noexcept { return false; }

ChildOutcome run_in_child(const std::function<std::string()>&) {
  return {-1, 0, "Windows cannot fork a test process"};
}

// Windows grants no capability that bypasses file permissions to drop.
void drop_file_privileges() {}

}  // namespace veltrane::test
