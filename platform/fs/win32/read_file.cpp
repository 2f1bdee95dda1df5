/*
 * Opens files for reading on Windows as C runtime descriptors and reads them at explicit offsets.
 * Each way in ends at is_regular, which questions the open handle rather than the path, so the
 * object checked is the object later read. Until those checks pass a ScopedHandle owns the handle;
 * descriptor_from_handle then takes it over, and the ReadOnlyFile closes the resulting descriptor.
 * The size is taken once, at opening, while read_at finds the end of the file by itself.
 */
#include "platform/fs/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/win32/handles.hpp"

// After windows.h, which it needs.
#include <io.h>

namespace veltrane::platform {
namespace {

FileError os_error(int error_number) {
  return FileError{false, error_number, system_error_text(error_number)};
}

FileError not_regular() { return FileError{true, 0, "not a regular file"}; }

// The only helper that sets the fourth field, which sets a refused path apart from a failure of
// the system; the error number stays 0.
FileError outside_folder(std::string text) { return FileError{false, 0, std::move(text), true}; }

// An empty step comes from a trailing separator: "a/" iterates as "a" and then "", so it is
// refused along with the dot names.
bool plain_step(const std::filesystem::path& step) {
  return !step.empty() && step != "." && step != "..";
}

// Opens the object at `path` for reading. Folders open too (to be told
// apart), and with `own` the object itself opens, not what a link names.
win32::ScopedHandle open_for_reading(const std::filesystem::path& path, bool own, DWORD share) {
  // CreateFileW refuses to open a folder without this flag, and the caller would then report a
  // system error instead of "not a regular file".
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (own) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return win32::ScopedHandle(CreateFileW(win32::wide_path(path).c_str(), GENERIC_READ, share,
                                         nullptr, OPEN_EXISTING, flags, nullptr));
}

// The open handle's own attributes: a regular file is a disk file that is
// neither a folder nor (when opened as itself) a link.
bool is_regular(HANDLE handle, bool own, std::uint64_t& size) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Only name surrogates are refused. Other reparse points, which do not stand for another name,
  // still count as regular files.
  if (own && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      IsReparseTagNameSurrogate(tag.ReparseTag)) {
    return false;
  }
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(handle, &length)) return false;
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

}  // namespace

std::string system_error_text(int error_number) { return std::strerror(error_number); }

tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::open(const std::filesystem::path& path,
                                                         FinalLink final_link) {
  const bool own = final_link == FinalLink::Refuse;
  win32::ScopedHandle handle = open_for_reading(path, own, win32::kShareAll);
  if (!handle.valid()) return tl::unexpected(os_error(win32::last_errno()));
  std::uint64_t size = 0;
  // The handle is still owned by the ScopedHandle here, so a refusal closes it. After release()
  // below, descriptor_from_handle is responsible for it, even when it fails.
  if (!is_regular(handle.get(), own, size)) return tl::unexpected(not_regular());
  const int descriptor = win32::descriptor_from_handle(handle.release());
  if (descriptor < 0) return tl::unexpected(os_error(errno));
  return ReadOnlyFile(descriptor, size);
}

// Each folder on the way is held open, as itself and without the sharing
// that would let it be renamed or deleted, until the file is open: no step
// can be swapped for a link meanwhile.
tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::open_beneath(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  if (relative.empty() || relative.has_root_path() || relative.has_root_name()) {
    return tl::unexpected(outside_folder("the path is not relative to the folder"));
  }
  // For "a/b/c" the steps are a, b and c: the loop below opens and holds a and b, and c is opened
  // after it. All steps are checked before anything is opened.
  std::vector<std::filesystem::path> steps(relative.begin(), relative.end());
  for (const std::filesystem::path& step : steps) {
    if (!plain_step(step)) return tl::unexpected(outside_folder("the path leaves the folder"));
  }
  // Must live until the function returns: dropping a handle early would let that folder be renamed
  // or replaced while later paths still pass through it.
  std::vector<win32::ScopedHandle> held;
  std::filesystem::path at = folder;
  // The base folder itself may be reached through a link; only the steps below it are opened as
  // themselves.
  held.push_back(open_for_reading(at, false, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!held.back().valid()) return tl::unexpected(os_error(win32::last_errno()));
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    at /= steps[i];
    win32::ScopedHandle next = open_for_reading(at, true, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!next.valid()) return tl::unexpected(os_error(win32::last_errno()));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(next.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return tl::unexpected(os_error(win32::last_errno()));
    }
    // Stricter than the check on the last step: a folder on the way is refused for any reparse
    // point, whatever its tag.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return tl::unexpected(outside_folder("the path passes a symbolic link"));
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return tl::unexpected(os_error(ENOTDIR));
    }
    held.push_back(std::move(next));
  }
  at /= steps.back();
  win32::ScopedHandle handle = open_for_reading(at, true, win32::kShareAll);
  if (!handle.valid()) return tl::unexpected(os_error(win32::last_errno()));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Runs before is_regular, which would also refuse a link but report it as not regular. If the
  // query fails here, is_regular repeats it and refuses the file on a second failure.
  if (GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      IsReparseTagNameSurrogate(tag.ReparseTag)) {
    return tl::unexpected(outside_folder("the file is a symbolic link"));
  }
  std::uint64_t size = 0;
  if (!is_regular(handle.get(), true, size)) return tl::unexpected(not_regular());
  const int descriptor = win32::descriptor_from_handle(handle.release());
  if (descriptor < 0) return tl::unexpected(os_error(errno));
  return ReadOnlyFile(descriptor, size);
}

tl::expected<ReadOnlyFile, FileError> ReadOnlyFile::finish_open(int descriptor) {
  std::uint64_t size = 0;
  // Takes ownership before the check, so the destructor closes the descriptor when the file is
  // refused.
  ReadOnlyFile file(descriptor, 0);
  if (!is_regular(win32::handle_of(descriptor), false, size)) {
    return tl::unexpected(not_regular());
  }
  file.size_ = size;
  return file;
}

// -1 marks an object that owns nothing, so the destructor of the moved-from file closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::_close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) ::_close(descriptor_);
}

tl::expected<std::size_t, FileError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                           std::span<std::byte> buffer) const {
  const HANDLE handle = win32::handle_of(descriptor_);
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::size_t left = buffer.size() - total;
    // ReadFile counts in a DWORD, so a larger buffer is filled in pieces of at most 1 GiB.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    OVERLAPPED at{};
    const std::uint64_t position = offset + total;
    // The 64-bit position is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, buffer.data() + total, chunk, &got, &at)) {
      // With an explicit position, a read starting at or past the end can fail with this code. It
      // ends the loop as a normal result, so a total below the buffer size means the file ended.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return tl::unexpected(os_error(win32::last_errno()));
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace veltrane::platform
