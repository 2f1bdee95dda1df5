// The frame of the "Voice & performance" window around the panel the
// workbench draws in it; the Perform menu opens it by setting its flag.
#pragma once

#include <functional>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// The panel drawn in the window, queuing into the frame's lists.
using VoicePerformancePanel = std::function<void(ui::Ui&, FrameOutput&)>;

// While `open`, the 480 x 550 window "voice-performance-window" around
// `panel`; its close control clears `open`.
void voice_performance_window_show(ui::Context& context, bool& open, kit::Language language,
                                   FrameOutput& output, const VoicePerformancePanel& panel);

}  // namespace veltrane::app
