// The harmonic drive's page: its own heading with the monitor status, five
// tabs, the crossover response plot and the rows. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// "Difference", "Low band", "Mid band", "High band" for 1..4; none otherwise.
std::optional<std::string_view> drive_monitor_name(double value) noexcept;

void draw_harmonic_drive_page(ui::Ui& ui, const EffectPageContext& context,
                              EffectsEditorState& state, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
