// The rotary speaker's page: the rotor speed switch, four tabs, the
// microphone plot on "Mics" and the rows. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/workbench/effects/effect_edits.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The tab of a key on the rotary page; none for keys without a row there
// (`rotary_mode` is the speed switch).
std::optional<std::size_t> rotary_tab_of_parameter(fx::EffectParameterId key) noexcept;
// The rotor speed index of a stored value: truncated, negative gives 0.
std::size_t rotary_speed_index(double value) noexcept;

// The rows of the selected tab, in descriptor order.
void draw_rotary_tab_parameters(ui::Ui& ui, const EffectPageContext& context,
                                EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                std::span<const fx::EffectParameterDescriptor> descriptors,
                                std::size_t tab, WorkbenchFrameEdits& intents,
                                std::uint32_t sample_rate);

void draw_rotary_effect_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate);

}  // namespace veltrane::workbench
