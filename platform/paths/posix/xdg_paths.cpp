#include "platform/paths/xdg_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace veltrane::paths {
namespace {

// The XDG rules ignore a relative value: it would depend on the working folder.
std::filesystem::path from_variable(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  return home_folder() / fallback;
}

}  // namespace

std::filesystem::path home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::filesystem::path("/");
}

std::filesystem::path config_home() { return from_variable("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path data_home() { return from_variable("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path state_home() { return from_variable("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path cache_home() { return from_variable("XDG_CACHE_HOME", ".cache"); }

}  // namespace veltrane::paths
