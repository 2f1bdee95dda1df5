/*
 * Builds a file's new content in a temporary file beside its target and renames it into place, so
 * the target keeps its old content until the rename. The path is resolved and judged first; the
 * writer then owns an open descriptor and the temporary name, takes appended or positioned bytes,
 * and ends in one of two commits. fd_ carries the state: a negative value means finished, and
 * further writes, flushes and commits are refused. A failed write or flush abandons the whole
 * file, so partial content cannot be committed. Separate functions test a target in advance and
 * sweep temporary files that were left behind.
 */
#include "platform/fs/atomic_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/file_io.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/win32/handles.hpp"

// After windows.h, which it needs.
#include <io.h>

// Windows has no unnamed file that can be given a name later: the file being
// written is always named ".tmp" and six letters or digits, beside its target.
namespace veltrane::fs {
namespace {

// SystemOnly gives the bare system text. Otherwise the parts join as step, path and reason:
// "cannot flush" with a.txt reads "cannot flush a.txt: " and then the text for the error.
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

// A bare name such as "a.txt" has an empty parent, which is no usable folder path; "." stands for
// the current folder instead.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Opens what `path` names (following links) just to tell its kind.
DWORD file_type_of(const std::filesystem::path& path) {
  // An access of 0 asks for no right to the data, so a file can be classified without being
  // readable. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
  platform::win32::ScopedHandle handle(
      CreateFileW(platform::win32::wide_path(path).c_str(), 0, platform::win32::kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // The unknown type reaches the default case in check_target_kind, so an existing target that
  // cannot be opened is refused.
  if (!handle.valid()) return FILE_TYPE_UNKNOWN;
  return GetFileType(handle.get());
}

// Refuses an existing target that a rename must not replace: a folder, or a
// pipe or device that the user meant to stream into.
tl::expected<void, std::string> check_target_kind(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(platform::win32::wide_path(path).c_str(), GetFileExInfoStandard,
                            &data)) {
    const int error = platform::win32::last_errno();
    // Nothing to replace is fine. A missing parent folder also maps to ENOENT and passes here; it
    // comes up later, when the folder is examined or the temporary file is created.
    if (error == ENOENT) return {};
    return tl::unexpected(refusal(path, std::strerror(error)));
  }
  // Tested before the handle type, because GetFileType reports FILE_TYPE_DISK for a folder too.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return tl::unexpected(refusal(path, "it is a folder"));
  }
  switch (file_type_of(path)) {
    case FILE_TYPE_DISK:
      return {};
    case FILE_TYPE_PIPE:
      return tl::unexpected(refusal(path, "it is a FIFO, and only a regular file is written"));
    case FILE_TYPE_CHAR:
      return tl::unexpected(
          refusal(path, "it is a character device, and only a regular file is written"));
    default:
      return tl::unexpected(
          refusal(path, "it is not a regular file, and only a regular file is written"));
  }
}

// The file that a write to `path` replaces: `path` itself, or, when `path`
// is a link (a symbolic link or a junction) to a regular file, the file it
// resolves to, so that the new file is built beside that file and renamed
// over it and the user's link stays a link. A link that leads nowhere is
// refused with its path.
tl::expected<std::filesystem::path, std::string> resolve_target(const std::filesystem::path& path) {
  platform::win32::OwnAttributes own;
  // A path that cannot be read, such as one that does not exist yet, is returned unchanged, and
  // the later checks judge it. Reparse points that are not name surrogates count as ordinary files
  // here.
  if (!platform::win32::read_own_attributes(path, own) ||
      !platform::win32::is_name_surrogate(own)) {
    return path;
  }
  auto resolved = platform::canonical_path(path);
  if (resolved) {
    auto attributes = platform::read_file_attributes(*resolved, platform::LinkRule::Follow);
    // The link's own path goes back, so check_target_kind judges it under the name the user gave.
    // When the attributes cannot be read, the resolved path is used all the same.
    if (attributes && attributes->kind != platform::FileKind::Regular) return path;
    return *resolved;
  }
  // Needed for the message only. If the link cannot be read, the error code keeps the call from
  // throwing, the path comes back empty and the text says "a file".
  std::error_code unread;
  const std::string to = std::filesystem::read_symlink(path, unread).string();
  const std::string named = to.empty() ? std::string("a file") : to;
  if (resolved.error().error_number == ENOENT) {
    return tl::unexpected(refusal(path, "it is a link to " + named + ", which does not exist"));
  }
  return tl::unexpected(refusal(path, "it is a link to " + named + " that cannot be followed (" +
                                          resolved.error().text + ")"));
}

// Whether a new file can be made in `folder`: made and dropped at once.
int folder_writable(const std::filesystem::path& folder) {
  // Only a taken name leads to another random one; any other error is the answer at once. A
  // hundred taken names in a row give EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path probe =
        folder / (std::string(kTemporaryFilePrefix) + platform::random_temporary_suffix());
    // CREATE_NEW never opens an existing file, and FILE_FLAG_DELETE_ON_CLOSE makes the system
    // remove the probe when its handle closes, even if the process ends first.
    HANDLE handle =
        CreateFileW(platform::win32::wide_path(probe).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return 0;
    }
    const int error = platform::win32::last_errno();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

// Goes through the checks that create makes and adds a closer look at the folder, without leaving
// a file behind. The answer holds only for the moment of the call, so create repeats its own
// checks.
tl::expected<void, std::string> check_file_target(const std::filesystem::path& given) {
  if (given.empty()) return tl::unexpected(std::string("cannot write a file with an empty name"));
  auto resolved = resolve_target(given);
  if (!resolved) return tl::unexpected(std::move(resolved.error()));
  const std::filesystem::path& path = *resolved;
  if (auto kind = check_target_kind(path); !kind) return kind;
  // A path ending in a separator, such as "out/", has no file name. When nothing exists there,
  // check_target_kind lets it through, so it is caught here.
  if (!path.has_filename()) return tl::unexpected(refusal(path, "it names a folder, not a file"));
  const std::filesystem::path folder = folder_of(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(platform::win32::wide_path(folder).c_str(), GetFileExInfoStandard,
                            &data)) {
    const int error = platform::win32::last_errno();
    if (error == ENOENT) {
      return tl::unexpected(refusal(path, "the folder " + folder.string() + " does not exist"));
    }
    // The step text already holds the target, so the message names both: for a/b.txt it reads
    // "cannot write a/b.txt: the folder a: " and then the reason.
    return tl::unexpected(failure(ErrorWording::Described,
                                  "cannot write " + path.string() + ": the folder", folder, error));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return tl::unexpected(refusal(path, folder.string() + " is not a folder"));
  }
  if (const int error = folder_writable(folder); error != 0) {
    return tl::unexpected(refusal(
        path, "the folder " + folder.string() + " is not writable (" + std::strerror(error) + ")"));
  }
  return {};
}

// Does nothing once fd_ is negative, so repeated calls are harmless. An empty temporary_ means the
// file has already taken its final name and must not be deleted.
void AtomicFileWriter::abandon() noexcept {
  if (fd_ < 0) return;
  ::_close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) DeleteFileW(platform::win32::wide_path(temporary_).c_str());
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name =
        folder / (std::string(kTemporaryFilePrefix) + platform::random_temporary_suffix());
    HANDLE handle = CreateFileW(platform::win32::wide_path(name).c_str(),
                                GENERIC_READ | GENERIC_WRITE, platform::win32::kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const int error = platform::win32::last_errno();
      // Another random name is tried only when this one is taken; a full disk or a forbidden
      // folder would fail the same way again.
      if (error == EEXIST) continue;
      return tl::unexpected(failure(wording, "cannot create a temporary file in", folder, error));
    }
    const int fd = platform::win32::descriptor_from_handle(handle);
    // descriptor_from_handle has already closed the handle when it fails, so only the file's name
    // is left to remove.
    if (fd < 0) {
      const int error = errno;
      DeleteFileW(platform::win32::wide_path(name).c_str());
      return tl::unexpected(failure(wording, "cannot create a temporary file in", folder, error));
    }
    // From here the writer owns both the descriptor and the temporary name. The descriptor owns
    // the handle, which must be closed through _close and not CloseHandle.
    return AtomicFileWriter(path, std::move(name), fd, wording);
  }
  return tl::unexpected(failure(wording, "cannot create a temporary file in", folder, EEXIST));
}

// Appends at the handle's current position. Any failure ends the writer and deletes the temporary
// file; the target is untouched.
tl::expected<void, std::string> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  // Cleared before any byte goes out, so an earlier flush cannot stand in for these bytes at
  // commit.
  flushed_ = false;
  if (!platform::write_all_bytes(fd_, bytes)) {
    // Saved first, because the _close inside abandon can overwrite errno.
    const int error = errno;
    abandon();
    return tl::unexpected(failure(wording_, "cannot write", target_, error));
  }
  return {};
}

// Puts bytes at an absolute offset, whatever the append position is, then moves that position back
// to the end for the next write.
tl::expected<void, std::string> AtomicFileWriter::write_at(std::uint64_t offset,
                                                           std::string_view bytes) {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  flushed_ = false;
  const HANDLE handle = platform::win32::handle_of(fd_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // three calls, of 1, 1 and 0.5 GiB, if each is written in full.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    OVERLAPPED at{};
    // Advances with done, so a short write resumes where it stopped. Position 0x120000000 splits
    // into Offset 0x20000000 and OffsetHigh 1.
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD put = 0;
    // A call that writes nothing would keep the loop going for ever, so it counts as a failure,
    // reported as EIO when the system names no error.
    if (!WriteFile(handle, bytes.data() + done, chunk, &put, &at) || put == 0) {
      const int error =
          put == 0 && GetLastError() == ERROR_SUCCESS ? EIO : platform::win32::last_errno();
      abandon();
      return tl::unexpected(failure(wording_, "cannot write", target_, error));
    }
    done += put;
  }
  // A positioned write moves the handle's position: the append goes on at the end.
  LARGE_INTEGER end{};
  SetFilePointerEx(handle, end, nullptr, FILE_END);
  return {};
}

// Skips the flush when nothing was written since the last one, so trying several names in
// commit_without_replacing flushes only once.
tl::expected<void, std::string> AtomicFileWriter::flush_once() {
  if (fd_ < 0) return tl::unexpected(refusal(target_, "the file is already finished"));
  if (flushed_) return {};
  if (!FlushFileBuffers(platform::win32::handle_of(fd_))) {
    const int error = platform::win32::last_errno();
    abandon();
    return tl::unexpected(failure(wording_, "cannot flush", target_, error));
  }
  flushed_ = true;
  return {};
}

// The flush comes before the rename, so the target's name is not given to content that has yet to
// reach the disk. Success or failure, the writer is finished afterwards.
tl::expected<void, std::string> AtomicFileWriter::commit() {
  if (auto flushed = flush_once(); !flushed) return flushed;
  // With fd_ negative, abandon would return early, so the failure paths below delete the temporary
  // file themselves.
  const int fd = std::exchange(fd_, -1);
  const std::wstring from = platform::win32::wide_path(temporary_);
  if (::_close(fd) != 0) {
    const int error = errno;
    DeleteFileW(from.c_str());
    return tl::unexpected(failure(wording_, "cannot close", target_, error));
  }
  // A rename on the same volume: readers see the old file or the new one.
  // Readers that hold the old file open keep reading it.
  if (const int error = platform::win32::rename_replacing(temporary_, target_); error != 0) {
    DeleteFileW(from.c_str());
    return tl::unexpected(failure(wording_, "cannot rename over", target_, error));
  }
  return {};
}

// Gives true when the file now stands at the destination and false when that name is taken. Only
// false leaves the writer open; an error finishes it.
tl::expected<bool, std::string> AtomicFileWriter::commit_without_replacing(
    const std::filesystem::path& destination) {
  if (auto flushed = flush_once(); !flushed) return tl::unexpected(std::move(flushed.error()));
  // The rename never replaces; the handle stays open (the file was opened
  // with the sharing that allows it), so a taken name leaves the writer as
  // it was, ready for another name.
  if (!MoveFileExW(platform::win32::wide_path(temporary_).c_str(),
                   platform::win32::wide_path(destination).c_str(), MOVEFILE_WRITE_THROUGH)) {
    const int error = platform::win32::last_errno();
    if (error == EEXIST) return false;
    abandon();
    return tl::unexpected(failure(wording_, "cannot rename to", destination, error));
  }
  // The old name no longer belongs to this writer, and clearing it keeps it from being deleted
  // later.
  temporary_.clear();
  const int fd = std::exchange(fd_, -1);
  // The file already bears its final name, so a failed close is reported but the file stays there.
  const int closed = ::_close(fd) == 0 ? 0 : errno;
  if (closed != 0) return tl::unexpected(failure(wording_, "cannot close", destination, closed));
  return true;
}

// Returns how many files were really deleted; one that cannot be deleted is passed over without an
// error.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::seconds age, std::string_view prefix) {
  platform::win32::OwnAttributes own;
  // A missing folder, a plain file or a link gives 0, so nothing behind a link is swept.
  if (!platform::win32::read_own_attributes(folder, own) || !platform::win32::is_folder(own) ||
      platform::win32::is_name_surrogate(own)) {
    return 0;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(platform::win32::wide_path(folder / "*").c_str(),
                                   FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return 0;
  // FILETIME counts 100 ns steps since 1601; the system clock, since 1970.
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
  const auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  do {
    const std::string name = platform::win32::utf8_name(found.cFileName);
    // In a do-while loop, continue jumps to the condition, so the next entry is still fetched.
    if (!is_temporary_file_name(name, prefix)) continue;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
        found.ftLastWriteTime.dwLowDateTime;
    // The subtraction below is unsigned and would wrap for a time before 1970, so such a file is
    // left alone.
    if (ticks < kUnixEpoch) continue;
    // A file stamped 10,000,000 ticks after the epoch gives 1,000,000,000 ns, one second into
    // 1970.
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((ticks - kUnixEpoch) * 100)));
    // A file exactly as old as the limit goes. A younger one may still be in use by a writer, and
    // one stamped ahead of the clock gives a negative age, so it stays too.
    if (now - changed < age) continue;
    if (DeleteFileW(platform::win32::wide_path(folder / found.cFileName).c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace veltrane::fs
