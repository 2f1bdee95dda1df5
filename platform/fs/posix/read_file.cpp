/*
 * Opens regular files for reading, either by path or step by step beneath a folder, and reads them
 * at given offsets. Both ways of opening end in finish_open, which judges the opened descriptor
 * rather than the path, so a file swapped in afterwards has no effect. Refusals are told apart in
 * FileError: wrong kind of object, path outside the folder, or a system failure with its errno. A
 * ReadOnlyFile owns its descriptor and can be moved, leaving -1 behind.
 */
#include "platform/fs/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::platform {
namespace {

FileError os_error(int error_number) {
  return FileError{false, error_number, system_error_text(error_number)};
}

FileError not_regular() { return FileError{true, 0, "not a regular file"}; }

FileError outside_folder(std::string text) { return FileError{false, 0, std::move(text), true}; }

// Closes a folder descriptor when dropped.
class FolderHandle {
 public:
  explicit FolderHandle(int descriptor) noexcept : descriptor_(descriptor) {}
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const noexcept { return descriptor_; }
  // The new descriptor must already be open: openat needs the parent folder until the child has
  // been reached, and only then is the parent closed.
  void reset(int descriptor) noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

bool plain_step(const std::string& step) { return !step.empty() && step != "." && step != ".."; }

// Also false when the step cannot be examined, in which case the caller reports its original
// error.
bool is_link_at(int folder, const std::string& step) {
  struct stat status {};
  return ::fstatat(folder, step.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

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
    // The object is looked at again because ELOOP can also come from links earlier in the path. If
    // lstat fails as well, the system error is kept.
    if ((error_number == ELOOP || error_number == ENXIO) &&
        ::lstat(path.c_str(), &link_status) == 0 &&
        (S_ISLNK(link_status.st_mode) || S_ISSOCK(link_status.st_mode))) {
      return tl::unexpected(not_regular());
    }
    return tl::unexpected(os_error(error_number));
  }
  return finish_open(descriptor);
}

tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::open_beneath(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  // Refusing an empty path also guarantees at least one step, which steps.back() relies on.
  if (relative.empty() || relative.has_root_path()) {
    return tl::unexpected(outside_folder("the path is not relative to the folder"));
  }
  std::vector<std::string> steps;
  for (const std::filesystem::path& step : relative) steps.push_back(step.string());
  // "a/../b" is refused for its "..", and "a/b/" because its trailing slash yields an empty last
  // step. This happens before anything is opened.
  for (const std::string& step : steps) {
    if (!plain_step(step)) return tl::unexpected(outside_folder("the path leaves the folder"));
  }
  FolderHandle at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return tl::unexpected(os_error(errno));
  // For "a/b/c" this opens "a" from the folder and "b" from "a", then stops; "c" is opened below
  // as a file. A single step skips the loop.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const int next =
        ::openat(at.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Saved first, since is_link_at makes a system call that may overwrite errno.
      const int error_number = errno;
      if (is_link_at(at.get(), steps[i])) {
        return tl::unexpected(outside_folder("the path passes a symbolic link"));
      }
      return tl::unexpected(os_error(error_number));
    }
    at.reset(next);
  }
  const std::string& last = steps.back();
  const int descriptor =
      ::openat(at.get(), last.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (descriptor < 0) {
    const int error_number = errno;
    struct stat status {};
    // Looks at the name itself to explain the failure: a link counts as leaving the folder, a
    // socket as not regular, and anything else keeps the errno from openat.
    if (::fstatat(at.get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(status.st_mode)) {
        return tl::unexpected(outside_folder("the file is a symbolic link"));
      }
      if (error_number == ENXIO && S_ISSOCK(status.st_mode)) return tl::unexpected(not_regular());
    }
    return tl::unexpected(os_error(error_number));
  }
  return finish_open(descriptor);
}

tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::finish_open(int descriptor) {
  // Takes ownership before the checks, so each failing return closes the descriptor. The size
  // stays 0 until they have passed.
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

// The moved-from object keeps its size but has no descriptor, so reading from it fails with EBADF.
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
  // pread may return less than asked, so the loop continues behind what it already has. With a
  // 100-byte buffer and 60 bytes left in the file, it gets 60, then 0, and returns 60. An offset
  // at or past the end returns 0, which is not an error.
  while (total < buffer.size()) {
    // pread leaves the file position alone, so calls do not depend on earlier ones.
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
