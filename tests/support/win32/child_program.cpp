#include "tests/support/child_program.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/utf16.hpp"
#include "platform/process/win32/command_line.hpp"

namespace veltrane::test {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = base::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string system_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string utf16(text, text + length);
  if (text != nullptr) LocalFree(text);
  while (!utf16.empty() && (utf16.back() == u'\n' || utf16.back() == u'\r')) utf16.pop_back();
  return "error " + std::to_string(code) +
         (utf16.empty() ? "" : ": " + base::utf8_from_utf16(utf16));
}

// Closes the handle it holds when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Appends what `pipe` gives to `into` until every writer has closed it.
void read_all(HANDLE pipe, std::string& into,
              const std::function<void(const std::string&)>& on_growth) {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    into.append(chunk, got);
    if (on_growth) on_growth(into);
  }
}

// The exit status the hang guard gives the program it ends.
constexpr UINT kHangGuardStatus = 0xC0000102;  // the status of a timeout

}  // namespace

ChildProgramEnd run_child_program(const ChildProgramStart& start) {
  ChildProgramEnd end;
  if (start.arguments.empty()) {
    end.start_failure = "no program named";
    return end;
  }
  std::wstring line;
  for (const std::string& argument : start.arguments) {
    process::append_argument(line, wide(argument));
  }
  const std::wstring program = wide(start.arguments.front());

  // Only the child's ends of the pipes and its standard input are inherited.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inherited, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inherited, 0)) {
    end.start_failure = system_text(GetLastError());
    return end;
  }
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr));
  HANDLE handles[3] = {input.get(), out_write.get(), err_write.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (input.get() == nullptr || !InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    end.start_failure = system_text(GetLastError());
    return end;
  }
  const BOOL listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                handles, sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = out_write.get();
  info.StartupInfo.hStdError = err_write.get();
  info.lpAttributeList = attributes;

  // Created suspended, so that a cap holds from the program's first
  // instruction and a watch sees it before it runs.
  const auto began = std::chrono::steady_clock::now();
  PROCESS_INFORMATION created{};
  const BOOL made = listed && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                             CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                                                 EXTENDED_STARTUPINFO_PRESENT,
                                             nullptr, nullptr, &info.StartupInfo, &created);
  const DWORD failure = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!made) {
    end.start_failure = system_text(failure);
    return end;
  }
  Handle process(created.hProcess);
  Handle thread(created.hThread);
  out_write.reset();
  err_write.reset();
  input.reset();

  // A job holds the cap on the memory the program commits, and ends the
  // program if this process goes first.
  Handle job;
  if (start.memory_cap != 0) {
    *job.out() = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(start.memory_cap);
    if (job.get() == nullptr ||
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limit,
                                 sizeof limit) ||
        !AssignProcessToJobObject(job.get(), process.get())) {
      end.start_failure = "the memory cap was not set: " + system_text(GetLastError());
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      return end;
    }
  }
  end.started = true;
  const int id = static_cast<int>(created.dwProcessId);
  if (start.on_start) start.on_start(id);
  ResumeThread(thread.get());

  // The guard ends the program when it still runs at the guard's time.
  std::atomic<bool> guard_ended{false};
  std::thread guard;
  if (start.hang_guard.count() > 0) {
    guard = std::thread([&] {
      const DWORD waited =
          WaitForSingleObject(process.get(), static_cast<DWORD>(start.hang_guard.count() * 1000));
      if (waited == WAIT_TIMEOUT && TerminateProcess(process.get(), kHangGuardStatus)) {
        guard_ended = true;
      }
    });
  }
  std::thread errors([&] { read_all(err_read.get(), end.err, {}); });
  read_all(out_read.get(), end.out, [&](const std::string& out) {
    if (start.on_output) start.on_output(id, out);
  });
  errors.join();
  WaitForSingleObject(process.get(), INFINITE);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (guard.joinable()) guard.join();
  DWORD status = 0;
  if (GetExitCodeProcess(process.get(), &status)) end.exit_status = static_cast<int>(status);
  end.hang_guard_ended = guard_ended;
  if (end.hang_guard_ended) end.exit_status = -1;
  // The figures stay with the process object after its end. Wine keeps none
  // and gives 0, which no program that ran can have had.
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(process.get(), &counters, sizeof counters) &&
      counters.PeakWorkingSetSize > 0) {
    end.peak_kib = counters.PeakWorkingSetSize / 1024;
  }
  return end;
}

std::optional<std::string> find_program(const std::string& name) {
  wchar_t found[MAX_PATH];
  const DWORD length = SearchPathW(nullptr, wide(name).c_str(), L".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return base::utf8_from_utf16(std::u16string(found, found + length));
}

// Windows sends no signal to another process: Ctrl+C reaches every program
// of a console, and a terminated process runs no handler.
bool stop_signals_supported() noexcept { return false; }

bool send_stop_signal(int, int) { return false; }

}  // namespace veltrane::test
