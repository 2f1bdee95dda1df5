// The acoustic room's page: four tabs, the decay-target plot on "Decay" and
// rows greyed with a hint where they cannot be heard. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// 0 "Space", 1 "Tail", 2 "Decay", 3 "Wet"; none for other keys.
std::optional<std::size_t> room_tab_of_parameter(fx::EffectParameterId key) noexcept;
// Whether a control of `key` is shown in `group`; a key of no tab is in none.
bool room_control_in_group(fx::EffectParameterId key, std::size_t group) noexcept;

// Where the decay plot puts `seconds` along its track: 0.03 s at 0, 32 s at 1.
double room_decay_track_position(double seconds) noexcept;

// The hint of a row that cannot be heard with these values, or none.
std::optional<std::string_view> room_row_silence(fx::EffectParameterId key, double late_mix,
                                                 double mod_depth_ms, double duck_db) noexcept;

void draw_room_tab_rows(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                        const fx::EffectNodeSpec& node,
                        std::span<const fx::EffectParameterDescriptor> descriptors, std::size_t tab,
                        double late_mix, WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

void draw_room_effect_page(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                           const fx::EffectNodeSpec& node, WorkbenchFrameEdits& intents,
                           std::uint32_t sample_rate);

}  // namespace veltrane::workbench
