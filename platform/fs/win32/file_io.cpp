#include "platform/fs/file_io.hpp"

#include <cerrno>

#include "platform/fs/win32/handles.hpp"

namespace veltrane::platform {

bool write_all_bytes(int descriptor, std::string_view bytes) {
  const HANDLE handle = win32::handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      win32::last_errno();
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Windows writes a folder's entries through with the rename itself
// (MOVEFILE_WRITE_THROUGH); a folder handle cannot be flushed.
int sync_folder(const std::filesystem::path&) { return 0; }

}  // namespace veltrane::platform
