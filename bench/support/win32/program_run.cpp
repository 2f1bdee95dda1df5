/*
 * Builds one command line and an optional environment block in UTF-16, starts the process with
 * CreateProcessW, reads its output to the end if captured, then waits and collects exit code and
 * times. Both process handles stay open until those have been read.
 */
#include "bench/support/program_run.hpp"

#include <windows.h>

#include <string>
#include <string_view>

#include "core/base/utf16.hpp"
#include "platform/process/win32/command_line.hpp"

namespace veltrane::bench {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = base::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

double seconds(const FILETIME& time) {
  // FILETIME counts steps of 100 nanoseconds in two 32-bit halves: a low half of 10,000,000 with a
  // high half of 0 is 1.0 second.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>(ticks) * 1e-7;
}

}  // namespace

std::optional<ProgramRun> run_program(const ProgramStart& start) {
  if (start.arguments.empty()) return std::nullopt;
  std::wstring line;
  for (const std::string& argument : start.arguments)
    process::append_argument(line, wide(argument));
  std::wstring program;
  // Left empty for a search, which passes a null application name and makes CreateProcessW look up
  // the first word of the command line.
  if (!start.search_path) program = wide(start.arguments.front());
  std::wstring block;
  for (const std::string& entry : start.environment) {
    block += wide(entry);
    block += L'\0';
  }
  // Each entry ends in a null, and this further one ends the whole block.
  block += L'\0';
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (start.capture_output) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return std::nullopt;
    // Both ends were created inheritable; the child needs only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
      start.capture_output ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT,
      start.environment.empty() ? nullptr : block.data(), nullptr, &startup, &process);
  ProgramRun run;
  if (start.capture_output) {
    // ReadFile reports the end of the output only once no write end is open, so the parent's copy
    // goes first. This also runs when the start failed, so that the pipe is closed either way.
    CloseHandle(write_end);
    char buffer[4096];
    DWORD got = 0;
    while (started && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.output.append(buffer, got);
    }
    CloseHandle(read_end);
  }
  if (!started) return std::nullopt;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (GetExitCodeProcess(process.hProcess, &status)) run.exit_status = static_cast<int>(status);
  FILETIME created, ended, kernel, user;
  if (GetProcessTimes(process.hProcess, &created, &ended, &kernel, &user)) {
    run.cpu_seconds = seconds(kernel) + seconds(user);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

std::optional<std::string> find_program(const std::string& name) {
  wchar_t found[MAX_PATH];
  const DWORD length = SearchPathW(nullptr, wide(name).c_str(), L".exe", MAX_PATH, found, nullptr);
  // A result of MAX_PATH or more is the size needed, not a length written: the path did not fit
  // and the buffer holds nothing usable.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const std::u16string utf16(found, found + length);
  return base::utf8_from_utf16(utf16);
}

}  // namespace veltrane::bench
