// The program's updater: the update dialog drawn last in every frame and
// the About menu's "Software Update" row. Only the program with its window
// installs them; the headless app keeps the empty defaults, so no
// acceptance run draws the updater or sends a request.
#pragma once

namespace veltrane::app {

struct AppState;

void install_program_updater(AppState& state);

}  // namespace veltrane::app
