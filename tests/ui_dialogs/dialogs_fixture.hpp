// Kit dialogs run headless under an installed kit theme and the kit's
// fonts, one frame at a time on a test clock, over a plain workspace panel.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::kit::testing {

// Holds the context across frames, so widget memory, open popups and running transitions carry
// over from one `frame` call to the next. A test that needs a fresh start makes a new harness.
struct DialogHarness {
  ui::Context context;
  KitTheme theme;
  double time = 1.0;
  ui::Vec2 screen{1280.0f, 820.0f};

  // Fonts go into the context once; the theme is only prepared here and installed in each run of a
  // frame.
  explicit DialogHarness(bool reduced_motion = false) {
    install_kit_fonts(context);
    theme = kit_dark_theme();
    theme.reduced_motion = reduced_motion;
  }

  ui::FrameOutput frame(std::vector<ui::InputEvent> events,
                        const std::function<void(ui::Context&)>& body, double step = 0.1,
                        input::Modifiers modifiers = {}) {
    // The clock moves before the frame runs, so with the default step the first frame is at 1.1.
    time += step;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0.0f, 0.0f}, screen};
    input.events = std::move(events);
    input.modifiers = modifiers;
    // The context may run this callback more than once per frame, so a body that counts or records
    // must allow for repeats. The theme comes first because what follows is drawn with it.
    return context.run_frame(std::move(input), [&](ui::Context& ctx) {
      install_kit_theme(ctx, theme);
      ui::central_panel(ctx, "workspace", [] {});
      body(ctx);
    });
  }
  ui::FrameOutput idle(const std::function<void(ui::Context&)>& body, double step = 0.1) {
    return frame({}, body, step);
  }
  void settle(const std::function<void(ui::Context&)>& body) {
    // Four frames at the default step span 0.3 seconds from first to last, longer than the 0.22
    // second entry of a modal.
    for (int i = 0; i < 4; ++i) idle(body);
  }

  // Every text painted in the last pass, on any layer.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [layer, list] : context.graphics().in_order()) {
      for (const ui::ClippedShape& shape : *list) {
        if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) {
          out.push_back(text->galley->text);
        }
      }
    }
    return out;
  }
  // Matches a whole painted text, not a part of one.
  bool painted(const std::string& text) const {
    for (const std::string& t : texts()) {
      if (t == text) return true;
    }
    return false;
  }
};

inline ui::InputEvent move_to(ui::Vec2 at) { return input::PointerMoved{at}; }
inline ui::InputEvent button_at(ui::Vec2 at, bool pressed) {
  return input::PointerButtonEvent{at, input::PointerButton::Primary, pressed, {}};
}
// These modifiers belong to the event alone; the frame's own modifier state is a separate argument
// of `frame`.
inline ui::InputEvent key_event(input::Key key, bool pressed, input::Modifiers modifiers = {}) {
  return input::KeyEvent{key, input::default_physical_key(key), pressed, false, modifiers};
}

}  // namespace veltrane::kit::testing
