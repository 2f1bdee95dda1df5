// The floating window frame of the views: a title strip with a close
// control over the caller's content, at a fixed size, movable by the toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Where a window of rectangle `window` goes so it lies inside `viewport`: a
// window that fits keeps its size and moves in by the least distance; one
// larger than the viewport on an axis is shrunk to the viewport there. Used
// when a window opens and whenever the main window becomes smaller than the
// place it was left in.
ui::Rect view_window_fit(ui::Rect window, ui::Rect viewport);

// Draws the window while `open`; its close control clears `open`. Returns
// the window's rectangle as a response (none drawn: an empty response).
ui::Response view_window_show(ui::Context& context, std::string_view name, std::string_view title,
                              ui::Vec2 size, bool& open,
                              const std::function<void(ui::Ui&)>& content);

// A window's size: where it starts, and how far the grip at its lower right
// corner may make it smaller or larger; and where its corner first stands
// (centred on the screen when none is given).
struct ViewWindowSizes {
  ui::Vec2 preferred;
  ui::Vec2 minimum;
  ui::Vec2 maximum;
  std::optional<ui::Vec2> position = std::nullopt;
};

// The same window at the size last dragged to (kept in GUI memory under the
// window's name), within `sizes`; the first frame shows it at the preferred
// size.
ui::Response view_window_show_sized(ui::Context& context, std::string_view name,
                                    std::string_view title, const ViewWindowSizes& sizes,
                                    bool& open, const std::function<void(ui::Ui&)>& content);

}  // namespace veltrane::app
