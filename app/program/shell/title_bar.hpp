// The program's own window chrome in its least form: a 44-point title bar
// with the brand, a drag area and the close, minimize and maximize buttons,
// since the window has no system decorations, and the status strip.
#pragma once

#include <optional>
#include <string_view>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

inline constexpr float kTitleBarHeight = 44.0f;

// Draws the bar; `brand` receives the brand label's response. Minimize and
// maximize go to the window at once; true when close was clicked.
bool app_title_bar_show(ui::Context& context, ui::Response* brand, bool window_controls);
// Remembers the window controls' area for the window's hit test.
void kit_window_controls_show(ui::Context& context);

inline constexpr float kStatusBarHeight = 29.0f;
// A bottom panel of exactly 29 points under `id` with the main text on the
// left and the secondary text on the right; the panel's response.
ui::Response kit_status_bar_show(ui::Context& context, ui::Id id, std::string_view main_text,
                                 std::string_view secondary_text);

// The bar's drag area of the last frame, for the window's hit test.
std::optional<ui::Rect> title_bar_drag_rect(const ui::Context& context);
std::optional<ui::Rect> window_controls_rect(const ui::Context& context);

}  // namespace veltrane::app
