#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "platform/process/hold_pipe.hpp"

namespace veltrane::process {

tl::expected<HoldPipe, std::string> open_hold_pipe() {
  int ends[2] = {-1, -1};
  // Not inherited: `start_detached` hands the read end on by a copy of its own.
  if (::_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
    return tl::unexpected(std::string(std::strerror(errno)));
  }
  return HoldPipe{ends[0], ends[1]};
}

void close_descriptor(int descriptor) noexcept {
  if (descriptor >= 0) ::_close(descriptor);
}

bool is_startable_program(const std::filesystem::path& path) {
  // Windows starts what its name says is a program; there is no execute bit.
  std::wstring extension = path.extension().native();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  if (extension != L".exe") return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string_view program_file_suffix() noexcept { return ".exe"; }

}  // namespace veltrane::process
