#include <dlfcn.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/paths/xdg_paths.hpp"

namespace veltrane::paths {

std::vector<std::filesystem::path> data_folders() {
  std::vector<std::filesystem::path> out{data_home()};
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs =
      value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view entry = dirs.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

std::optional<std::filesystem::path> module_folder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return std::nullopt;
  }
  // The main program's name may be given as it was started (relative).
  std::error_code error;
  const auto file = std::filesystem::canonical(info.dli_fname, error);
  if (error) return std::nullopt;
  return file.parent_path();
}

std::optional<std::filesystem::path> executable_folder() {
  std::error_code error;
  const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || file.empty()) return std::nullopt;
  return file.parent_path();
}

}  // namespace veltrane::paths
