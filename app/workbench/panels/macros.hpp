// The sound's macros: the performance bar above the graph with one fader per
// macro and the launcher of the "Macros" window, and that window, where a
// macro is renamed, moved live or exactly, reset, its routes edited, removed
// or added, and macros themselves removed or added. The panel keeps drafts
// (names being typed, exact fields) against an authoring baseline and drops
// them whenever the document moves on. Nothing changes while drawing: every
// change leaves as a workbench intent. Shared with the plug-in. UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kMacroBarHeight = 46.0f;
inline constexpr std::size_t kMaximumMacros = 8;
inline constexpr std::uint8_t kNoMacroTargetKind = 213;

inline constexpr std::string_view kEditMacrosText = "Edit macros and routes";
inline constexpr std::string_view kSelectModuleForRouteText =
    "Select a module in the graph to add a route.";
inline constexpr std::string_view kNoMacroIdentityText =
    "Every macro identity has already been used in this document";
inline constexpr std::string_view kEightMacrosText =
    "Eight macros are already present. Remove one before adding another.";

// One per sound view, kept across frames.
struct MacroPanelState {
  ColdNumberDrafts cold_numbers;
  std::optional<sound::SoundEditTransaction> transaction;
  // The depth the next added route gets, in the patch's mapping precision.
  synth::MappingValue new_route_depth = synth::MappingValue::binary32(1.0f);
  std::map<synth::MacroId, std::string> rename_drafts;
  // Advances at every reset; part of the new-route depth field's identity.
  std::uint64_t generation = 0;
  std::optional<ui::Rect> launcher_rect;
  GestureTarget active_gesture;
  // The parameter chosen for a new route; kind 213 is none.
  synth::ParameterId target_parameter{static_cast<synth::ParameterKind>(kNoMacroTargetKind), 0};
  bool editor_open = false;
  // The module the choice was made for; another module forgets it.
  std::optional<synth::NodeId> target_module;
  // How far the fader strip is scrolled to the left.
  float strip_scroll = 0.0f;
};

// What the macro views read besides the panel context: the session
// document's patch (authored macros, mapping precision, nodes) and the
// module selected in the graph.
struct MacroViewInputs {
  const PanelContext& panel;
  const synth::Patch& document;
  std::optional<synth::NodeId> selected_module;

  const synth::Patch& shown() const {
    return panel.shown_patch != nullptr ? *panel.shown_patch : document;
  }
};

bool macro_target_chosen(const MacroPanelState& state) noexcept;
void clear_macro_target(MacroPanelState& state) noexcept;

// Empties the exact-field and name drafts and advances the generation.
void reset_macro_drafts(MacroPanelState& state);
// Run each frame before the bar, the strip or the window draws.
void settle_macro_panel_against_baseline(MacroPanelState& state, const ui::Ui& ui,
                                         const MacroViewInputs& inputs, WorkbenchFrameEdits& edits);

// The first macro identity the document has not used, if any.
std::optional<synth::MacroId> next_free_macro_id(const synth::Patch& patch);

// ---- the window ------------------------------------------------------------------

// Below the launcher when it is known, else near the content's corner.
ui::Vec2 macro_editor_default_position(const std::optional<ui::Rect>& launcher, ui::Rect content);

void macro_editor_window_show(ui::Context& context, const MacroViewInputs& inputs,
                              MacroPanelState& state, WorkbenchFrameEdits& edits);
// The window's contents: settle, then the header and the rows, disabled in
// a read-only view.
void draw_macro_editor_body(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                            WorkbenchFrameEdits& edits);
// The "Macros" heading and the "New macro" button.
void draw_macros_panel_header(ui::Ui& ui, const MacroViewInputs& inputs,
                              WorkbenchFrameEdits& edits);
void draw_macro_rows(ui::Ui& ui, const MacroViewInputs& inputs, WorkbenchFrameEdits& edits,
                     MacroPanelState& state);
// The row of one authored macro.
void draw_macros_panel(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                       WorkbenchFrameEdits& edits, const synth::MacroSpec& macro);
void draw_macro_value_slider(ui::Ui& ui, MacroPanelState& state, synth::MacroId id,
                             const synth::MappingValue& value, WorkbenchFrameEdits& edits);
void draw_macro_route_target(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                             WorkbenchFrameEdits& edits, const synth::MacroSpec& macro,
                             const synth::NodeSpec& node);

// ---- the bar ---------------------------------------------------------------------

void macro_bar_show(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                    WorkbenchFrameEdits& edits);
void draw_macro_editor_launcher(ui::Ui& ui, MacroPanelState& state, WorkbenchFrameEdits& edits);
void draw_macro_strip(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                      WorkbenchFrameEdits& edits);
// The name and "100%" side by side, clamped to 148..210.
float macro_fader_width(const ui::Ui& ui, std::string_view name);
void draw_macro_fader(ui::Ui& ui, MacroPanelState& state, synth::MacroId id,
                      const synth::MappingValue& value, std::string_view label, float width,
                      WorkbenchFrameEdits& edits);

// The macro fader's value text: 100 x `value` with no decimals and "%"
// (0.25 is "25%").
std::string macro_fader_percent_text(double value);

}  // namespace veltrane::workbench
