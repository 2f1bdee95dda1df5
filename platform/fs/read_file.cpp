#include "platform/fs/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace veltrane::platform {
namespace {

FileError os_error(int error_number) {
  return FileError{false, error_number, system_error_text(error_number)};
}

FileError not_regular() { return FileError{true, 0, "not a regular file"}; }

}  // namespace

std::string system_error_text(int error_number) {
  std::array<char, 256> buffer{};
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer.data(), buffer.size());
  return text;
}

tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::open(const std::filesystem::path& path,
                                                         FinalLink final_link) {
  // Non-blocking so that opening a FIFO cannot wait for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
  const int descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) {
    const int error_number = errno;
    // ELOOP names a final link under O_NOFOLLOW, ENXIO a socket; both are
    // the kind of the object, not a failure of the system.
    struct stat link_status {};
    if ((error_number == ELOOP || error_number == ENXIO) &&
        ::lstat(path.c_str(), &link_status) == 0 &&
        (S_ISLNK(link_status.st_mode) || S_ISSOCK(link_status.st_mode))) {
      return tl::unexpected(not_regular());
    }
    return tl::unexpected(os_error(error_number));
  }
  ReadOnlyFile file(descriptor, 0);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return tl::unexpected(os_error(errno));
  if (!S_ISREG(status.st_mode)) return tl::unexpected(not_regular());
  // Regular files never block; reads go back to the ordinary mode.
  const int mode = ::fcntl(descriptor, F_GETFL);
  if (mode < 0 || ::fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK) != 0) {
    return tl::unexpected(os_error(errno));
  }
  file.size_ = static_cast<std::uint64_t>(status.st_size);
  return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

tl::expected<std::size_t, FileError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                           std::span<std::byte> buffer) const {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(descriptor_, buffer.data() + total, buffer.size() - total,
                                static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(os_error(errno));
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace veltrane::platform
