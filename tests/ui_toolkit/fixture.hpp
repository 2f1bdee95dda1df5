// Small frame bodies and input helpers shared by the toolkit's tests.
#pragma once

#include <string>
#include <vector>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::ui::testing {

inline input::PointerButtonEvent button_event(Vec2 at, bool pressed,
                                              PointerButton button = PointerButton::Primary) {
  return input::PointerButtonEvent{at, button, pressed, {}};
}

inline input::KeyEvent key_event(Key key, bool pressed, Modifiers modifiers = {}) {
  return input::KeyEvent{key, input::default_physical_key(key), pressed, false, modifiers};
}

inline Modifiers ctrl(bool shift = false, bool alt = false) {
  Modifiers m;
  m.ctrl = true;
  m.command = true;
  m.shift = shift;
  m.alt = alt;
  return m;
}

// Runs frames on a fixed clock for tests that are not about the driver.
struct Runner {
  Context context;
  double time = 0.0;
  FrameOutput frame(std::vector<InputEvent> events, const Context::Body& body, double step = 0.1,
                    Modifiers modifiers = {}) {
    time += step;
    FrameInput input;
    input.time = time;
    input.events = std::move(events);
    input.modifiers = modifiers;
    return context.run_frame(std::move(input), body);
  }
};

}  // namespace veltrane::ui::testing
