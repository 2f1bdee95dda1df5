// Known folders: the XDG base directories, each from its variable when that
// holds an absolute path, else the standard default under the home folder.
#pragma once

#include <filesystem>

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

}  // namespace veltrane::paths
