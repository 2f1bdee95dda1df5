// The module inspector's parameter section: one row per parameter (label,
// precision, slider, exact number field, unit and an actions button), the
// filter field with its toggle and the scrolling list that draws only the
// rows in view. Edits leave as authored edits on the frame's edit list: a
// committed field or a released slider pushes one. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

struct ConnectionsInspectorState;

// What the actions menu of one row is opened for.
struct ParameterActionsRow {
  synth::NodeId node = 0;
  synth::ParameterId key;
  const synth::ParameterDescriptor* descriptor = nullptr;
  // The menu's popup; closing it closes the menu.
  ui::Id popup;
};

using ParameterActionsMenu = std::function<void(ui::Ui&, const ParameterActionsRow&)>;

// What every row of a panel is drawn with.
struct ParameterRowInputs {
  const PanelContext& panel;
  ColdNumberDrafts& drafts;
  kit::Catalogue catalogue;
  WorkbenchFrameEdits& edits;
  float sample_rate_hz = 48000.0f;
  // The body of the rows' actions menu; without one the button opens nothing.
  ParameterActionsMenu actions_menu;
};

// "32-bit" or "64-bit": the precision the module stores its values in.
std::string_view parameter_precision_text(const synth::NodeSpec& node);
// The authored value of `key`, else the descriptor's default in the
// module's precision.
synth::ParameterValue node_parameter_value(const synth::NodeSpec& node,
                                           const synth::ParameterDescriptor& descriptor);
// "Edit parameter {label}" with the value in the module's precision.
void queue_parameter_edit(const ParameterRowInputs& inputs, const synth::NodeSpec& node,
                          const synth::ParameterDescriptor& descriptor,
                          const synth::ParameterValue& value);

// The row height of the parameter list: the interaction height plus 56.
float parameter_row_height(const ui::Ui& ui);

// One parameter row in all the room of `ui`: the label (its range on
// hover), the precision text, the slider "slider:{node}:{key}", the exact
// field "parameter:{node}:{key}", the unit and the button
// "parameter-actions:{node}:{key}" that opens the actions menu.
void draw_parameter_exact_row(ui::Ui& ui, const ParameterRowInputs& inputs,
                              const synth::NodeSpec& node,
                              const synth::ParameterDescriptor& descriptor);

// The rows [first, end) of `parameters`, each under its own id, one
// `row_height` below the other from the top of `ui`.
void draw_physical_parameter_rows(ui::Ui& ui, std::size_t first, std::size_t end,
                                  std::span<const synth::ParameterDescriptor* const> parameters,
                                  const synth::NodeSpec& node, const ParameterRowInputs& inputs,
                                  float row_height);

// The "Find a parameter or index" toggle, recorded as
// "parameter-filter-toggle": flips `open` (stored in GUI memory under
// `memory_id`); closing also clears `active_mark`. Returns the new flag.
bool draw_parameter_filter_toggle(ui::Ui& ui, const kit::Catalogue& catalogue, bool& active_mark,
                                  ui::Id memory_id, WorkbenchFrameEdits& edits);
// The GUI memory id of a module's filter-open flag under `ui`'s area.
ui::Id parameter_filter_open_id(const ui::Ui& ui, synth::NodeId node);

// Draws the function-segment editor of a function generator in the given
// height and returns whether the list follows it.
using SegmentEditorHook = std::function<bool(ui::Ui&, const synth::NodeSpec&, float height)>;

// The filter field (while open or holding text), the segment editor of a
// function generator while no filter is typed, then the scrolling list of
// the matching parameters "parameters:{node}", recorded as
// "module-parameters-viewport".
void parameter_filter_list_show(ui::Ui& ui, const ParameterRowInputs& inputs,
                                ConnectionsInspectorState& inspector, const synth::NodeSpec& node,
                                float available_height,
                                const SegmentEditorHook& segment_editor = {});

// The parameters of `node`'s kind that match the lower-cased `query`, in
// catalogue order.
std::vector<const synth::ParameterDescriptor*> filtered_node_parameters(
    const kit::Catalogue& catalogue, const synth::NodeSpec& node, std::string_view query);

}  // namespace veltrane::workbench
