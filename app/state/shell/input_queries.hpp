// Small questions the shell, the kit's menus and the workbench widgets ask
// about the current frame's input, and the keyboard step of the panel
// controls that can be nudged. Each reads (or edits) the context's input of
// the current pass; only the queries said to consume something remove events.
#pragma once

#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

bool pointer_moved_this_frame(const ui::Context& context);

struct PianoKeyboardInput {
  bool primary_held = false;
  bool primary_pressed = false;
  bool window_focused = false;
  bool pointer_gone = false;
  bool escape_pressed = false;  // not consumed
};
PianoKeyboardInput piano_keyboard_input(const ui::Context& context);

// Whether a drag in progress ends without a drop.
bool drag_should_cancel(const ui::Context& context);
// Whether an editor's gesture in progress is abandoned this frame: the
// window has no keyboard focus or lost it, Escape was pressed or the
// secondary button went down. Unlike a drag's drop, a release counts for
// nothing here.
bool edit_gesture_cancelled(const ui::Context& context);
bool pointer_active(const ui::Context& context);
bool primary_button_up(const ui::Context& context);
bool secondary_button_up(const ui::Context& context);
bool secondary_pressed_this_frame(const ui::Context& context);
// True for a frame without events.
bool only_pointer_motion_this_frame(const ui::Context& context);
bool viewport_is_maximized(const ui::Context& context);
bool viewport_is_focused(const ui::Context& context);
bool viewport_close_requested(const ui::Context& context);
std::vector<ui::InputEvent> frame_input_events(const ui::Context& context);

struct GraphCanvasInput {
  ui::Vec2 scroll_delta;
  float zoom_factor = 1.0f;
  bool middle_drag = false;
  ui::Vec2 pointer_delta;
};
// `zoom_factor` is the canvas's own zoom rule (1 when the frame does not zoom).
using CanvasZoomRule = float (*)(const ui::Context& context);
GraphCanvasInput graph_canvas_input(const ui::Context& context, CanvasZoomRule zoom_factor);

// No scroll area drawn later in the pass scrolls by this frame's wheel.
void consume_viewport_scroll(ui::Context& context);

struct NudgeStep {
  bool handled = false;
  double step = 0.0;  // in units of the control's normalised travel
};
// Consumes the first arrow, page or Home/End press it reacts to; with Alt,
// Ctrl or Command held it leaves every key alone.
NudgeStep keyboard_nudge_step(ui::Context& context);

}  // namespace veltrane::app
