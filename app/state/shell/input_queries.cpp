/*
 * Answers questions about the current pass's input from two sources: the state that holds now
 * (buttons down, modifiers, viewport flags) and the list of events that arrived. Private helpers
 * scan the events for a match and the public queries build on them. Several queries need both
 * sources, because held state alone cannot tell a fresh press or release from a button that has
 * been down or up for a while. Only the scroll and nudge functions at the end consume input; the
 * others take a const context.
 */
#include "app/state/shell/input_queries.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

namespace veltrane::app {
namespace {

using input::FocusEvent;
using input::KeyEvent;
using input::PointerButtonEvent;
using input::PointerGone;
using input::PointerMoved;
using ui::PointerButton;

template <class Predicate>
bool any_event(const ui::Context& context, Predicate&& predicate) {
  // Both iterators below must come from the same list, so the result is kept in a local first.
  std::vector<ui::InputEvent> events = context.events();
  return std::any_of(events.begin(), events.end(), predicate);
}

bool button_event(const ui::Context& context, PointerButton button, bool pressed) {
  return any_event(context, [&](const ui::InputEvent& event) {
    const auto* b = std::get_if<PointerButtonEvent>(&event);
    return b != nullptr && b->button == button && b->pressed == pressed;
  });
}

// Modifiers are not compared, so Escape with Shift held counts as Escape.
bool key_press_event(const ui::Context& context, ui::Key key) {
  return any_event(context, [&](const ui::InputEvent& event) {
    const auto* k = std::get_if<KeyEvent>(&event);
    return k != nullptr && k->pressed && k->key == key;
  });
}

}  // namespace

bool pointer_moved_this_frame(const ui::Context& context) {
  ui::Vec2 delta = context.pointer_delta();
  return delta.x != 0.0f || delta.y != 0.0f;
}

PianoKeyboardInput piano_keyboard_input(const ui::Context& context) {
  PianoKeyboardInput result;
  result.primary_held = context.pointer_down(PointerButton::Primary);
  result.primary_pressed = button_event(context, PointerButton::Primary, true);
  result.window_focused = context.viewport().focused;
  result.pointer_gone = any_event(context, [](const ui::InputEvent& event) {
    return std::holds_alternative<PointerGone>(event);
  });
  result.escape_pressed = key_press_event(context, input::keys::kEscape);
  return result;
}

// The order of the checks decides the outcome. Lost focus or Escape cancels even if the button is
// still down or is released in the same frame. After that a held button keeps the drag alive and a
// release seen in this frame is a drop. What remains is a button that is up without a release
// event here, and true then ends a drag that would otherwise wait for a release it never sees.
bool drag_should_cancel(const ui::Context& context) {
  if (!context.viewport().focused) return true;
  // Focus lost and regained within one frame can leave the viewport flag true; the event still
  // shows the loss.
  bool focus_lost = any_event(context, [](const ui::InputEvent& event) {
    const auto* focus = std::get_if<FocusEvent>(&event);
    return focus != nullptr && !focus->focused;
  });
  if (focus_lost) return true;
  if (key_press_event(context, input::keys::kEscape)) return true;
  if (context.pointer_down(PointerButton::Primary)) return false;
  // A release in this frame completes the drop.
  if (button_event(context, PointerButton::Primary, false)) return false;
  return true;
}

bool edit_gesture_cancelled(const ui::Context& context) {
  if (!context.viewport().focused) return true;
  const bool focus_lost = any_event(context, [](const ui::InputEvent& event) {
    const auto* focus = std::get_if<FocusEvent>(&event);
    return focus != nullptr && !focus->focused;
  });
  return focus_lost || key_press_event(context, input::keys::kEscape) ||
         button_event(context, PointerButton::Secondary, true);
}

bool pointer_active(const ui::Context& context) {
  // A click that goes down and up within one frame leaves no button held, so the events are
  // checked as well as the held state. The frame of a release counts as active for the same
  // reason.
  bool button_event_seen = any_event(context, [](const ui::InputEvent& event) {
    return std::holds_alternative<PointerButtonEvent>(event);
  });
  if (button_event_seen) return true;
  // The cast relies on the button values running from 0 to `kPointerButtonCount` - 1 without gaps.
  for (int b = 0; b < input::kPointerButtonCount; ++b) {
    if (context.pointer_down(static_cast<PointerButton>(b))) return true;
  }
  return false;
}

bool primary_button_up(const ui::Context& context) {
  return !context.pointer_down(PointerButton::Primary);
}

bool secondary_button_up(const ui::Context& context) {
  return !context.pointer_down(PointerButton::Secondary);
}

bool secondary_pressed_this_frame(const ui::Context& context) {
  return button_event(context, PointerButton::Secondary, true);
}

bool only_pointer_motion_this_frame(const ui::Context& context) {
  std::vector<ui::InputEvent> events = context.events();
  // One event of another kind, such as a key press or a wheel step, makes the answer false.
  return std::all_of(events.begin(), events.end(), [](const ui::InputEvent& event) {
    return std::holds_alternative<PointerMoved>(event) ||
           std::holds_alternative<PointerGone>(event);
  });
}

bool viewport_is_maximized(const ui::Context& context) { return context.viewport().maximized; }
bool viewport_is_focused(const ui::Context& context) { return context.viewport().focused; }
bool viewport_close_requested(const ui::Context& context) {
  return context.viewport().close_requested;
}

std::vector<ui::InputEvent> frame_input_events(const ui::Context& context) {
  return context.events();
}

GraphCanvasInput graph_canvas_input(const ui::Context& context, CanvasZoomRule zoom_factor) {
  GraphCanvasInput result;
  for (const ui::InputEvent& event : context.events()) {
    if (const auto* scroll = std::get_if<input::ScrollEvent>(&event)) {
      // A frame can carry several wheel events, and they add up: y deltas of 3 and -1 give 2.
      result.scroll_delta.x += scroll->delta.x;
      result.scroll_delta.y += scroll->delta.y;
    }
  }
  // A null rule is allowed and reads as factor 1.
  result.zoom_factor = zoom_factor != nullptr ? zoom_factor(context) : 1.0f;
  // The frame in which the middle button goes down is a click, not yet a drag.
  result.middle_drag = context.pointer_down(PointerButton::Middle) &&
                       !button_event(context, PointerButton::Middle, true);
  result.pointer_delta = context.pointer_delta();
  return result;
}

void consume_viewport_scroll(ui::Context& context) { context.consume_scroll(); }

NudgeStep keyboard_nudge_step(ui::Context& context) {
  ui::Modifiers held = context.modifiers();
  // Shift is left out of this test because it selects the finer arrow step instead of blocking the
  // keys.
  if (held.alt || held.ctrl || held.command || held.mac_cmd) return {};
  double base = held.shift ? 0.002 : 0.01;
  // Shift changes only the arrow steps: Shift with Down gives -0.002, while Page Down gives -0.05
  // either way. The Home and End steps are ten times the whole travel, so whoever applies a step
  // has to keep the result in range.
  const std::array<std::pair<ui::Key, double>, 8> table{{
      {input::keys::kUp, base},
      {input::keys::kRight, base},
      {input::keys::kDown, -base},
      {input::keys::kLeft, -base},
      {input::keys::kPageUp, 0.05},
      {input::keys::kPageDown, -0.05},
      {input::keys::kHome, -10.0},
      {input::keys::kEnd, 10.0},
  }};
  ui::Modifiers pattern;
  // The pattern repeats the held Shift so that a shifted press is asked for as such.
  pattern.shift = held.shift;
  for (const auto& [key, step] : table) {
    // Table order settles ties: with Up and Right pressed in one frame, only Up is consumed and
    // Right stays in the input.
    if (context.consume_key(pattern, key)) return {true, step};
  }
  return {};
}

}  // namespace veltrane::app
