#include "tests/support/flock_holder.hpp"

#include <windows.h>

#include <string>

#include "core/base/utf16.hpp"

namespace veltrane::test {
namespace {

// The lock holder's path as the build wrote it; under wine the Linux file
// system's root is the drive Z:.
std::wstring holder_program() {
  std::string path = VT_TEST_LOCK_HOLDER;
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  const std::u16string wide = base::utf16_from_utf8(path);
  return std::wstring(wide.begin(), wide.end());
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

FlockHolder::FlockHolder(const std::filesystem::path& lock) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  if (!CreatePipe(&input_read, &input_write, &inherit, 0)) return;
  if (!CreatePipe(&output_read, &output_write, &inherit, 0)) {
    CloseHandle(input_read);
    CloseHandle(input_write);
    return;
  }
  // This process's ends stay here.
  SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  const std::wstring program = holder_program();
  std::wstring line = quoted(program) + L" " + quoted(lock.wstring());
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = input_read;
  info.hStdOutput = output_write;
  info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &info, &started);
  CloseHandle(input_read);
  CloseHandle(output_write);
  release_ = reinterpret_cast<std::intptr_t>(input_write);
  if (!created) {
    CloseHandle(output_read);
    return;
  }
  CloseHandle(started.hThread);
  child_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  // The holder speaks once it holds the lock; it ends without a word when it
  // cannot take it.
  std::string said;
  char c = 0;
  DWORD got = 0;
  while (said.size() < 16 && ReadFile(output_read, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    // The holder's standard output is in text mode: its line ends in CR LF.
    if (c != '\r') said += c;
  }
  CloseHandle(output_read);
  locked_ = said == "locked";
}

FlockHolder::~FlockHolder() { end(); }

void FlockHolder::end() {
  if (release_ != -1) CloseHandle(reinterpret_cast<HANDLE>(release_));
  release_ = -1;
  if (child_ == -1) return;
  const HANDLE process = reinterpret_cast<HANDLE>(child_);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  child_ = -1;
}

}  // namespace veltrane::test
