/*
 * Sorts the arguments into an editor launch or an acceptance launch purely by their count and
 * text; the first shape that fits wins.
 */
#include "app/program/entry/command_line.hpp"

namespace veltrane::app {

LaunchDecision decide_launch(const std::vector<std::string>& arguments) {
  const std::size_t count = arguments.size();
  if (count == 0) return EditorLaunch{};
  // An empty argument also counts as a path. A lone argument such as "--help" falls through to the
  // acceptance launch, so a path that begins with a dash needs "--open" before it.
  if (count == 1 && (arguments[0].empty() || arguments[0][0] != '-')) {
    return EditorLaunch{OpenSoundRequest{arguments[0], std::nullopt}};
  }
  if (count == 2 && arguments[0] == "--open") {
    return EditorLaunch{OpenSoundRequest{arguments[1], std::nullopt}};
  }
  if (count == 2 && arguments[0] == "--open-performance") {
    return EditorLaunch{OpenPerformanceRequest{arguments[1]}};
  }
  if (command_line_names_library(arguments)) {
    return EditorLaunch{OpenSoundRequest{arguments[1], arguments[3]}};
  }
  return AcceptanceLaunch{};
}

bool command_line_names_library(const std::vector<std::string>& arguments) {
  return arguments.size() == 4 && arguments[0] == "--open" && arguments[2] == "--library";
}

}  // namespace veltrane::app
