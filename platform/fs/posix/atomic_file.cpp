/*
 * Builds a new file beside its target and puts it in place under the target's name. create
 * resolves a link once, checks the target and opens a temporary file, unnamed where the system
 * allows it and named otherwise; the writes fill it, and one of the two commits flushes, names and
 * closes it. An fd_ of -1 means the writer is finished: later writes and commits are refused and
 * abandon does nothing. An empty temporary_ means there is no name to remove. Apart from the
 * writer, check_file_target tests a path in advance, and remove_stale_temporary_files clears named
 * leftovers.
 */
#include "platform/fs/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/file_io.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane::fs {
namespace {

// `error` is a saved errno value. SystemOnly drops both step and path, so a caller using it has to
// say itself which file is meant.
std::string failure(ErrorWording wording, std::string_view step, const std::filesystem::path& path,
                    int error) {
  if (wording == ErrorWording::SystemOnly) return std::strerror(error);
  std::string text(step);
  text += " ";
  text += path.string();
  text += ": ";
  text += std::strerror(error);
  return text;
}

std::string refusal(const std::filesystem::path& path, std::string_view why) {
  return "cannot write " + path.string() + ": " + std::string(why);
}

// "docs/notes.txt" gives "docs"; a bare "notes.txt" gives ".", since an empty path cannot be
// opened as a folder.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Refuses an existing target that a rename must not replace: a folder, or a
// FIFO, device or socket that the user meant to stream into.
tl::expected<void, std::string> check_target_kind(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // A missing target is fine, as the rename will create the name. Other failures, such as a
    // parent that cannot be searched, are refused here.
    if (errno == ENOENT) return {};
    return tl::unexpected(refusal(path, std::strerror(errno)));
  }
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return tl::unexpected(refusal(path, "it is a folder"));
  return tl::unexpected(refusal(path, std::string("it is ") + kind_of(info.st_mode) +
                                          ", and only a regular file is written"));
}

// The file that a write to `path` replaces: `path` itself, or, when `path`
// is a symbolic link to a regular file, the file it resolves to, so that the
// new file is built beside that file and renamed over it and the user's link
// stays a link. A link that leads nowhere (or in a loop) is refused with its
// path; one that leads to anything but a regular file is left for the kind
// check, which names `path`.
tl::expected<std::filesystem::path, std::string> resolve_target(const std::filesystem::path& path) {
  struct stat link {};
  // A path that lstat cannot read is handed back unchanged too: it may be a file yet to be
  // created, and check_target_kind reports the other errors.
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  struct stat info {};
  // stat follows the whole chain of links, so its errno tells a missing end (ENOENT) from a loop
  // (ELOOP).
  int error = ::stat(path.c_str(), &info) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(info.st_mode)) return path;
  // realpath allocates its result with malloc when given no buffer, hence the owner that calls
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(
      error == 0 ? ::realpath(path.c_str(), nullptr) : nullptr, &std::free);
  // The file can vanish between stat and realpath, so this second failure takes the same road as
  // the first.
  if (error == 0 && !resolved) error = errno;
  if (error == 0) return std::filesystem::path(resolved.get());
  // The link's text serves only the message, so a failure to read it is ignored and leaves the
  // text empty.
  std::error_code unread;
  const std::string to = std::filesystem::read_symlink(path, unread).string();
  if (error == ENOENT) {
    return tl::unexpected(refusal(path, "it is a link to " + to + ", which does not exist"));
  }
  return tl::unexpected(refusal(
      path, "it is a link to " + to + " that cannot be followed (" + std::strerror(error) + ")"));
}

// A name beside the target that no other writer uses at the same moment.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
  return folder_of(path) /
         (std::string(kTemporaryFilePrefix) + platform::random_temporary_suffix());
}

}  // namespace

// Creates nothing, and goes through the same link, kind and name checks as
// AtomicFileWriter::create before it looks at the folder. The answer holds for this moment only;
// the writer checks its target again.
tl::expected<void, std::string> check_file_target(const std::filesystem::path& given) {
  if (given.empty()) return tl::unexpected(std::string("cannot write a file with an empty name"));
  auto resolved = resolve_target(given);
  if (!resolved) return tl::unexpected(std::move(resolved.error()));
  const std::filesystem::path& path = *resolved;
  if (auto kind = check_target_kind(path); !kind) return kind;
  // Catches a path such as "new/" when nothing named "new" exists: stat reports it as absent, so
  // the kind check lets it pass, yet there is no file name to write to.
  if (!path.has_filename()) return tl::unexpected(refusal(path, "it names a folder, not a file"));
  const std::filesystem::path folder = folder_of(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return tl::unexpected(refusal(path, "the folder " + folder.string() + " does not exist"));
    }
    return tl::unexpected(failure(ErrorWording::Described,
                                  "cannot write " + path.string() + ": the folder", folder, errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return tl::unexpected(refusal(path, folder.string() + " is not a folder"));
  }
  // Judged as the writer will be: by the effective identity and privileges.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return tl::unexpected(refusal(
        path, "the folder " + folder.string() + " is not writable (" + std::strerror(errno) + ")"));
  }
  return {};
}

// Closes the file and removes its temporary name, if it has one; an unnamed file goes away with
// its last descriptor. Callers save errno first, since close and unlink may change it.
void AtomicFileWriter::abandon() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  // Makes a second call, for instance from the destructor after a failed write, return at once.
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

tl::expected<AtomicFileWriter, std::string> AtomicFileWriter::create(
    const std::filesystem::path& given, ErrorWording wording) {
  // Resolved once: every later step works on the same file.
  auto resolved = resolve_target(given);
  if (!resolved) return tl::unexpected(std::move(resolved.error()));
  const std::filesystem::path& path = *resolved;
  if (auto kind = check_target_kind(path); !kind) return tl::unexpected(kind.error());
  if (!path.has_filename()) return tl::unexpected(refusal(path, "it names a folder, not a file"));
  const std::filesystem::path folder = folder_of(path);
  // An unnamed file vanishes with the process; it is named only at the commit,
  // through its /proc link.
  if (::access("/proc/self/fd", X_OK) == 0) {
    // O_EXCL is left out on purpose of the flags: with it, an O_TMPFILE file could not be linked
    // to a name at the commit.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return AtomicFileWriter(path, {}, fd, wording);
    // These three errors say that the kernel or the file system has no unnamed files, and the
    // named road below is tried. Others, such as a full disk or a denied folder, would stop that
    // road as well and are reported.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return tl::unexpected(failure(wording, "cannot create a temporary file in", folder, errno));
    }
  }
  // The six X's become letters or digits, so the name has the form that
  // remove_stale_temporary_files looks for.
  std::string pattern = (folder / (std::string(kTemporaryFilePrefix) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return tl::unexpected(failure(wording, "cannot create a temporary file in", folder, errno));
  // mkstemp makes the file private; a new file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return AtomicFileWriter(path, std::filesystem::path(name.data()), fd, wording);
}

tl::expected<void, std::string> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  // New bytes make an earlier flush worthless. This matters after commit_without_replacing
  // returned false, when the file is already flushed but the writer is still open.
  flushed_ = false;
  if (!platform::write_all_bytes(fd_, bytes)) {
    const int error = errno;
    // A failed write ends the writer: the partial file is dropped, and a later write or commit
    // gets the "already finished" refusal.
    abandon();
    return tl::unexpected(failure(wording_, "cannot write", target_, error));
  }
  return {};
}

tl::expected<void, std::string> AtomicFileWriter::write_at(std::uint64_t offset,
                                                           std::string_view bytes) {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  flushed_ = false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may stop short, so offset and data advance together: with offset 100 and 4 of 10
    // bytes written, the next call puts 6 bytes at 104.
    const ssize_t put =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of nothing sets no errno, and repeating it could loop forever, so it is reported
      // as EIO.
      const int error = put < 0 ? errno : EIO;
      abandon();
      return tl::unexpected(failure(wording_, "cannot write", target_, error));
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

tl::expected<void, std::string> AtomicFileWriter::flush_once() {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  // Lets commit_without_replacing be called again with another name without a second fsync of the
  // same bytes.
  if (flushed_) return {};
  if (::fsync(fd_) != 0) {
    const int error = errno;
    abandon();
    return tl::unexpected(failure(wording_, "cannot flush", target_, error));
  }
  flushed_ = true;
  return {};
}

// Flushes before anything gets the target's name, so a crash after the rename cannot show
// incomplete bytes there. A failure on the way removes the temporary file and ends the writer.
tl::expected<void, std::string> AtomicFileWriter::commit() {
  if (auto flushed = flush_once(); !flushed) return flushed;
  if (temporary_.empty()) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    // linkat cannot replace an existing file, so the unnamed file first gets a random name beside
    // the target and is then renamed over it. A taken name is retried with a fresh one; attempts 0
    // to 100 make 101 tries.
    for (int attempt = 0;; ++attempt) {
      std::filesystem::path name = temporary_name(target_);
      // The /proc entry is a link to the open file, so AT_SYMLINK_FOLLOW is needed to link the
      // file and not the entry. It also means that fd_ must stay open until here.
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = std::move(name);
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        const int error = errno;
        abandon();
        return tl::unexpected(failure(wording_, "cannot name the new file beside", target_, error));
      }
    }
  }
  // fd_ is given up before the close, whatever its result: the destructor then neither closes the
  // number again nor unlinks the name, which temporary_ still holds after the rename.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    return tl::unexpected(failure(wording_, "cannot close", target_, error));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    return tl::unexpected(failure(wording_, "cannot rename over", target_, error));
  }
  // The rename is durable only once the folder's entry is on disk.
  platform::sync_folder(folder_of(target_));
  return {};
}

// When the name is taken, both roads return false before fd_ or temporary_ changes, so the caller
// can try another destination with the same bytes. Other failures to name the file end the writer.
tl::expected<bool, std::string> AtomicFileWriter::commit_without_replacing(
    const std::filesystem::path& destination) {
  if (auto flushed = flush_once(); !flushed) return tl::unexpected(std::move(flushed.error()));
  if (temporary_.empty()) {
    // A link never replaces: the unnamed file gets its one name or none.
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) return false;
      const int error = errno;
      abandon();
      return tl::unexpected(failure(wording_, "cannot name the new file", destination, error));
    }
  } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination.c_str(),
                         RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    // These errors mean that the no-replace rename is not supported here, so the hard link below
    // is tried. Anything else is a real failure.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      const int error = errno;
      abandon();
      return tl::unexpected(failure(wording_, "cannot rename to", destination, error));
    }
    // Where the file system cannot rename without replacing, a hard link
    // (which never replaces) and the removal of the temporary name do it.
    if (::link(temporary_.c_str(), destination.c_str()) != 0) {
      if (errno == EEXIST) return false;
      const int error = errno;
      abandon();
      return tl::unexpected(failure(wording_, "cannot name the new file", destination, error));
    }
    ::unlink(temporary_.c_str());
  }
  // The temporary name is gone by now, either renamed or unlinked, or never existed.
  temporary_.clear();
  const int fd = std::exchange(fd_, -1);
  // The result is kept until the folder is flushed, because sync_folder may change errno.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  platform::sync_folder(folder_of(destination));
  if (closed != 0) return tl::unexpected(failure(wording_, "cannot close", destination, closed));
  return true;
}

// Works through the open folder's descriptor, so the entries checked and removed belong to the
// folder that was listed, even if its path is renamed meanwhile.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::seconds age, std::string_view prefix) {
  const int descriptor =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (descriptor < 0) return 0;
  // On success the listing owns the descriptor and closedir closes it; only after a failure is it
  // closed by hand.
  DIR* listing = ::fdopendir(descriptor);
  if (listing == nullptr) {
    ::close(descriptor);
    return 0;
  }
  const auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    if (!is_temporary_file_name(name, prefix)) continue;
    struct stat info {};
    // An entry that vanished since it was listed is skipped. Links are not followed, so they fail
    // the regular-file test below.
    if (::fstatat(descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // With an age of 3600 s, a file changed 600 s ago stays and one changed exactly 3600 s ago
    // goes. A time in the future gives a negative difference, which also keeps the file as long as
    // `age` is not negative.
    if (now - changed < age) continue;
    // Counts only removals that succeeded here, so a file that another process removed first is
    // not counted.
    if (::unlinkat(descriptor, item->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace veltrane::fs
