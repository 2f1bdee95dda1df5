// The one-line status bar at the bottom of the window: the application's
// status message in the interface language and, while audio runs, the
// sounding voices and the sample rate.
#pragma once

#include <string>
#include <string_view>

#include "engine/session/session_state.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

inline constexpr std::string_view kStatusBarId = "veltrane-statusbar";
inline constexpr std::string_view kVoicesTextKey = "{voices} voices · {rate} Hz";

// "3 voices · 48000 Hz" while the snapshot says audio runs; empty otherwise.
std::string status_voices_text(const engine::PlaybackSessionState& snapshot);

// The status bar under the id made from "veltrane-statusbar"; returns the
// panel's response.
ui::Response status_bar_show(ui::Context& context, std::string_view status_text,
                             std::string_view voices_text);

}  // namespace veltrane::app
