// Known folders: the XDG base directories, each from its variable when that
// holds an absolute path, else the standard default under the home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace veltrane::paths {

// HOME, else the password database's entry, else "/".
std::filesystem::path home_folder();
// $XDG_CONFIG_HOME or ~/.config
std::filesystem::path config_home();
// $XDG_DATA_HOME or ~/.local/share
std::filesystem::path data_home();
// $XDG_STATE_HOME or ~/.local/state
std::filesystem::path state_home();
// $XDG_CACHE_HOME or ~/.cache
std::filesystem::path cache_home();
// $XDG_DATA_HOME's folder, then the absolute entries of $XDG_DATA_DIRS (or
// /usr/local/share and /usr/share when it is unset or empty).
std::vector<std::filesystem::path> data_folders();

// The folder of the loaded module (program or shared library) whose code
// holds `address`; none when the system cannot tell.
std::optional<std::filesystem::path> module_folder(const void* address);
// The folder of the running executable; none when the system cannot tell.
std::optional<std::filesystem::path> executable_folder();

}  // namespace veltrane::paths
