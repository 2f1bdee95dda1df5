/*
 * Replaces a file by writing the new bytes to a temporary file in the same folder and renaming
 * that over the target. The order is write, flush, set the mode, close, rename, flush the folder.
 * The target's name is touched only by the rename, so a failure before it leaves the old file as
 * it was and removes the temporary one.
 */
#include "platform/fs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veltrane::fs {
namespace {

std::string failure(std::string_view step, const std::filesystem::path& path, int error) {
  std::string text(step);
  text += " ";
  text += path.string();
  text += ": ";
  text += std::strerror(error);
  return text;
}

bool write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes: when 4 of 10 are taken, the next round sends the
  // other 6.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

tl::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                        std::string_view bytes) {
  std::filesystem::path folder = path.parent_path();
  // A bare "notes.txt" has no parent path and is built in the current folder.
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp puts the chosen characters over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return tl::unexpected(failure("cannot create a temporary file in", folder, errno));
  std::filesystem::path temporary(name.data());
  // The error is passed in because close and unlink may change errno.
  auto abandon = [&](std::string_view step, int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return tl::unexpected(failure(step, temporary, error));
  };
  if (!write_all(fd, bytes)) return abandon("cannot write", errno);
  // Flushed before the rename, or a crash could leave the new name on incomplete bytes.
  if (::fsync(fd) != 0) return abandon("cannot flush", errno);
  // mkstemp makes the file private; a replaced file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) {
    // abandon is not used from here on, as it would close the descriptor a second time.
    int error = errno;
    ::unlink(temporary.c_str());
    return tl::unexpected(failure("cannot close", temporary, error));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return tl::unexpected(failure("cannot rename over", path, error));
  }
  // The rename is durable only once the folder's entry is on disk.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

}  // namespace veltrane::fs
