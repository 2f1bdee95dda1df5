#include "platform/audio/thread_priority.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <avrt.h>

#include <atomic>
#include <string>

#include "core/base/utf16.hpp"

namespace veltrane::audio {
namespace {

// The multimedia class scheduler's task for audio playback.
constexpr const wchar_t* kTask = L"Audio";

// 0: nothing to report; otherwise the system error code of the latest refusal.
std::atomic<int> g_refusal{0};

// The scheduler's registration of this thread. Kept for the thread's life:
// nothing reverts it, so it ends with the thread.
thread_local HANDLE t_registration = nullptr;

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide;
  if (length != 0 && text != nullptr) wide.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  std::string message = base::utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

}  // namespace

void record_priority_refusal(int error_number) noexcept {
  g_refusal.store(error_number != 0 ? error_number : static_cast<int>(ERROR_ACCESS_DENIED),
                  std::memory_order_relaxed);
}

// The scheduler takes a task name only; the buffer and rate describe the load
// and do not change the request.
PriorityOutcome promote_current_thread(std::uint32_t, std::uint32_t) noexcept {
  if (t_registration != nullptr) return PriorityOutcome::AlreadyRealTime;
  DWORD task_index = 0;
  HANDLE registration = AvSetMmThreadCharacteristicsW(kTask, &task_index);
  if (registration != nullptr) {
    t_registration = registration;
    return PriorityOutcome::Granted;
  }
  record_priority_refusal(static_cast<int>(GetLastError()));
  return PriorityOutcome::Refused;
}

std::optional<std::string> take_priority_refusal_notice() {
  const int error_number = g_refusal.exchange(0, std::memory_order_relaxed);
  if (error_number == 0) return std::nullopt;
  return "audio runs at normal priority: the multimedia class scheduler refused the Audio task (" +
         system_message(static_cast<DWORD>(error_number)) +
         "); check that the Multimedia Class Scheduler service (MMCSS) runs";
}

}  // namespace veltrane::audio
