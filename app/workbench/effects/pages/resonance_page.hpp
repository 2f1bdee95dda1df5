// The resonance suppressor's page: three tabs and the detection-range bar.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// "Detection range · {low}–{high} Hz" in whole hertz.
std::string resonance_range_text(const kit::Catalogue& catalogue, double low_hz, double high_hz);
// The right end of the range bar's axis: min(0.42 × rate, 12500) Hz.
double resonance_axis_top(float sample_rate) noexcept;

void draw_resonance_suppressor_page(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
