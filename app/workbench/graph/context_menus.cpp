// The graph canvas's module and background context menus, and the hooks
// that hand this folder's drawing to the canvas.
#include "app/workbench/graph/context_menus.hpp"

#include <fmt/format.h>

#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/target_picker.hpp"
#include "app/workbench/graph/toolbar.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::workbench {
namespace {

// The result points into the patch's own node vector, so it holds only while that patch stays
// unchanged. Null means no node has this id, and the caller has to handle it.
const synth::NodeSpec* find_graph_node(const synth::Patch& patch, synth::NodeId node) {
  for (const synth::NodeSpec& spec : patch.nodes) {
    if (spec.id == node) return &spec;
  }
  return nullptr;
}

// Opens `popup` on a secondary click of `response` and shows it at the
// click point while open.
void graph_context_popup(ui::Ui& ui, const ui::Response& response, bool open_now, ui::Id popup,
                         const ui::UiBody& body) {
  ui::Context& context = ui.ctx();
  if (open_now) {
    ui::open_menu_popup(context, popup);
    // Without a pointer position in the response, the menu falls back to the top left corner of
    // the clicked area.
    const Vec2 at = response.pointer_position.value_or(response.rect.min);
    // The opening click lasts one frame, but the menu is drawn on every frame it stays open. The
    // click point is therefore kept in the context's memory under the popup's own id, where the
    // later frames read it back.
    context.memory().insert_temp(popup, at);
  }
  if (!ui::is_menu_popup_open(context, popup)) return;
  const Vec2 at = context.memory().get_temp<Vec2>(popup).value_or(response.rect.min);
  // The anchor is a copy of the response shrunk to a rectangle of zero size at the click point.
  // With the original rectangle the menu would be placed from the whole card or canvas instead of
  // from the pointer.
  ui::Response anchor = response;
  anchor.rect = Rect{at, at};
  ui::MenuPopupOptions options;
  // The click that opens the popup is still in this pass's input; unless it is ignored, it could
  // count as a click on the open menu's surroundings and close it at once.
  options.ignore_clicks_this_pass = open_now;
  ui::menu_popup_below(context, popup, anchor, options, body);
}

}  // namespace

// Works out the menu's content without drawing, from the node, the patch and the view mode alone.
// For a node with id 7 the title starts with "#7 ", and if 7 is also the patch's output, deletion
// stays disabled even on an editable canvas.
ModuleContextMenuEntries module_context_menu_entries(const kit::Catalogue& catalogue,
                                                     const synth::Patch& patch,
                                                     const synth::NodeSpec& node, bool view_only) {
  ModuleContextMenuEntries entries;
  entries.title = fmt::format("#{} {}", node.id, module_display_label(catalogue, node.kind));
  entries.has_targets = kind_has_eligible_target(node.kind);
  entries.delete_enabled = node.id != patch.output && !view_only;
  return entries;
}

// Runs on each frame the menu is open and looks the node up anew by id, so nothing from an earlier
// frame's patch is held. If the node is gone, no rows are drawn. The title is a disabled row that
// serves as a heading.
void module_context_menu_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                              GraphCanvasState& state, synth::NodeId node,
                              WorkbenchFrameEdits& edits) {
  const synth::Patch& patch = context.shown_patch();
  const synth::NodeSpec* spec = find_graph_node(patch, node);
  if (spec == nullptr) return;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const ModuleContextMenuEntries entries =
      module_context_menu_entries(catalogue, patch, *spec, context.view_only);
  kit::kit_menu_item_show(ui, false, kit::kit_menu_row_new(entries.title));
  if (entries.has_targets) {
    const ui::Response targets = kit::kit_menu_item_show(
        ui, true,
        kit::kit_menu_row_new(
            std::string(workbench::interface_text(catalogue.active, "graph.parameter_target"))));
    record_named_widget_owned(edits, fmt::format("graph-context-targets:{}", node), targets);
    if (targets.clicked) {
      const Vec2 at = targets.rect.min;
      // Choosing targets queues no edit: it leaves a request in the canvas state, which outlives
      // the menu that closes on the next line.
      state.picker_request = PickerRequest{true, node, at};
      ui::close_enclosing_menu(ui);
    }
  }
  const ui::Response remove =
      kit::kit_menu_item_show(ui, entries.delete_enabled, kit::kit_menu_row_new("Delete module"));
  record_named_widget_owned(edits, fmt::format("graph-context-delete:{}", node), remove);
  // The enabled flag is tested again beside the click, so the output module or a view-only canvas
  // never queues a removal, whatever the row's response reports. The edit is only queued here; the
  // patch being drawn keeps the node for the rest of this call.
  if (remove.clicked && entries.delete_enabled) {
    queue_labelled_workbench_edit(edits, "Remove graph module",
                                  sound::DesignEdit{sound::DesignEdit::RemoveNode{node}});
    ui::close_enclosing_menu(ui);
  }
}

void background_context_menu_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                                  GraphCanvasState& state, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const std::optional<Vec2> requested = state.context_menu_request.position;
  AddModulePaletteInputs inputs{context.session, context.shown_patch(), catalogue, edits, state,
                                requested};
  add_module_context_entry(ui, !context.view_only, inputs);
}

// The patch comes through a callable, not a reference, because the hooks can be kept over many
// frames while the shown patch changes. Only the target picker calls it, each time it is drawn;
// the other hooks receive what they need as arguments. Whatever the callable captures must live as
// long as the hooks.
GraphCanvasHooks graph_canvas_menu_hooks(std::function<const synth::Patch&()> shown_patch) {
  GraphCanvasHooks hooks;
  hooks.toolbar = canvas_toolbar_overlay;
  hooks.port_help = [](ui::Ui& ui, const ui::Response& response, const std::string& text) {
    port_help_show(ui, response, text);
  };
  hooks.parameter_target_picker = [shown_patch](ui::Ui& ui, GraphCanvasState& state,
                                                synth::NodeId node, Rect band, Rect clip,
                                                bool view_only, WorkbenchFrameEdits& edits) {
    parameter_target_picker_show(ui, shown_patch(), state, node, band, clip, view_only, edits);
  };
  hooks.parameter_target_choices = [](ui::Ui& ui, const synth::Patch& patch,
                                      GraphCanvasState& state, synth::NodeId node, Vec2 max_size,
                                      WorkbenchFrameEdits& edits) {
    return parameter_target_choices_show(ui, patch, state, node, max_size, edits);
  };
  hooks.module_context_menu = [](ui::Ui& ui, const ui::Response& response,
                                 const ConnectionsWindowContext& context, GraphCanvasState& state,
                                 synth::NodeId node, WorkbenchFrameEdits& edits) {
    // The node id is part of the popup id, so the menus of modules 3 and 5 have separate open
    // states and click points.
    graph_context_popup(
        ui, response, response.secondary_clicked, ui::popup_id("graph-module-context").with(node),
        [&](ui::Ui& menu) { module_context_menu_show(menu, context, state, node, edits); });
  };
  hooks.background_context_menu = [](ui::Ui& ui, const ui::Response& response,
                                     const ConnectionsWindowContext& context,
                                     GraphCanvasState& state, WorkbenchFrameEdits& edits) {
    // The canvas raises the request only for a click beside every module;
    // taking it here keeps a click on a module from replacing its own menu.
    const bool open_now = response.secondary_clicked && state.context_menu_request.open;
    // Taking the request clears its flag only. The position must stay, because the menu body reads
    // it again on each later frame to know where a new module belongs.
    if (open_now) state.context_menu_request.open = false;
    graph_context_popup(
        ui, response, open_now, ui::popup_id("graph-background-context"),
        [&](ui::Ui& menu) { background_context_menu_show(menu, context, state, edits); });
  };
  return hooks;
}

}  // namespace veltrane::workbench
