#include "platform/desktop/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace veltrane::desktop {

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
