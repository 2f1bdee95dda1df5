// The row above the graph canvas: add module, fit and arrange, and the zoom
// buttons. A zoom chosen here keeps the canvas centre where it is. UI thread
// only.
#pragma once

#include <optional>
#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kGraphZoomMaximum = 2.0f;
inline constexpr float kGraphZoomFloor = 0.15f;
inline constexpr float kGraphZoomStep = 1.18f;
// Zooms below this are never divisors.
inline constexpr float kGraphZoomDivisorFloor = 0.001f;

struct GraphZoomLimits {
  float minimum = kGraphZoomFloor;
  float maximum = kGraphZoomMaximum;
};

// [min(target zoom, 0.15), 2.0].
GraphZoomLimits toolbar_zoom_limits(const GraphCanvasState& state);
// The zoom a zoom button gives: -1 out, 0 back to 100 %, +1 in.
float graph_zoom_step(float zoom, int direction, GraphZoomLimits limits);
// "85%": the zoom as a whole percentage.
std::string graph_zoom_percent_text(float zoom);

// Takes a zoom from the toolbar: the canvas centre keeps its graph point and
// a pending fit is dropped. Changes below 0.00001 are ignored.
void apply_toolbar_zoom(GraphCanvasState& state, float new_zoom);

// Where a module added from the toolbar goes: one module width and a gap
// right of the selected module, when it has a position.
std::optional<Vec2> toolbar_new_module_position(const GraphCanvasState& state,
                                                std::optional<synth::NodeId> selected_module);

// Zoom out, the percentage (back to 100 %), zoom in; returns whether `zoom`
// changed.
bool graph_zoom_controls(ui::Ui& ui, const kit::Catalogue& catalogue, float& zoom,
                         GraphZoomLimits limits);

// "Fit" asks the canvas to fit; "Arrange" places every module afresh for the
// current canvas size and then fits.
void graph_fit_arrange_buttons_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                    WorkbenchFrameEdits& edits);

// The toolbar's row; returns whether Escape was pressed this frame.
bool graph_zoom_slider(ui::Ui& ui, const ConnectionsWindowContext& context, GraphCanvasState& state,
                       std::optional<synth::NodeId> selected_module, WorkbenchFrameEdits& edits);

// The framed toolbar; Escape ends a connection draft.
bool canvas_toolbar_overlay(ui::Ui& ui, const ConnectionsWindowContext& context,
                            GraphCanvasState& state, std::optional<synth::NodeId> selected_module,
                            WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
