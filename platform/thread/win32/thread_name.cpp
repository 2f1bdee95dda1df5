#include <windows.h>

#include <string>

#include "core/base/utf16.hpp"
#include "platform/thread/named_thread.hpp"

// Kernel32 has exported these since Windows 10 1607; the system headers of
// the cross toolchain do not declare them.
extern "C" {
__declspec(dllimport) HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
__declspec(dllimport) HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
}

namespace veltrane::thread {

// Names are kept to the same 15 bytes as on Linux, so that a thread reads
// the same in every tool and every test on both systems.
bool set_current_thread_name(std::string_view name) noexcept {
  try {
    const std::u16string utf16 = base::utf16_from_utf8(truncated_thread_name(name));
    const std::wstring wide(utf16.begin(), utf16.end());
    return SUCCEEDED(SetThreadDescription(GetCurrentThread(), wide.c_str()));
  } catch (...) {
    return false;
  }
}

std::string current_thread_name() {
  PWSTR description = nullptr;
  if (FAILED(GetThreadDescription(GetCurrentThread(), &description)) || description == nullptr) {
    return {};
  }
  std::u16string utf16;
  for (const wchar_t* at = description; *at != L'\0'; ++at) utf16 += static_cast<char16_t>(*at);
  LocalFree(description);
  return base::utf8_from_utf16(utf16);
}

}  // namespace veltrane::thread
