#include "tests/support/special_files.hpp"

namespace veltrane::test {

// Windows names its pipes outside the file system; no folder holds one.
bool make_fifo(const std::filesystem::path&) { return false; }

std::optional<std::string> standard_output_path() { return std::nullopt; }

}  // namespace veltrane::test
