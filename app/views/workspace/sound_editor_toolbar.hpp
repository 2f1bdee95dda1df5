// The toolbar strip of the sound editor pane, recorded as
// "transport-toolbar"; its content lays out narrow below 1320 points.
#pragma once

#include <functional>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Whether the sound editor's toolbar lays out narrow at this width.
bool sound_editor_toolbar_narrow(float available);
void sound_editor_toolbar_show(ui::Ui& ui, FrameOutput& output,
                               const std::function<void(ui::Ui&, bool)>& content);

}  // namespace veltrane::app
