/*
 * Draws the connections window as a title strip, a body and an optional footer band, each given
 * its height from what the ones before it left over. The body syncs the canvas state with the
 * shown patch, runs the toolbar hook, then splits the remaining height between the graph canvas
 * and a connection inspector. The canvas state is shared by all of these steps, and selections are
 * noted before the steps that may change them, so a change can trigger a repaint or clear
 * inspector input. The toolbar and the inspector come in as hooks and may be absent.
 */
#include "app/workbench/graph/window.hpp"

#include <algorithm>
#include <optional>

#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/placement.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kModulationInspectorHeight = 96.0f;
constexpr float kCableInspectorHeight = 150.0f;
// The inspector's largest share of the height, so that the canvas keeps more than half in a low
// window.
constexpr float kInspectorShare = 0.45f;

}  // namespace

// A preview takes the place of the document's patch wherever the window reads it. The result is a
// reference, so the patch behind it must outlive its use.
const synth::Patch& ConnectionsWindowContext::shown_patch() const {
  return preview_patch != nullptr ? *preview_patch : document_patch;
}

// A modulation is checked before a cable, so it decides the height if both are set. A cable with
// 600 remaining gives 450 and 150; with 200 remaining the share caps the inspector at 90 and
// leaves 110. With neither selected the canvas gets everything.
ConnectionsBodySplit split_connections_body(const GraphCanvasState& state, float remaining_height) {
  const float wanted = state.selected_modulation ? kModulationInspectorHeight
                       : state.selected_cable    ? kCableInspectorHeight
                                                 : 0.0f;
  const float inspector = std::min(kInspectorShare * remaining_height, wanted);
  return {std::max(remaining_height - inspector, 0.0f), inspector};
}

void connections_window_body_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                                  GraphCanvasState& state, ConnectionsInspectorState& inspector,
                                  WorkbenchFrameEdits& edits, float available_height,
                                  const GraphCanvasHooks& hooks) {
  const synth::Patch& patch = context.shown_patch();
  // The body starts below whatever the caller has already laid out in this `ui`, or at its top
  // edge when nothing valid is there.
  const float top = ui.min_rect().max.y > ui.max_rect().min.y && ui.min_rect().is_valid()
                        ? ui.min_rect().max.y
                        : ui.max_rect().min.y;
  // Taken before the sync, so the comparison at the end also notices a selection that the sync
  // itself changed.
  const std::optional<synth::NodeId> selected_before = state.selected_module;
  sync_canvas_with_document(state, patch, context.session.current.identity());
  // A focus request outlives this point only in a view-only window.
  if (!context.view_only) state.pending_module_focus.reset();
  if (hooks.toolbar && hooks.toolbar(ui, context, state, selected_before, edits)) {
    end_connection_draft(state);
  }
  // Measures what was laid out since `top`, whatever the toolbar hook drew. With 600 available, 36
  // used and a spacing of 4, 560 remain for canvas and inspector.
  const float used = (ui.min_rect().is_valid() ? ui.min_rect().max.y : top) - top;
  const float spacing = ui.style()->spacing.item_spacing.y;
  const float remaining = std::max(available_height - used - spacing, 0.0f);
  const ConnectionsBodySplit split = split_connections_body(state, remaining);
  const std::optional<SelectedCable> cable_before = state.selected_cable;
  const std::optional<SelectedModulation> modulation_before = state.selected_modulation;
  graph_canvas_show(ui, context, state, edits, ui.max_rect().width(), split.canvas_height, hooks);
  // The split was taken before the canvas changed the selection: the next
  // frame lays out the inspector, though no input may follow.
  if (state.selected_cable != cable_before || state.selected_modulation != modulation_before) {
    ui.ctx().request_repaint();
  }
  // The height comes from the earlier split, so the inspector is drawn once more in the frame
  // where the canvas clears the selection. The hook has to cope with an empty one.
  if (split.inspector_height > 0.0f) {
    const Rect area = ui.allocate({ui.max_rect().width(), split.inspector_height});
    const ui::Id id = ui.id().with("graph-connection-inspector");
    ui::child_area(ui, "graph-connection-inspector", area, [&](ui::Ui& inner) {
      if (hooks.connection_inspector) hooks.connection_inspector(inner, context, state, edits);
    });
    // Senses hover only, since this area covers the inspector's own controls and is there to
    // report its bounds.
    const ui::Response bounds = ui.ctx().interact(area, id.with("bounds"), ui::Sense::hover());
    ui.ctx().record_named_widget("graph-footer", bounds);
    record_named_widget(edits, "graph-footer", bounds);
  }
  // The filter text and the macro target belong to the module selected before, so they are dropped
  // on any change, including to no selection.
  if (state.selected_module != selected_before) {
    inspector.filter_text.clear();
    inspector.macro_target_parameter = kNoParameter;
  }
}

void match_default_values_to_patch(ConnectionsWindowRecord& record, const synth::Patch& patch) {
  const bool wide = patch.mapping_precision != synth::NumericPrecision::LegacyF32;
  for (synth::MappingValue* value : {&record.default_scale, &record.default_offset}) {
    if (wide && !value->is_binary64()) {
      *value = synth::MappingValue::binary64(value->widened());
    } else if (!wide && value->is_binary64()) {
      *value = synth::MappingValue::binary32(static_cast<float>(value->widened()));
    }
  }
}

void connections_window_show(ConnectionsWindowRecord& record, ui::Context& context,
                             const ConnectionsWindowContext& window, GraphCanvasState& state,
                             ConnectionsInspectorState& inspector, WorkbenchFrameEdits& edits,
                             const GraphCanvasHooks& hooks, const ConnectionsWindowFooter* footer) {
  // Done before the open check, so the defaults follow the patch's precision while the window is
  // closed as well.
  match_default_values_to_patch(record, window.shown_patch());
  if (!record.open) return;
  const kit::Catalogue catalogue = workbench_catalogue(context);
  ui::AreaOptions options;
  // It opens at the top left, within the main window; one the main window
  // was made too small for moves back in, and shrinks where it is larger.
  // The main window below its title bar and above its status line.
  ui::Rect screen = context.screen_rect();
  // The inner `min` and `max` keep the rectangle from turning inside out when the main window is
  // lower than its two bars together.
  screen.min.y = std::min(screen.min.y + kit::kTitleBarHeight, screen.max.y);
  screen.max.y = std::max(screen.max.y - kit::kStatusBarHeight, screen.min.y);
  const ui::Rect opening = ui::rect_fit_within(
      ui::Rect::from_min_size({screen.min.x + 40.0f, screen.min.y + 40.0f}, {960.0f, 680.0f}),
      screen);
  options.default_pos = opening.min;
  options.default_size = ui::Vec2{opening.width(), opening.height()};
  if (const std::optional<ui::Rect> last = ui::area_rect(context, "connections-window")) {
    const ui::Rect placed = ui::rect_fit_within(*last, screen);
    // Position and size are forced only in a frame where fitting moved an edge. Otherwise they
    // stay unset, which leaves the user's dragging and resizing in charge.
    if (placed.min.x != last->min.x || placed.min.y != last->min.y || placed.max.x != last->max.x ||
        placed.max.y != last->max.y) {
      options.fixed_pos = placed.min;
      options.fixed_size = ui::Vec2{placed.width(), placed.height()};
    }
  }
  options.movable = true;
  options.resizable = true;
  ui::area(context, "connections-window", options, [&](ui::Ui& ui) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    const ui::Rect frame = ui.max_rect();
    ui.painter().rect(frame, ui::CornerRadius::same(6.0f), theme.surface,
                      ui::Stroke{1.0f, theme.border});
    const ui::Rect title = ui.allocate({frame.width(), 24.0f});
    const auto heading = ui::layout_text(
        context.fonts(), workbench::interface_text(catalogue.active, "design.connections"),
        ui::FontId{13.0f, "proportional"}, theme.text);
    ui.painter().galley({title.min.x + 10.0f, title.min.y + 4.0f}, heading);
    // The recorded room for the heading ends 24 points early when there is a close button,
    // matching the square that button takes.
    ui::record_drawn_text(
        ui, heading->text, heading->size.x, false,
        ui::Rect{{title.min.x + 10.0f, title.min.y},
                 {record.fixed ? title.max.x : title.max.x - 24.0f, title.max.y}});
    if (!record.fixed) {
      const ui::Rect close{{title.max.x - 24.0f, title.min.y}, title.max};
      const ui::Response response =
          context.interact(close, ui.id().with("connections-close"), ui::Sense::click_only());
      ui.painter().galley({close.min.x + 7.0f, close.min.y + 4.0f},
                          ui::layout_text(context.fonts(), "×", ui::FontId{13.0f, "proportional"},
                                          theme.text_muted));
      context.record_named_widget("connections-close", response);
      // The rest of the window is still drawn in this frame; the open check at the top stops it
      // from the next one on.
      if (response.clicked) record.open = false;
    }
    const float body_height = std::max(frame.max.y - title.max.y, 0.0f);
    // A footer counts only when both of its functions are set, and its height is held within the
    // body. With a body of 600, a band of 80 and a spacing of 4, 516 go to the body's content.
    const float band = footer != nullptr && footer->band_height && footer->draw
                           ? std::clamp(footer->band_height(body_height), 0.0f, body_height)
                           : 0.0f;
    const float spacing = band > 0.0f ? ui.style()->spacing.item_spacing.y : 0.0f;
    connections_window_body_show(ui, window, state, inspector, edits,
                                 std::max(body_height - band - spacing, 0.0f), hooks);
    // A band above zero already implies a footer with a draw function, so neither is tested again.
    // It is drawn last to follow the body in the layout.
    if (band > 0.0f) footer->draw(ui, band, edits);
  });
}

}  // namespace veltrane::workbench
