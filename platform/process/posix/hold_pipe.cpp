#include "platform/process/hold_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veltrane::process {

tl::expected<HoldPipe, std::string> open_hold_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return tl::unexpected(std::string(std::strerror(errno)));
  return HoldPipe{ends[0], ends[1]};
}

void close_descriptor(int descriptor) noexcept {
  if (descriptor >= 0) ::close(descriptor);
}

bool is_startable_program(const std::filesystem::path& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

std::string_view program_file_suffix() noexcept { return ""; }

}  // namespace veltrane::process
