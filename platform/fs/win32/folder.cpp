/*
 * Wraps the Windows calls that inspect, list, create, move, lock and delete files, and reports
 * failures as a FileError built around an errno number. Queries either describe a path's own entry
 * or open it and let the system follow links. The lock and the temporary file are move-style
 * owners of a descriptor, where -1 means that nothing is open. A temporary file is created,
 * written, synced if wanted and then renamed once; both renames close it first, and a failed one
 * deletes it.
 */
#include "platform/fs/folder.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/fs/file_io.hpp"
#include "platform/fs/win32/handles.hpp"

// After windows.h, which it needs.
#include <io.h>

namespace veltrane::platform {
namespace {

FileError folder_error(int error_number) {
  return FileError{false, error_number, system_error_text(error_number)};
}

// Reads the thread's last Windows error, so it must run right after the failing call, before
// another system call can change that value.
FileError last_error() { return folder_error(win32::last_errno()); }

// The link test comes first because a junction or a link to a folder carries the directory
// attribute too and would otherwise pass for a real folder. A reparse point that is no name
// surrogate is judged by its other attributes.
FileKind kind_of(const win32::OwnAttributes& own) {
  if (win32::is_name_surrogate(own)) return FileKind::SymbolicLink;
  if (win32::is_folder(own)) return FileKind::Directory;
  if ((own.attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
  return FileKind::Regular;
}

// A new file at `path` (never an existing one), open for writing with the
// sharing of a POSIX descriptor; INVALID_HANDLE_VALUE with the error set.
HANDLE create_exclusively(const std::filesystem::path& path) {
  return CreateFileW(win32::wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, win32::kShareAll,
                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 0, EEXIST when the destination is taken, or the errno of the failure.
// Without MOVEFILE_REPLACE_EXISTING the move never replaces anything.
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(win32::wide_path(from).c_str(), win32::wide_path(to).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return win32::last_errno();
}

}  // namespace

tl::expected<FileAttributes, FileError> read_file_attributes(const std::filesystem::path& path,
                                                             LinkRule links) {
  // Describes the entry itself, so a link whose target is gone still reads as a link. The other
  // branch has to open the target and fails for such a link.
  if (links == LinkRule::DoNotFollow) {
    win32::OwnAttributes own;
    if (!win32::read_own_attributes(path, own)) return tl::unexpected(folder_error(errno));
    FileAttributes out{kind_of(own), 0};
    if (out.kind == FileKind::Regular) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      // If the file vanishes between the two queries, the size stays 0 and the call still
      // succeeds.
      if (GetFileAttributesExW(win32::wide_path(path).c_str(), GetFileExInfoStandard, &data)) {
        out.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      }
    }
    return out;
  }
  // Asking for attributes alone works even when another process holds the file without sharing it.
  // FILE_FLAG_BACKUP_SEMANTICS lets the same call open a folder.
  win32::ScopedHandle handle(CreateFileW(win32::wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                         win32::kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return tl::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return tl::unexpected(last_error());
  FileAttributes out;
  // A folder's handle is also of type FILE_TYPE_DISK, so this test must come first. A pipe or
  // device matches neither branch and keeps the defaults of FileAttributes.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.kind = FileKind::Directory;
  } else if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
    out.kind = FileKind::Regular;
    // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4,294,967,301
    // bytes.
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return out;
}

// Opening the path follows its links, and the handle is then asked for its final name. The path
// must therefore exist; a dangling link gives an error.
tl::expected<std::filesystem::path, FileError> canonical_path(const std::filesystem::path& path) {
  win32::ScopedHandle handle(CreateFileW(win32::wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                         win32::kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return tl::unexpected(last_error());
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A result that fits is counted without its terminator, one that does not fit with it. A
    // 300-character path in the first buffer of 260 returns 301; the buffer grows to 301, and the
    // second call returns 300, which is less and ends the loop.
    const DWORD length = GetFinalPathNameByHandleW(
        handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return tl::unexpected(last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  // The system answers with the long-path prefix: the path as the user
  // writes it is without.
  if (buffer.starts_with(L"\\\\?\\UNC\\")) {
    // The longer prefix is tested first, since both start alike. The eight characters of the
    // network prefix become two backslashes, so \\?\UNC\server\share turns into \\server\share,
    // while \\?\C:\a loses four characters and becomes C:\a.
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.starts_with(L"\\\\?\\")) {
    buffer = buffer.substr(4);
  }
  return std::filesystem::path(buffer);
}

// Gives the names as UTF-8, in the order the system lists them. It is all or nothing: an error
// partway drops the names read so far.
tl::expected<std::vector<std::string>, FileError> list_folder(const std::filesystem::path& path) {
  win32::OwnAttributes own;
  if (!win32::read_own_attributes(path, own)) return tl::unexpected(folder_error(errno));
  if (!win32::is_folder(own)) return tl::unexpected(folder_error(ENOTDIR));
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(win32::wide_path(path / "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // No entry matched at all, as in an empty drive root, which has no "." entry: an empty list,
    // not a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return tl::unexpected(last_error());
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    names.push_back(win32::utf8_name(name));
  } while (FindNextFileW(search, &found));
  // FindNextFileW returns false both at the end and on failure, and only the last error tells them
  // apart. It is read before FindClose, which could change it.
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES)
    return tl::unexpected(folder_error(win32::errno_from_windows(ended)));
  return names;
}

tl::expected<void, FileError> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  // Converted through wide_path first, so that folder names made from UTF-8 text are created with
  // the right letters.
  std::filesystem::create_directories(std::filesystem::path(win32::wide_path(path)), error);
  if (error) return tl::unexpected(folder_error(error.value()));
  // Success is reported only after the path itself has been seen to be a folder.
  win32::OwnAttributes own;
  if (!win32::read_own_attributes(path, own)) return tl::unexpected(folder_error(errno));
  if (!win32::is_folder(own)) return tl::unexpected(folder_error(ENOTDIR));
  return {};
}

// Makes one level only: an existing entry gives EEXIST and a missing parent ENOENT, where
// create_folders accepts both.
tl::expected<void, FileError> create_folder(const std::filesystem::path& path) {
  if (!CreateDirectoryW(win32::wide_path(path).c_str(), nullptr)) {
    return tl::unexpected(last_error());
  }
  return {};
}

tl::expected<void, FileError> remove_file(const std::filesystem::path& path) {
  if (!DeleteFileW(win32::wide_path(path).c_str())) return tl::unexpected(last_error());
  return {};
}

// Renames to the path plus suffix and returns the name that was free. With "db" and ".old" it
// tries "db.old", then "db.old.1", then "db.old.2", and never replaces an earlier one.
tl::expected<std::filesystem::path, FileError> move_aside(const std::filesystem::path& path,
                                                          std::string_view suffix) {
  std::filesystem::path aside = path;
  aside += std::string(suffix);
  // Kept so that each number is added to the plain name; otherwise the third try would be
  // "db.old.1.2".
  const std::filesystem::path first = aside;
  for (std::size_t counter = 1;; ++counter) {
    const int error = rename_if_free(path, aside);
    if (error == 0) return aside;
    // The first try has no number, so the highest number tried is one less than
    // kTemporaryNameAttempts.
    if (error != EEXIST || counter == kTemporaryNameAttempts) {
      return tl::unexpected(folder_error(error));
    }
    aside = first;
    aside += "." + std::to_string(counter);
  }
}

// Leaves an empty file behind; a name already in use gives EEXIST and that file is not touched.
tl::expected<void, FileError> create_new_file(const std::filesystem::path& path) {
  HANDLE handle = create_exclusively(path);
  if (handle == INVALID_HANDLE_VALUE) return tl::unexpected(last_error());
  CloseHandle(handle);
  return {};
}

// --- Lock ------------------------------------------------------------------

namespace {

// With LOCKFILE_FAIL_IMMEDIATELY a lock held elsewhere comes back at once as Busy; without it
// LockFileEx waits until the holder lets go.
constexpr int kLockWithoutWaiting = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
constexpr int kLockWaiting = LOCKFILE_EXCLUSIVE_LOCK;

}  // namespace

tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire(
    const std::filesystem::path& path) {
  return acquire_with(path, kLockWithoutWaiting);
}

tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire_waiting(
    const std::filesystem::path& path) {
  return acquire_with(path, kLockWaiting);
}

// The lock covers every byte a file can have, so it is the whole file's
// whatever its size. Locks belong to the open handle: two opens in one
// process exclude each other.
tl::expected<ExclusiveFileLock, ExclusiveFileLock::Error> ExclusiveFileLock::acquire_with(
    const std::filesystem::path& path, int operation) {
  // A folder or link is refused before anything is created or opened.
  win32::OwnAttributes own;
  // Failing to read the attributes is no error here: the file may not exist yet, and the open
  // below creates it or reports the trouble.
  if (win32::read_own_attributes(path, own)) {
    if (win32::is_folder(own)) {
      return tl::unexpected(Error{Failure::NotRegularFile, folder_error(EISDIR)});
    }
    if (win32::is_name_surrogate(own)) {
      return tl::unexpected(Error{Failure::NotRegularFile, folder_error(ELOOP)});
    }
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so a link that appears after
  // the check above is still seen below. The full sharing lets others open the file; only the lock
  // keeps them out.
  win32::ScopedHandle handle(CreateFileW(win32::wide_path(path).c_str(),
                                         GENERIC_READ | GENERIC_WRITE, win32::kShareAll, nullptr,
                                         OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return tl::unexpected(Error{Failure::System, last_error()});
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Asked of the open handle and not the path, so the answer is about the very file that gets
  // locked.
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return tl::unexpected(Error{Failure::System, last_error()});
  }
  // Stricter than the check by path: any reparse point is refused, not only a name surrogate.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return tl::unexpected(Error{Failure::NotRegularFile, folder_error(EINVAL)});
  }
  // The zeroed structure starts the range at byte 0, and the two MAXDWORD halves make its length
  // 2^64 - 1 bytes.
  OVERLAPPED whole{};
  if (!LockFileEx(handle.get(), static_cast<DWORD>(operation), 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      return tl::unexpected(Error{Failure::Busy, folder_error(EWOULDBLOCK)});
    }
    return tl::unexpected(Error{Failure::System, folder_error(win32::errno_from_windows(error))});
  }
  // Ownership leaves the ScopedHandle here, because descriptor_from_handle closes the handle
  // itself on failure. On success the lock lives until the descriptor is closed.
  const int descriptor = win32::descriptor_from_handle(handle.release());
  if (descriptor < 0) return tl::unexpected(Error{Failure::System, folder_error(errno)});
  return ExclusiveFileLock(descriptor);
}

// The source is left with -1, so its destructor closes nothing and the lock has a single owner.
ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  // Without this test a self-move would close the descriptor and release the lock. For another
  // object, the lock held so far is released before the new one is taken over.
  if (this != &other) {
    if (descriptor_ >= 0) ::_close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// Closing the handle releases its lock.
ExclusiveFileLock::~ExclusiveFileLock() {
  if (descriptor_ >= 0) ::_close(descriptor_);
}

// --- Temporary files -------------------------------------------------------

tl::expected<TemporaryFile, FileError> TemporaryFile::create(const std::filesystem::path& folder,
                                                             std::string_view prefix,
                                                             const TemporaryNameSource& names) {
  for (std::size_t attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    // An empty `names` falls back to random suffixes; a caller's source can supply its own
    // sequence.
    const std::string suffix = names ? names() : random_temporary_suffix();
    std::filesystem::path path = folder / (std::string(prefix) + suffix);
    HANDLE handle = create_exclusively(path);
    if (handle != INVALID_HANDLE_VALUE) {
      const int descriptor = win32::descriptor_from_handle(handle);
      if (descriptor < 0) {
        // The handle is already closed by the failed conversion, so only the new file's name has
        // to be removed.
        DeleteFileW(win32::wide_path(path).c_str());
        return tl::unexpected(folder_error(errno));
      }
      return TemporaryFile(std::move(path), descriptor);
    }
    const DWORD error = GetLastError();
    // Both codes mean that the name is taken, which calls for another suffix; any other error ends
    // the search at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return tl::unexpected(folder_error(win32::errno_from_windows(error)));
    }
  }
  return tl::unexpected(FileError{false, EEXIST, std::string(kTooManyTemporaryFiles)});
}

// Closes before deleting and can be called again without effect. owned_ says whether the temporary
// name is still this object's; after a rename it is not, and nothing is deleted.
void TemporaryFile::discard() noexcept {
  if (descriptor_ >= 0) ::_close(std::exchange(descriptor_, -1));
  if (owned_) DeleteFileW(win32::wide_path(path_).c_str());
  owned_ = false;
}

// A failure leaves the file and its descriptor in place, so the caller decides whether to discard
// it.
tl::expected<void, FileError> TemporaryFile::write(std::string_view bytes) {
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  if (!write_all_bytes(descriptor_, bytes)) return tl::unexpected(folder_error(errno));
  return {};
}

// Has to come before either rename, since both close the descriptor and a later call gets EBADF.
tl::expected<void, FileError> TemporaryFile::sync() {
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  if (!FlushFileBuffers(win32::handle_of(descriptor_))) return tl::unexpected(last_error());
  return {};
}

// descriptor_ becomes -1 before the result is known, so a second rename attempt gets EBADF. On
// success the file keeps its temporary name and stays owned until the rename is done.
tl::expected<void, FileError> TemporaryFile::close_for_rename() {
  if (descriptor_ < 0) return tl::unexpected(folder_error(EBADF));
  if (::_close(std::exchange(descriptor_, -1)) != 0) {
    const int error = errno;
    discard();
    return tl::unexpected(folder_error(error));
  }
  return {};
}

tl::expected<void, FileError> TemporaryFile::rename_replacing(
    const std::filesystem::path& destination) {
  if (auto closed = close_for_rename(); !closed) return closed;
  if (const int error = win32::rename_replacing(path_, destination); error != 0) {
    // The temporary file is deleted, so the rename cannot be tried again on this object.
    discard();
    return tl::unexpected(folder_error(error));
  }
  owned_ = false;
  return {};
}

tl::expected<void, FileError> TemporaryFile::rename_without_replacing(
    const std::filesystem::path& destination) {
  if (auto closed = close_for_rename(); !closed) return closed;
  // A taken destination gives EEXIST and also discards the temporary file, unlike
  // AtomicFileWriter::commit_without_replacing, which stays ready for another name.
  if (const int error = rename_if_free(path_, destination); error != 0) {
    discard();
    return tl::unexpected(folder_error(error));
  }
  // The file now belongs to the destination name, and a later discard must not delete whatever
  // takes the old one.
  owned_ = false;
  return {};
}

}  // namespace veltrane::platform
