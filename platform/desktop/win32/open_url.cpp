#include "platform/desktop/open_url.hpp"

#include <windows.h>
// After windows.h, which the shell headers need.
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <thread>

#include "core/base/utf16.hpp"

namespace veltrane::desktop {

bool open_url(std::string_view url, std::function<void()> on_failure) {
  if (!is_web_url(url)) return false;
  const std::u16string utf16 = base::utf16_from_utf8(url);
  std::wstring address(utf16.begin(), utf16.end());
  // The shell may take a while to hand the page to the browser: the UI
  // never waits. Its handlers may use COM, which the calling thread sets up.
  std::thread([address = std::move(address), on_failure = std::move(on_failure)] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 say the page was handed on.
    const bool opened = reinterpret_cast<INT_PTR>(result) > 32;
    if (SUCCEEDED(com)) CoUninitialize();
    if (!opened && on_failure) on_failure();
  }).detach();
  return true;
}

}  // namespace veltrane::desktop
