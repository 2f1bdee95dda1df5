// What the Windows forms of this folder share: the C runtime descriptors the
// interfaces carry, each over a handle opened with the sharing of a POSIX
// descriptor (others may read, write, rename and delete the file while it is
// open), the system's errors in errno terms, and wide paths.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane::platform::win32 {

// The path as the wide calls take it (UTF-16).
std::wstring wide_path(const std::filesystem::path& path);
// A name the system gave, as the program's text (UTF-8).
std::string utf8_name(std::wstring_view name);

// The errno value nearest to a Windows error code.
int errno_from_windows(DWORD error) noexcept;
// The errno value of GetLastError(), also stored in errno.
int last_errno() noexcept;

// A C runtime descriptor that owns `handle` (closed on failure), or -1 with
// errno set.
int descriptor_from_handle(HANDLE handle) noexcept;
HANDLE handle_of(int descriptor) noexcept;

// Every share mode: a file open here can be read, written, renamed or
// deleted by others, as a POSIX descriptor allows.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes of the object at `path` itself (a link is not followed),
// and the reparse tag when it is a reparse point.
struct OwnAttributes {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};
// Fails with the errno of the system's answer.
bool read_own_attributes(const std::filesystem::path& path, OwnAttributes& out) noexcept;

// A symbolic link, a junction or another reparse point that stands for a
// name: what the Linux forms treat as a symbolic link.
bool is_name_surrogate(const OwnAttributes& own) noexcept;
inline bool is_folder(const OwnAttributes& own) noexcept {
  return (own.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Puts `from` in place as `to`, replacing what is there. A file that a
// reader holds open is replaced too (the reader keeps the old bytes), which
// a plain move refuses: an existing target is replaced with ReplaceFileW, a
// free name is taken with MoveFileExW. 0 or the errno of the failure.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Closes a handle when dropped.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ~ScopedHandle() { reset(); }
  HANDLE get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() noexcept {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) noexcept {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

}  // namespace veltrane::platform::win32
