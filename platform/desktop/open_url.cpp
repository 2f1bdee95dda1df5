/*
 * Accepts an address only with an http or https scheme in any letter case, something after "://"
 * and no ASCII control characters. The one-argument open_url forwards to the other form without a
 * failure callback.
 */
#include "platform/desktop/open_url.hpp"

#include <cctype>
#include <string>

namespace veltrane::desktop {

bool is_web_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || url.size() == scheme_end + 3) return false;
  std::string scheme(url.substr(0, scheme_end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool open_url(std::string_view url) { return open_url(url, nullptr); }

}  // namespace veltrane::desktop
