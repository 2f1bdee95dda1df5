// Frames on a fixed clock and input helpers for the shell's tests.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app::shell_test {

// Builds key, pointer and modifier events with plain defaults and runs a `ui::Context` on a clock
// that moves by a set step, so frame times do not depend on the machine. `frame` passes its own
// `modifiers` on with the frame, apart from those stored in the events.
inline input::KeyEvent key(ui::Key key, bool pressed, ui::Modifiers modifiers = {},
                           bool repeat = false) {
  return input::KeyEvent{key, input::default_physical_key(key), pressed, repeat, modifiers};
}

inline ui::Modifiers command(bool shift = false, bool alt = false) {
  ui::Modifiers m;
  m.ctrl = true;
  m.command = true;
  m.shift = shift;
  m.alt = alt;
  return m;
}

inline ui::Modifiers shift_only() {
  ui::Modifiers m;
  m.shift = true;
  return m;
}

inline input::PointerButtonEvent pointer_button(
    ui::Vec2 at, bool pressed, ui::PointerButton button = ui::PointerButton::Primary) {
  return input::PointerButtonEvent{at, button, pressed, {}};
}

struct FrameRunner {
  ui::Context context;
  double time = 0.0;
  ui::FrameOutput frame(std::vector<ui::InputEvent> events, const ui::Context::Body& body,
                        ui::Modifiers modifiers = {}, ui::ViewportInfo viewport = {}) {
    // The clock steps before the frame runs, so the first frame is at 0.1, not zero, and no two
    // frames share a time.
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    input.events = std::move(events);
    input.modifiers = modifiers;
    input.viewport = viewport;
    return context.run_frame(std::move(input), body);
  }
};

}  // namespace veltrane::app::shell_test
