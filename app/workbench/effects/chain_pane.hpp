// The output-effects pane: the section header with its count and "Add
// effect", the strip of slots from "Synth input" to "Main out" (or the
// routing graph when the effects are not one chain), the slots' drag to
// exchange two effects, their context menus, the searchable palette, and
// the details panel that shows the open effect's page. It changes no
// document: each structural change leaves as one chain edit. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/effects/effect_edits.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kEffectSlotWidth = 116.0f;
inline constexpr float kEffectSlotHeight = 32.0f;
inline constexpr float kEffectSlotPitch = 144.0f;
inline constexpr float kEffectPaletteWidth = 236.0f;
// What `draw_effect_kind_list` returns when nothing was picked.
inline constexpr std::uint8_t kNoEffectKind = 35;
inline constexpr std::string_view kSelectEffectText = "Select an effect to edit its controls.";

// The strip's width for a projection of `slots` ids (the input included).
float effect_strip_width(std::size_t slots) noexcept;
// Slot `index`'s left edge in a strip whose left edge is `left`.
float effect_slot_left(float left, float index) noexcept;

bool select_effect_slot(EffectsEditorState& state, std::uint32_t id);
void effect_chain_select_slot(EffectsEditorState& state, std::uint32_t id);

void append_output_effect(const sound::SoundEditSession& session, EffectsEditorState& state,
                          const fx::EffectKind& kind, WorkbenchFrameEdits& intents);
void delete_output_effect(const sound::SoundEditSession& session, EffectsEditorState& state,
                          std::uint32_t id, WorkbenchFrameEdits& intents);

// The catalogue's kinds matching the lower-cased `filter` as palette rows;
// the picked kind's id, or kNoEffectKind.
std::uint8_t draw_effect_kind_list(ui::Ui& ui, const kit::Catalogue& catalogue,
                                   std::string_view filter, WorkbenchFrameEdits& intents);
// The search field over the kind list; a pick appends the effect.
void draw_effects_palette(ui::Ui& ui, const sound::SoundEditSession& session,
                          EffectsEditorState& state, WorkbenchFrameEdits& intents);

// The whole section in the remaining space of `ui`.
void output_effects_pane_show(ui::Ui& ui, const EffectPageContext& context,
                              EffectsEditorState& state, WorkbenchFrameEdits& intents);

// The open effect's page in a scrolling area, or the hint to select one.
void effect_details_panel_show(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, WorkbenchFrameEdits& intents);

}  // namespace veltrane::workbench
