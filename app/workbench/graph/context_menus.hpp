// The graph canvas's context menus: a module's (its title, the parameter
// target picker, delete) and the background's (add a module where the menu
// was opened). UI thread only.
#pragma once

#include <functional>
#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

struct ModuleContextMenuEntries {
  std::string title;  // "#{id} {module label}"
  bool has_targets = false;
  bool delete_enabled = false;
};
ModuleContextMenuEntries module_context_menu_entries(const kit::Catalogue& catalogue,
                                                     const synth::Patch& patch,
                                                     const synth::NodeSpec& node, bool view_only);

// The body of a module's context menu.
void module_context_menu_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                              GraphCanvasState& state, synth::NodeId node,
                              WorkbenchFrameEdits& edits);
// The body of the background's context menu.
void background_context_menu_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                                  GraphCanvasState& state, WorkbenchFrameEdits& edits);

// The toolbar, menus, port help and picker of this folder, ready for the
// canvas.
// canvas; `shown_patch` gives the patch the canvas shows this frame.
GraphCanvasHooks graph_canvas_menu_hooks(std::function<const synth::Patch&()> shown_patch);

}  // namespace veltrane::workbench
