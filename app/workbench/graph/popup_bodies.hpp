// The body of the graph canvas's parameter-target picker, laid out inside
// its popup's captured size, and the raise every popup of the canvas takes
// when pressed. UI thread only.
#pragma once

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// Brings the layer of `ui` to the top when its popup frame was clicked or
// the pointer button is held down on it, before anything is drawn.
void raise_popup_when_pressed(ui::Ui& ui, const ui::Response& frame);

// The picker's content inside a popup of `popup_size`: 18 points less each
// way.
struct TargetPickerLayout {
  float inner_width = 0.0f;  // both the minimum and the maximum width
  float max_height = 0.0f;
  friend bool operator==(const TargetPickerLayout&, const TargetPickerLayout&) = default;
};
TargetPickerLayout parameter_target_picker_layout(Vec2 popup_size);

// Lays the picker out in its popup's size, clipped to the popup's rect;
// true once a row was picked.
bool parameter_target_picker_body(ui::Ui& ui, Vec2 popup_size, Rect popup_rect,
                                  const synth::Patch& patch, GraphCanvasState& state,
                                  synth::NodeId node, WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
