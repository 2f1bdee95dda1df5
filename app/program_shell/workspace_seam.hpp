// The program's workspace: the sound editor views drawn from the
// application state each frame, and the factory sounds of the Sound menu.
#pragma once

#include <memory>

#include "app/program_state/frame_seams.hpp"

namespace veltrane::app {

std::shared_ptr<WorkspaceSeam> make_sound_workspace_seam();

// Installs the sound workspace and the Sound menu's factory grid.
void install_sound_workspace(AppState& state);

}  // namespace veltrane::app
