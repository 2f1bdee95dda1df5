/*
 * Makes a named pipe only its owner may open, and names the standard output device.
 */
#include "tests/support/special_files.hpp"

#include <sys/stat.h>

namespace veltrane::test {

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::optional<std::string> standard_output_path() { return "/dev/stdout"; }

}  // namespace veltrane::test
