// The one-line status bar at the bottom of the window: the application's
// status message, already in the interface language, and, while audio runs,
// the voices text (`voices_text`, render_frame.hpp).
#pragma once

#include <string_view>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

inline constexpr std::string_view kStatusBarId = "veltrane-statusbar";

// The kit's status bar under the id made from "veltrane-statusbar", with no
// items; returns the panel's response.
ui::Response status_bar_show(ui::Context& context, std::string_view status_text,
                             std::string_view voices_text);

}  // namespace veltrane::app
