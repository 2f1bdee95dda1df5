// Small pieces that the sound editor's views place: the text that lists
// where a module output goes, and the body of the prompt about an unsaved
// sound. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kUnsavedSoundBody =
    "Save your sound before closing, or discard the unsaved changes.";

// "→ " and the destinations of output `port` of `module` joined by ", ":
// each cable's "#" node and input port name, then each modulation's "#"
// node, parameter label, " · " and parameter key; "Unpatched CV" when
// there is none. Catalogue names, not translated.
std::string module_output_destinations_text(const synth::Patch& patch, synth::NodeId module,
                                            std::uint8_t port);

// The body's text as one label exactly as wide as the available width,
// items `spacing` apart.
void unsaved_sound_body_show(ui::Ui& ui, float spacing);

}  // namespace veltrane::workbench
