// The floating window frame of the views: a title strip with a close
// control over the caller's content, at a fixed size, movable by the toolkit.
#pragma once

#include <functional>
#include <string_view>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Draws the window while `open`; its close control clears `open`. Returns
// the window's rectangle as a response (none drawn: an empty response).
ui::Response view_window_show(ui::Context& context, std::string_view name, std::string_view title,
                              ui::Vec2 size, bool& open,
                              const std::function<void(ui::Ui&)>& content);

}  // namespace veltrane::app
