// Opening a web page in the user's browser.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veltrane::desktop {

// Starts the desktop's opener on `url` without waiting for it. Only http and
// https addresses are opened; the address travels as one argument, never
// through a shell. False when refused or the opener could not start.
bool open_url(std::string_view url);
// The same; `on_failure` runs (on another thread) when the opener ends
// without opening the page, as it does where no browser is installed.
bool open_url(std::string_view url, std::function<void()> on_failure);

// The address is one the opener may be given.
bool is_web_url(std::string_view url);

}  // namespace veltrane::desktop
