// The stereo phaser's page: four tabs, the sweep-range plot on "Sweep" and
// "Filter", and rows greyed with a hint where they cannot be heard. UI
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The values the phaser page's audibility reads.
struct PhaserAudibility {
  double depth = 0.65;
  double envelope = 0.0;
  double cycle_beats = 0.0;
  double feedback = 0.35;
};
// The hint of a row that cannot be heard with these values, or none.
std::optional<std::string_view> phaser_row_silence(fx::EffectParameterId key,
                                                   const PhaserAudibility& values) noexcept;

// Whether a control of `key` is shown in tab `group` (0 "Sweep", 1
// "Stages", 2 "Envelope", 3 "Tone"); a key of no tab is in none.
bool phaser_control_in_group(fx::EffectParameterId key, std::size_t group) noexcept;

void draw_phaser_effect_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
