// The page of the effect whose details are open: its title line, the
// processing-latency note and either the dedicated page of its kind or the
// generic page (a parameter row per descriptor, then the mode selects and
// the echo's history capacity). UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kInputPageText =
    "The combined keyboard and MIDI stereo signal enters the effects here.";
inline constexpr std::string_view kEchoCapacityLabel = "Echo history capacity";

// A dedicated page of one kind; drawn with the same inputs as the generic page.
using EffectKindPage =
    std::function<void(ui::Ui&, const EffectPageContext&, EffectsEditorState&,
                       const fx::EffectNodeSpec&, WorkbenchFrameEdits&, std::uint32_t, bool)>;

// The dedicated pages by kind id; an empty entry draws the generic page.
// The pages of the kinds that have one fill it in.
std::array<EffectKindPage, fx::kEffectKindCount>& effect_kind_pages();

// "Processing latency · {frames} samples", its hover the milliseconds at
// `sample_rate` (none at 0); nothing for 0 frames.
void draw_effect_latency_note(ui::Ui& ui, std::uint64_t frames, std::uint32_t sample_rate);
// 1 (dynamics), 2 (detector) or 0 (bell filter).
std::uint8_t dynamic_eq_section(fx::EffectParameterId key) noexcept;

// The echo's delay-line capacity as an exact field; one replacement of the
// node through a chain edit when the committed value differs.
void draw_echo_capacity_field(ui::Ui& ui, const sound::SoundEditSession& session,
                              EffectsEditorState& state, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, bool editable);

void effect_page_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                      const fx::EffectNodeSpec& node, bool editable, WorkbenchFrameEdits& intents,
                      std::uint32_t sample_rate);

}  // namespace veltrane::workbench
