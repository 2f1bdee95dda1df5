// Small pieces that the sound editor's dialogs place: the body of the
// prompt about an unsaved sound. UI thread.
#pragma once

#include <string_view>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kUnsavedSoundBody =
    "Save your sound before closing, or discard the unsaved changes.";

// The body's text as one label exactly as wide as the available width,
// items `spacing` apart.
void show_unsaved_sound_body(ui::Ui& ui, float spacing);

}  // namespace veltrane::workbench
