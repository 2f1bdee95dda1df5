// The order in which one frame's queued actions are applied: ordinary
// actions first, then replacing the sound (new or opened), the window close
// last, each group in queue order.
#pragma once

#include <vector>

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

// 2 for the window close, 1 for a new sound or an opened sound file, 0 else.
int app_action_priority(const AppAction& action) noexcept;
// Stable, ascending by priority.
void order_frame_actions(std::vector<AppAction>& actions);

}  // namespace veltrane::app
