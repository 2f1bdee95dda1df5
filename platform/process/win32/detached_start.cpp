#include <windows.h>
// After windows.h, which it needs.
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/utf16.hpp"
#include "platform/process/detached_start.hpp"
#include "platform/process/win32/command_line.hpp"

namespace veltrane::process {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = base::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string narrow(std::wstring_view text) {
  return base::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

std::string system_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length > 0 ? narrow(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(error) : out;
}

// An inheritable copy of `handle`, closed when dropped.
class InheritedHandle {
 public:
  explicit InheritedHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &handle_, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }
  InheritedHandle(const InheritedHandle&) = delete;
  InheritedHandle& operator=(const InheritedHandle&) = delete;
  ~InheritedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const noexcept { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

tl::expected<int, std::string> start_detached(const DetachedStart& start) {
  if (start.arguments.empty() || start.arguments.front().empty()) {
    return tl::unexpected(std::string(std::strerror(ENOENT)));
  }
  std::wstring line;
  for (const std::string& argument : start.arguments) append_argument(line, wide(argument));
  std::wstring block;
  for (const std::string& entry : start.environment) {
    block += wide(entry);
    block += L'\0';
  }
  block += L'\0';
  if (start.environment.empty()) block += L'\0';

  HANDLE input_source = INVALID_HANDLE_VALUE;
  if (start.standard_input >= 0) {
    input_source = reinterpret_cast<HANDLE>(_get_osfhandle(start.standard_input));
    if (input_source == INVALID_HANDLE_VALUE) {
      return tl::unexpected(std::string(std::strerror(EBADF)));
    }
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    input_source = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  }
  InheritedHandle input(input_source);
  if (start.standard_input < 0 && input_source != INVALID_HANDLE_VALUE) CloseHandle(input_source);
  InheritedHandle output(GetStdHandle(STD_OUTPUT_HANDLE));
  InheritedHandle error(GetStdHandle(STD_ERROR_HANDLE));

  // Only these three handles reach the new program.
  HANDLE inherited[3];
  DWORD count = 0;
  for (HANDLE handle : {input.get(), output.get(), error.get()}) {
    if (handle != nullptr) inherited[count++] = handle;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return tl::unexpected(system_text(GetLastError()));
  }
  if (count > 0 &&
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    return tl::unexpected(system_text(failure));
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = output.get();
  info.StartupInfo.hStdError = error.get();
  info.lpAttributeList = attributes;

  // Without an application name the system looks the first argument up
  // on PATH; with one, it is the path of the program.
  const std::wstring program = wide(start.arguments.front());
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(
      start.search_path ? nullptr : program.c_str(), line.data(), nullptr, nullptr, count > 0,
      // A process group of its own: no console signal of this program reaches it.
      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
      block.data(), nullptr, &info.StartupInfo, &started);
  const DWORD failure = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!created) return tl::unexpected(system_text(failure));
  // Windows keeps no zombie: closing the handles lets the process go on alone.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(started.dwProcessId);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Entries of the drive's current folders ("=C:=C:\...") are the
    // system's own, not variables.
    if (entry[0] == L'=') continue;
    out.push_back(narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

std::uint64_t current_process_id() noexcept { return GetCurrentProcessId(); }

}  // namespace veltrane::process
