// The expander's page: three tabs, the static transfer curve on "Curve",
// the lookahead choice on "Timing" and the rows. UI thread only.
#pragma once

#include <cstdint>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The attenuation span A = max(12, 12 × ceil(G / 12)) dB.
double expander_attenuation_span(double range_db) noexcept;
// The target attenuation at `level` for threshold `t` with the knee K,
// ratio R and range G.
double expander_curve_attenuation(double level, double threshold, double knee, double ratio,
                                  double range) noexcept;

// "Lookahead" and its select of the four lookahead lengths; a change
// replaces the node in its new kind.
void draw_expander_lookahead_select(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    bool editable, WorkbenchFrameEdits& intents,
                                    std::uint32_t sample_rate);

void draw_expander_effect_page(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, const fx::EffectNodeSpec& node,
                               bool editable, WorkbenchFrameEdits& intents,
                               std::uint32_t sample_rate);

}  // namespace veltrane::workbench
