// The graph canvas's toolbar row and its zoom arithmetic.
#include "app/workbench/graph/toolbar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/graph/placement.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kToolbarZoomEpsilon = 0.00001f;
// One module width and the gap kept between columns.
constexpr float kToolbarNewModuleOffset = 370.0f;

// The style is shared and constant, so a changed copy is set on the scoped row alone and the
// spacing around it stays as it was.
void toolbar_row(ui::Ui& ui, float spacing, const std::function<void(ui::Ui&)>& body) {
  ui.scope([&](ui::Ui& row) {
    ui::Style style = *row.style();
    style.spacing.item_spacing.x = spacing;
    row.set_style(std::make_shared<const ui::Style>(style));
    row.set_horizontal(true);
    body(row);
  });
}

}  // namespace

// The lower limit gives way when the target zoom is already smaller, so zooming out from there
// can't jump inwards. A target of 0.08 gives a minimum of 0.08; a target of 1 gives 0.15.
GraphZoomLimits toolbar_zoom_limits(const GraphCanvasState& state) {
  return {std::min(state.target_zoom, kGraphZoomFloor), kGraphZoomMaximum};
}

// Steps multiply, so one out and one in cancel except at the limits. From 1 a step in gives 1.18;
// from 1.9 it would give 2.242 and is held at 2. Direction 0 keeps the initial 1.
float graph_zoom_step(float zoom, int direction, GraphZoomLimits limits) {
  float next = 1.0f;
  if (direction < 0) next = zoom / kGraphZoomStep;
  if (direction > 0) next = zoom * kGraphZoomStep;
  return std::clamp(next, limits.minimum, limits.maximum);
}

// Rounds for display only: one step out from 1 is about 0.847 and reads "85%".
std::string graph_zoom_percent_text(float zoom) {
  return fmt::format("{:.0f}%", static_cast<double>(zoom) * 100.0);
}

// Scales the distance from the canvas centre to the pan by the zoom ratio. With a viewport 800
// wide, pan 100 and zoom going from 1 to 1.18, the new pan is 400 - 300 * 1.18 = 46, and the
// centre still shows graph x 300.
void apply_toolbar_zoom(GraphCanvasState& state, float new_zoom) {
  const float old_zoom = state.zoom;
  // A zoom that is not finite changes nothing, not even a pending fit.
  if (!std::isfinite(new_zoom)) return;
  // The old zoom must be finite for the change to count as too small, so a broken zoom can still
  // be replaced.
  if (std::isfinite(old_zoom) && std::fabs(new_zoom - old_zoom) <= kToolbarZoomEpsilon) return;
  state.zoom = new_zoom;
  // Without a usable old zoom there is no ratio to take: the new zoom is stored and the pan stays
  // put.
  if (std::isfinite(old_zoom) && old_zoom >= kGraphZoomDivisorFloor) {
    const Vec2 centre{state.viewport_size.x * 0.5f, state.viewport_size.y * 0.5f};
    const float ratio = new_zoom / old_zoom;
    state.pan = {centre.x - (centre.x - state.pan.x) * ratio,
                 centre.y - (centre.y - state.pan.y) * ratio};
  }
  state.fit_pending = false;
}

// A module at (100, 40) gives (470, 40). The result is empty both without a selection and when the
// selected module has not been placed yet.
std::optional<Vec2> toolbar_new_module_position(const GraphCanvasState& state,
                                                std::optional<synth::NodeId> selected_module) {
  if (!selected_module) return std::nullopt;
  const auto found = state.module_positions.find(*selected_module);
  if (found == state.module_positions.end()) return std::nullopt;
  return Vec2{found->second.x + kToolbarNewModuleOffset, found->second.y};
}

// The three buttons work in turn on the caller's `zoom`, so the percentage drawn after a click on
// zoom out already shows the new value. A click that runs into a limit, such as zooming in at 2,
// returns false.
bool graph_zoom_controls(ui::Ui& ui, const kit::Catalogue& catalogue, float& zoom,
                         GraphZoomLimits limits) {
  const std::string help{kit::catalog_lookup_text(
      catalogue, "Ctrl-scroll over the graph to zoom. Fit brings the modules into view.")};
  const float before = zoom;
  toolbar_row(ui, 2.0f, [&](ui::Ui& row) {
    kit::KitIconButton out;
    out.tooltip = help;
    out.icon = kit::KitIcon::ZoomOut;
    if (kit::kit_icon_button_show(row, out).clicked) zoom = graph_zoom_step(zoom, -1, limits);
    kit::KitButton percent;
    percent.label = graph_zoom_percent_text(zoom);
    percent.variant = kit::ButtonVariant::Ghost;
    const ui::Response reset = kit::kit_button_show(row, percent);
    kit::detail::hover_text_show(row.ctx(), reset, help);
    if (reset.clicked) zoom = graph_zoom_step(zoom, 0, limits);
    kit::KitIconButton in;
    in.tooltip = help;
    in.icon = kit::KitIcon::ZoomIn;
    if (kit::kit_icon_button_show(row, in).clicked) zoom = graph_zoom_step(zoom, 1, limits);
  });
  return zoom != before;
}

void graph_fit_arrange_buttons_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                    WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  toolbar_row(ui, 2.0f, [&](ui::Ui& row) {
    kit::KitButton fit;
    fit.label = std::string(workbench_text(catalogue, "Fit"));
    fit.variant = kit::ButtonVariant::Ghost;
    fit.leading_icon = kit::KitIcon::Maximize;
    const ui::Response fit_response = kit::kit_button_show(row, fit);
    record_named_widget(edits, "graph-fit", fit_response);
    // This only raises a flag; the zoom and pan are not touched here.
    if (fit_response.clicked) state.fit_pending = true;

    kit::KitButton arrange;
    arrange.label = std::string(workbench_text(catalogue, "Arrange"));
    arrange.variant = kit::ButtonVariant::Ghost;
    arrange.leading_icon = kit::KitIcon::Grid;
    const ui::Response arrange_response = kit::kit_button_show(row, arrange);
    record_named_widget(edits, "graph-arrange", arrange_response);
    if (arrange_response.clicked) {
      // The cached layout is set to the same positions so that the two agree, and the fit is asked
      // for because the modules may now lie outside the view.
      state.module_positions =
          place_graph_modules(patch, state.viewport_size.x, state.viewport_size.y);
      state.cached_layout = state.module_positions;
      state.fit_pending = true;
    }
  });
}

bool graph_zoom_slider(ui::Ui& ui, const ConnectionsWindowContext& context, GraphCanvasState& state,
                       std::optional<synth::NodeId> selected_module, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const std::optional<Vec2> position = toolbar_new_module_position(state, selected_module);
  const synth::Patch& patch = context.shown_patch();
  toolbar_row(ui, 6.0f, [&](ui::Ui& row) {
    AddModulePaletteInputs palette{context.session, patch, catalogue, edits, state, position};
    add_module_toolbar_button(row, !context.view_only, palette);
    graph_fit_arrange_buttons_show(row, patch, state, edits);
    // The zoom buttons have no common response, so their area is taken from how far the row grew.
    // If the row ended at x 300 before and at 420 after, the recorded area runs from 300 to 420.
    const Rect before = row.min_rect();
    float zoom = state.zoom;
    const bool changed = graph_zoom_controls(row, catalogue, zoom, toolbar_zoom_limits(state));
    const Rect after = row.min_rect();
    const Rect zoom_rect{{std::max(before.max.x, after.min.x), after.min.y}, after.max};
    ui::Response zoom_row;
    zoom_row.id = row.id().with("graph-zoom");
    zoom_row.rect = zoom_rect;
    zoom_row.interact_rect = zoom_rect;
    record_named_widget(edits, "graph-zoom", zoom_row);
    // The controls changed a local copy, so that the state's zoom and pan change together here.
    if (changed) apply_toolbar_zoom(state, zoom);
  });
  return ui.ctx().key_pressed(input::keys::kEscape);
}

// Draws the row inside an inset rectangle first and claims the space afterwards, because the row's
// height is known only once it is drawn.
bool canvas_toolbar_overlay(ui::Ui& ui, const ConnectionsWindowContext& context,
                            GraphCanvasState& state, std::optional<synth::NodeId> selected_module,
                            WorkbenchFrameEdits& edits) {
  bool escape = false;
  ui.scope([&](ui::Ui& frame) {
    const Rect outer = frame.max_rect();
    const Rect inner{{outer.min.x + 12.0f, outer.min.y + 4.0f}, {outer.max.x - 12.0f, outer.max.y}};
    float row_height = 0.0f;
    frame.scope(frame.id().with("graph-toolbar"), inner, [&](ui::Ui& bar) {
      escape = graph_zoom_slider(bar, context, state, selected_module, edits);
      if (bar.min_rect().is_valid()) row_height = bar.min_rect().height();
    });
    // The 8 points are the 4 left above the row and 4 below it: a row 28 high takes 36.
    frame.allocate({outer.width(), row_height + 8.0f});
  });
  if (escape) {
    state.draft = ConnectionDraft{};
    state.draft_pressed = false;
  }
  return escape;
}

}  // namespace veltrane::workbench
