#include "platform/desktop/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <string>
#include <thread>

extern char** environ;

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

bool open_url(std::string_view url, std::function<void()> on_failure) {
  if (!is_web_url(url)) return false;
  // Some openers stay until the browser closes: the UI never waits, a
  // detached waiter reaps the child.
  std::string program = "xdg-open";
  std::string address(url);
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid, on_failure = std::move(on_failure)] {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, 0);
    const bool opened = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!opened && on_failure) on_failure();
  }).detach();
  return true;
}

}  // namespace veltrane::desktop
