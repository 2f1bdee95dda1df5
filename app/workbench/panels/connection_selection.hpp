// The connection inspector below the canvas: the prompt of a running
// connection draft, then the selected modulation route or cable with its
// description, its scale (depth) and offset fields and the buttons that move
// either end or disconnect it. A changed mapping leaves as one guarded
// labelled edit; a selection that no longer matches the patch shows nothing.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "core/synth/patch/routing.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The instruction for the draft's next click; none without a draft.
std::optional<std::string_view> canvas_selection_prompt(const ConnectionDraft& draft);

// "Connection 1: #3 audio → #7 input 1" and "Modulation 2: #4 out → #7
// Cutoff", numbered from 1; none when an end is missing.
std::optional<std::string> cable_selection_heading(const kit::Catalogue& catalogue,
                                                   const synth::Patch& patch,
                                                   const SelectedCable& selected);
std::optional<std::string> modulation_selection_heading(const kit::Catalogue& catalogue,
                                                        const synth::Patch& patch,
                                                        const SelectedModulation& selected);

// The inspector area's contents.
void handle_canvas_selection(ui::Ui& ui, const ConnectionsWindowContext& context,
                             GraphCanvasState& state, WorkbenchFrameEdits& edits);
void show_modulation_selection(ui::Ui& ui, const ConnectionsWindowContext& context,
                               GraphCanvasState& state, WorkbenchFrameEdits& edits);

// The two rows of controls; the fields write the drafts, the buttons start a
// rewire draft or push the removal.
void cable_route_row_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                          GraphCanvasState& state, std::uint64_t index, synth::MappingValue& scale,
                          synth::MappingValue& offset, WorkbenchFrameEdits& edits);
void modulation_route_row_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                               GraphCanvasState& state, std::uint64_t index, std::string_view unit,
                               std::string_view help, synth::MappingValue& scale,
                               synth::MappingValue& offset, WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
