#include <windows.h>
// After windows.h, which the shell headers need.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/paths/xdg_paths.hpp"

namespace veltrane::paths {
namespace {

// The variable's value when it holds an absolute path.
std::optional<std::filesystem::path> absolute_variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || value[0] == L'\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found)) && found != nullptr) {
    path = std::filesystem::path(found);
  }
  CoTaskMemFree(found);
  return path;
}

// The XDG variable when set to an absolute path (so that tests and portable
// setups can move a folder, as on Linux), else the known folder, else the
// default under the home folder.
std::filesystem::path from_variable(const wchar_t* name, REFKNOWNFOLDERID id,
                                    const char* fallback) {
  if (auto value = absolute_variable(name)) return *value;
  if (auto folder = known_folder(id)) return *folder;
  return home_folder() / fallback;
}

}  // namespace

std::filesystem::path home_folder() {
  if (auto profile = absolute_variable(L"USERPROFILE")) return *profile;
  if (auto home = absolute_variable(L"HOME")) return *home;
  if (auto profile = known_folder(FOLDERID_Profile)) return *profile;
  return std::filesystem::path("C:\\");
}

std::filesystem::path config_home() {
  return from_variable(L"XDG_CONFIG_HOME", FOLDERID_RoamingAppData, "AppData/Roaming");
}
std::filesystem::path data_home() {
  return from_variable(L"XDG_DATA_HOME", FOLDERID_RoamingAppData, "AppData/Roaming");
}
std::filesystem::path state_home() {
  return from_variable(L"XDG_STATE_HOME", FOLDERID_LocalAppData, "AppData/Local");
}
std::filesystem::path cache_home() {
  return from_variable(L"XDG_CACHE_HOME", FOLDERID_LocalAppData, "AppData/Local");
}

}  // namespace veltrane::paths
