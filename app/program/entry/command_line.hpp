// The program's command line: the few shapes that start the editor (with
// what it opens on its first frame) and everything else, which belongs to
// the acceptance dispatcher. Arguments are matched by count and exact,
// case-sensitive text; paths stay the bytes they were given.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/state/app_records.hpp"

namespace veltrane::app {

struct EditorLaunch {
  StartupRequest request;
  friend bool operator==(const EditorLaunch&, const EditorLaunch&) = default;
};
struct AcceptanceLaunch {
  friend bool operator==(const AcceptanceLaunch&, const AcceptanceLaunch&) = default;
};
using LaunchDecision = std::variant<EditorLaunch, AcceptanceLaunch>;

// `arguments` without the program name.
LaunchDecision decide_launch(const std::vector<std::string>& arguments);
// Exactly "--open", PATH, "--library", DIR: the library folder is the
// request's, and the default one is left alone.
bool command_line_names_library(const std::vector<std::string>& arguments);

}  // namespace veltrane::app
