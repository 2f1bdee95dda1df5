// The add-module palette of the graph canvas, the popup that hosts it, its
// two openers (the toolbar's menu button and the context menu's entry), and
// the immediate hover help of ports and jacks. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/glyphs/module_kind_rows.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kAddModulePopupWidth = 264.0f;
inline constexpr float kAddModulePopupMaxHeight = 360.0f;
// The kind value of a palette entry that cannot be added now: one past the
// last kind.
inline constexpr auto kUnavailableModuleKind = static_cast<std::uint8_t>(synth::kNodeKindCount);

// By kind number, from the kind's row; entries that cannot be added by their
// English label.
ModuleRowStyle module_row_style(std::uint8_t kind, std::string_view english_label);

// One palette row as drawn.
struct AddModulePaletteRow {
  std::string text;
  bool enabled = true;
  std::optional<std::string> hover_text;  // why the row is disabled
  std::string name;                       // the named widget
  ModuleRowStyle style;
};
std::vector<AddModulePaletteRow> add_module_palette_rows(
    const std::vector<sound::ModuleTemplateEntry>& entries, const kit::Catalogue& catalogue,
    std::string_view prefix);

// The identity a new module takes: one past the highest in the patch; none
// once identities are exhausted.
std::optional<synth::NodeId> next_graph_node_identity(const synth::Patch& patch);

// Adds the entry's module: places it, asks the canvas to focus it and pushes
// "Add graph module". False, and nothing pushed, for an entry that cannot be
// added or when identities are exhausted.
bool pick_graph_module(const synth::Patch& patch, GraphCanvasState& state,
                       const sound::ModuleTemplateEntry& entry, std::optional<Vec2> requested,
                       WorkbenchFrameEdits& edits);

// What the palette captures from its opener.
struct AddModulePaletteInputs {
  const sound::SoundEditSession& session;
  const synth::Patch& patch;
  const kit::Catalogue& catalogue;
  WorkbenchFrameEdits& edits;
  GraphCanvasState& state;
  std::optional<Vec2> requested;  // graph point
};

// "Add module" with a drop-down arrow; recorded as "graph-palette".
ui::Response add_module_toolbar_button(ui::Ui& ui, bool enabled,
                                       const AddModulePaletteInputs& inputs);
// The context menu's "Add module" submenu; recorded as "graph-context-add".
ui::Response add_module_context_entry(ui::Ui& ui, bool enabled,
                                      const AddModulePaletteInputs& inputs);

// Paints `text` beside the pointer on the "port-help" layer in the frame the
// pointer enters `response`, unless a popup or menu covers the pointer.
void port_help_show(ui::Ui& ui, const ui::Response& response, const std::string& text);

}  // namespace veltrane::workbench
