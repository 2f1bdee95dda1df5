#include "platform/fs/win32/handles.hpp"

// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/base/utf16.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane::platform::win32 {

// The C++ library of the cross toolchain makes a path from a narrow string
// by widening each byte, not by reading UTF-8, while it writes a wide path
// back out as UTF-8. The program's narrow strings are UTF-8: a path whose
// units are all bytes and that reads as UTF-8 with at least one sequence
// beyond ASCII was made from UTF-8 text, and is converted as that text.
std::wstring wide_path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  std::string bytes;
  bytes.reserve(native.size());
  bool beyond_ascii = false;
  for (wchar_t unit : native) {
    if (unit > 0xFF) return native;
    beyond_ascii = beyond_ascii || unit >= 0x80;
    bytes += static_cast<char>(unit);
  }
  if (!beyond_ascii) return native;
  const std::u16string decoded = base::utf16_from_utf8(bytes);
  // A replacement character means the bytes were not UTF-8 after all.
  for (char16_t unit : decoded) {
    if (unit == 0xFFFD) return native;
  }
  return std::wstring(decoded.begin(), decoded.end());
}

std::string utf8_name(std::wstring_view name) {
  return base::utf8_from_utf16(std::u16string(name.begin(), name.end()));
}

int errno_from_windows(DWORD error) noexcept {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    // A link that leads to itself.
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

int last_errno() noexcept {
  const int error = errno_from_windows(GetLastError());
  errno = error;
  return error;
}

int descriptor_from_handle(HANDLE handle) noexcept {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return descriptor;
}

HANDLE handle_of(int descriptor) noexcept {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool read_own_attributes(const std::filesystem::path& path, OwnAttributes& out) noexcept {
  const std::wstring wide = wide_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    last_errno();
    return false;
  }
  out.attributes = data.dwFileAttributes;
  out.reparse_tag = 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The listing entry carries the reparse tag.
    WIN32_FIND_DATAW found{};
    HANDLE search =
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      out.reparse_tag = found.dwReserved0;
      FindClose(search);
    }
  }
  return true;
}

namespace {

// The by-handle rename of Windows 10 1709 and later, which the system
// headers of the cross toolchain do not name yet.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames the file open as `handle` to `target` in one step, replacing a
// file there even while others hold it open: with the POSIX semantics
// where the system has them, else the plain by-handle rename (which wine
// and older systems do as one step too, where nobody holds the target).
bool rename_by_handle(HANDLE handle, const std::wstring& target) {
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  const auto size = static_cast<DWORD>(buffer.size());
  info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, info, size)) return true;
  info->Flags = 0;
  info->ReplaceIfExists = TRUE;
  return SetFileInformationByHandle(handle, FileRenameInfo, info, size) != 0;
}

}  // namespace

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  try {
    const std::wstring source = wide_path(from);
    const std::wstring target = wide_path(to);
    {
      ScopedHandle handle(CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (handle.valid() && rename_by_handle(handle.get(), target)) {
        handle.reset();
        // The rename reaches the disk with the folder's next flush: no
        // handle of a folder can be flushed, the file's is the nearest.
        return 0;
      }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // The replaced file goes to a temporary name of the folder's and is
        // removed from there; one that a reader keeps from being removed is
        // what the stale temporary files' sweep clears later.
        const std::filesystem::path folder = to.parent_path().empty() ? "." : to.parent_path();
        const std::wstring backup = wide_path(folder / (".tmp" + random_temporary_suffix()));
        if (ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr)) {
          DeleteFileW(backup.c_str());
          return 0;
        }
        // The target went away meanwhile: a plain move then takes the name.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return last_errno();
      }
      if (MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
      }
      // A target made meanwhile and held open: replaced on the second turn.
      if (GetLastError() != ERROR_ACCESS_DENIED) return last_errno();
    }
    return last_errno();
  } catch (...) {
    errno = ENOMEM;
    return ENOMEM;
  }
}

bool is_name_surrogate(const OwnAttributes& own) noexcept {
  if ((own.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  // A tag that could not be read is taken as a link: refused, never followed.
  return own.reparse_tag == 0 || IsReparseTagNameSurrogate(own.reparse_tag);
}

}  // namespace veltrane::platform::win32
