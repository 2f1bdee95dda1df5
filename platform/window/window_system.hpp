// What the window adapter asks of the window system itself, one form per
// operating system: the video drivers SDL may use and the names it shows,
// and handing a move or resize of the borderless window to the system.
#pragma once

#include <string>

#include "platform/window/window.hpp"

struct SDL_Window;

namespace veltrane::window {

// Before SDL starts: the drivers that show a window and the application's
// name as the window system knows it (a value the user set wins).
void prepare_window_system(const std::string& app_id);

// True where the kit starts moves and resizes itself through
// `start_system_move_resize`, so that presses keep reaching it.
bool kit_starts_moves();

// Hands a move (`HitRegion::Drag`) or an edge resize of `window` to the
// window system, the primary button held; nothing for `Normal`.
void start_system_move_resize(SDL_Window* window, HitRegion region);

}  // namespace veltrane::window
