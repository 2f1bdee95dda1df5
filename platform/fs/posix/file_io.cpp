/*
 * Writes a whole buffer to a descriptor and flushes a folder's entries to disk. A failed write
 * leaves its cause in errno, while a failed flush returns its errno value, 0 meaning success.
 */
#include "platform/fs/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace veltrane::platform {

bool write_all_bytes(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero bytes for a non-empty request would repeat the loop without progress, so it becomes an
    // error.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int sync_folder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = 0;
  if (::fsync(descriptor) != 0) error = errno;
  ::close(descriptor);
  return error;
}

}  // namespace veltrane::platform
