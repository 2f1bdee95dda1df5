/*
 * Queries, lists, creates, renames and removes file-system entries through POSIX and Linux calls,
 * and provides a flock-based lock and temporary files that are renamed into place. Failures carry
 * a FileError built from errno, which is copied before cleanup calls that could change it. A
 * temporary file goes through create, write, an optional sync and then one of two renames, which
 * close the descriptor themselves. The lock and the temporary file each own a descriptor, with -1
 * meaning none is held.
 */
#include "platform/fs/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/fs/file_io.hpp"

namespace veltrane::platform {
namespace {

FileError folder_error(int error_number) {
  return FileError{false, error_number, system_error_text(error_number)};
}

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Other;
}

// A bare name such as "report.txt" has an empty parent, which open() would refuse with ENOENT; "."
// names the same folder and can be opened.
std::filesystem::path parent_folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

tl::expected<FileAttributes, FileError> read_file_attributes(const std::filesystem::path& path,
                                                             LinkRule links) {
  struct stat status {};
  // With Follow, a dangling link fails with ENOENT. Otherwise the link itself is described, so
  // only this way can the kind be SymbolicLink, and the size is then the length of the link's
  // text.
  const int result =
      links == LinkRule::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (result != 0) return tl::unexpected(folder_error(errno));
  return FileAttributes{kind_of_mode(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

tl::expected<std::filesystem::path, FileError> canonical_path(const std::filesystem::path& path) {
  // realpath allocates its result with malloc when given a null buffer, hence free as the deleter.
  // The path has to exist, or the call fails.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return tl::unexpected(folder_error(errno));
  return std::filesystem::path(resolved.get());
}

tl::expected<std::vector<std::string>, FileError> list_folder(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return tl::unexpected(folder_error(errno));
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* folder = ::fdopendir(descriptor);
  if (folder == nullptr) {
    const int error = errno;
    ::close(descriptor);
    return tl::unexpected(folder_error(error));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* item = ::readdir(folder);
    if (item == nullptr) {
      const int error = errno;
      ::closedir(folder);
      if (error != 0) return tl::unexpected(folder_error(error));
      // Names come in the order the file system gives them, unsorted; an empty folder gives an
      // empty list.
      return names;
    }
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

tl::expected<void, FileError> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return tl::unexpected(folder_error(error.value()));
  // create_directories accepts an existing non-folder at the end silently
  // on some library versions; the caller asked for a folder.
  struct stat status {};
  // stat follows links, so a link to a folder is accepted.
  if (::stat(path.c_str(), &status) != 0) return tl::unexpected(folder_error(errno));
  if (!S_ISDIR(status.st_mode)) return tl::unexpected(folder_error(ENOTDIR));
  return {};
}

tl::expected<void, FileError> create_folder(const std::filesystem::path& path) {
  // Unlike create_folders, this fails with EEXIST when the name is taken and with ENOENT when the
  // parent is missing. The umask narrows the mode.
  if (::mkdir(path.c_str(), 0777) != 0) return tl::unexpected(folder_error(errno));
  return {};
}

tl::expected<void, FileError> remove_file(const std::filesystem::path& path) {
  // A symbolic link is removed itself; its target stays.
  if (::unlink(path.c_str()) != 0) return tl::unexpected(folder_error(errno));
  return {};
}

namespace {

// 0, EEXIST when the destination is taken, or the errno of the failure.
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The flag makes the check for a free name and the rename one atomic step in the kernel.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // These three values can mean that the kernel or the file system does not support the flag;
  // anything else, EEXIST included, is the final answer.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // A file system without the flag: a hard link never replaces, then the
  // old name goes. A folder cannot be linked; its name is checked first.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat taken {};
  // lstat finds a dangling link too, so such a name counts as taken.
  if (::lstat(to.c_str(), &taken) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

tl::expected<std::filesystem::path, FileError> move_aside(const std::filesystem::path& path,
                                                          std::string_view suffix) {
  std::filesystem::path aside = path;
  aside += std::string(suffix);
  const std::string first = aside.string();
  // For "db" and suffix ".bad" the tries are "db.bad", "db.bad.1", "db.bad.2" and so on. Each is
  // built from `first`, so numbers do not pile up. Only EEXIST moves on to the next name, and
  // there are at most kTemporaryNameAttempts renames before EEXIST is returned.
  for (std::size_t counter = 1;; ++counter) {
    const int error = rename_if_free(path, aside);
    if (error == 0) {
      sync_folder(parent_folder_of(path));
      return aside;
    }
    if (error != EEXIST || counter == kTemporaryNameAttempts) {
      return tl::unexpected(folder_error(error));
    }
    aside = first + "." + std::to_string(counter);
  }
}

tl::expected<void, FileError> create_new_file(const std::filesystem::path& path) {
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) return tl::unexpected(folder_error(errno));
  ::close(descriptor);
  return {};
}

// --- Lock ------------------------------------------------------------------

tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire(
    const std::filesystem::path& path) {
  // LOCK_NB turns a lock held elsewhere into Failure::Busy at once; acquire_waiting leaves the
  // flag out and sleeps until the lock is free.
  return acquire_with(path, LOCK_EX | LOCK_NB);
}

tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire_waiting(
    const std::filesystem::path& path) {
  return acquire_with(path, LOCK_EX);
}

tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire_with(
    const std::filesystem::path& path, int operation) {
  const int descriptor =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (descriptor < 0) {
    const int error = errno;
    // A folder refuses writing, a final link refuses O_NOFOLLOW.
    if (error == EISDIR || error == ELOOP) {
      return tl::unexpected(Error{Failure::NotRegularFile, folder_error(error)});
    }
    return tl::unexpected(Error{Failure::System, folder_error(error)});
  }
  // The lock object owns the descriptor from here on, so each early return below closes it.
  ExclusiveFileLock lock(descriptor);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    return tl::unexpected(Error{Failure::System, folder_error(errno)});
  }
  if (!S_ISREG(status.st_mode)) {
    return tl::unexpected(Error{Failure::NotRegularFile, folder_error(EINVAL)});
  }
  for (;;) {
    if (::flock(descriptor, operation) == 0) return lock;
    const int error = errno;
    // A signal can interrupt a waiting flock; the wait simply starts again.
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return tl::unexpected(Error{Failure::Busy, folder_error(error)});
    return tl::unexpected(Error{Failure::System, folder_error(error)});
  }
}

// The source is left with -1, so its destructor does not close the descriptor and release the lock
// under the new owner.
ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    // Closing gives up the lock held so far before the other one is taken over.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// --- Temporary files -------------------------------------------------------

tl::expected<TemporaryFile, FileError> TemporaryFile::create(const std::filesystem::path& folder,
                                                             std::string_view prefix,
                                                             const TemporaryNameSource& names) {
  for (std::size_t attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    // An empty `names` falls back to random suffixes. A suffix that is already in use costs one
    // attempt, while any error other than EEXIST ends the loop immediately.
    const std::string suffix = names ? names() : random_temporary_suffix();
    std::filesystem::path path = folder / (std::string(prefix) + suffix);
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor >= 0) return TemporaryFile(std::move(path), descriptor);
    if (errno != EEXIST) return tl::unexpected(folder_error(errno));
  }
  return tl::unexpected(FileError{false, EEXIST, std::string(kTooManyTemporaryFiles)});
}

// Can be called repeatedly: the descriptor becomes -1 and owned_ false, so a second call does
// nothing. The file is unlinked only while owned_ says the temporary name is still ours.
void TemporaryFile::discard() noexcept {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  if (owned_) ::unlink(path_.c_str());
  owned_ = false;
}

tl::expected<void, FileError> TemporaryFile::write(std::string_view bytes) {
  // After a rename or a discard the descriptor is gone, which is reported as EBADF.
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  if (!write_all_bytes(descriptor_, bytes)) return tl::unexpected(folder_error(errno));
  return {};
}

tl::expected<void, FileError> TemporaryFile::sync() {
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  if (::fsync(descriptor_) != 0) return tl::unexpected(folder_error(errno));
  return {};
}

tl::expected<void, FileError> TemporaryFile::close_for_rename() {
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  // The member becomes -1 before the result is known, because Linux frees the descriptor even when
  // close reports an error. Closing it again could hit an unrelated file that got the same number.
  if (::close(std::exchange(descriptor_, -1)) != 0) {
    const int error = errno;
    discard();
    return tl::unexpected(folder_error(error));
  }
  return {};
}

tl::expected<void, FileError> TemporaryFile::rename_replacing(
    const std::filesystem::path& destination) {
  // Closing first lets a delayed write error surface before the destination is touched.
  if (auto closed = close_for_rename(); !closed) return closed;
  // rename swaps the destination atomically, so readers see the old file or the new one. Both
  // paths must be on the same file system, otherwise it fails with EXDEV.
  if (::rename(path_.c_str(), destination.c_str()) != 0) {
    const int error = errno;
    discard();
    return tl::unexpected(folder_error(error));
  }
  // The temporary name no longer exists; clearing owned_ keeps a later discard from unlinking
  // whatever might take that name.
  owned_ = false;
  sync_folder(parent_folder_of(destination));
  return {};
}

tl::expected<void, FileError> TemporaryFile::rename_without_replacing(
    const std::filesystem::path& destination) {
  if (auto closed = close_for_rename(); !closed) return closed;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    owned_ = false;
    sync_folder(parent_folder_of(destination));
    return {};
  }
  const int error = errno;
  // A taken destination ends here with EEXIST, and the temporary file is deleted.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    discard();
    return tl::unexpected(folder_error(error));
  }
  // link() never replaces; the temporary name then goes away.
  if (::link(path_.c_str(), destination.c_str()) != 0) {
    const int link_error = errno;
    discard();
    return tl::unexpected(folder_error(link_error));
  }
  // The descriptor is already closed, so this only unlinks the temporary name; the data lives on
  // under the destination's link.
  discard();
  sync_folder(parent_folder_of(destination));
  return {};
}

}  // namespace veltrane::platform
