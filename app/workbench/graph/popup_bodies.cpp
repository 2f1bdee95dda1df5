/*
 * Sizes and clips the parameter target picker inside its popup, then hands over to the shared
 * choice list and returns its result. A separate helper brings a pressed popup's layer to the
 * front.
 */
#include "app/workbench/graph/popup_bodies.hpp"

#include "app/workbench/graph/target_picker.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kPickerPopupInset = 18.0f;

}  // namespace

void raise_popup_when_pressed(ui::Ui& ui, const ui::Response& frame) {
  // Checking the held button too raises the popup during the press, before any release.
  if (frame.clicked || frame.is_pointer_button_down_on) {
    ui.ctx().graphics().raise_to_top(ui.layer());
  }
}

TargetPickerLayout parameter_target_picker_layout(Vec2 popup_size) {
  // A 300 × 200 popup leaves 282 × 182.
  return {popup_size.x - kPickerPopupInset, popup_size.y - kPickerPopupInset};
}

bool parameter_target_picker_body(ui::Ui& ui, Vec2 popup_size, Rect popup_rect,
                                  const synth::Patch& patch, GraphCanvasState& state,
                                  synth::NodeId node, WorkbenchFrameEdits& edits) {
  const TargetPickerLayout layout = parameter_target_picker_layout(popup_size);
  ui.set_min_width(layout.inner_width);
  // Intersecting can only narrow the current clip, never widen it.
  ui.set_clip_rect(ui.clip_rect().intersect(popup_rect));
  return parameter_target_choices_show(ui, patch, state, node,
                                       {layout.inner_width, layout.max_height}, edits);
}

}  // namespace veltrane::workbench
