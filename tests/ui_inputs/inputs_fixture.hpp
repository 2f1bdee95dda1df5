// The input controls run headless under an installed kit theme and the kit's
// fonts, one frame at a time on a test clock; the shapes of the last pass
// are readable afterwards.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::kit::inputs_testing {

// Runs a widget body through complete frames of a headless toolkit context. A test sets the public
// fields, passes input events and a body to frame(), then reads what was painted through shapes(),
// texts() or has_tooltip(). The clock, theme and area live in the harness, so a change to one of
// them takes effect with the next frame. The free functions at the end build the events that go
// into those frames.
struct InputsHarness {
  ui::Context context;
  KitTheme theme;
  double time = 1.0;
  ui::Rect area{{100.0f, 100.0f}, {700.0f, 700.0f}};
  bool disabled = false;
  bool window_focused = true;
  ui::Rect screen{{0.0f, 0.0f}, {1280.0f, 820.0f}};

  explicit InputsHarness(bool dark = true, bool reduced_motion = false) {
    install_kit_fonts(context);
    theme = dark ? kit_dark_theme() : kit_light_theme();
    theme.reduced_motion = reduced_motion;
  }

  ui::FrameOutput frame(std::vector<ui::InputEvent> events,
                        const std::function<void(ui::Ui&)>& body, double step = 0.1) {
    // The clock moves before the pass, so the first frame with the default step runs at 1.1, not
    // at 1.0.
    time += step;
    ui::FrameInput input;
    input.time = time;
    input.events = std::move(events);
    input.screen_rect = screen;
    input.viewport.focused = window_focused;
    return context.run_frame(std::move(input), [&](ui::Context& ctx) {
      install_kit_theme(ctx, theme);
      ui::central_panel(ctx, "inputs", [&] {
        // Called even when the flag is false, so that end_disabled() below has its partner in
        // every frame.
        ctx.begin_disabled(disabled);
        ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("inputs-root"), area);
        body(ui);
        ctx.end_disabled();
      });
    });
  }
  ui::FrameOutput idle(const std::function<void(ui::Ui&)>& body, double step = 0.1) {
    return frame({}, body, step);
  }

  // Popups and tooltips are painted on other layers and do not appear here.
  const std::vector<ui::ClippedShape>& shapes() {
    return context.graphics().list(ui::LayerId::background());
  }
  template <class T>
  std::vector<T> shapes_of() {
    std::vector<T> out;
    for (const ui::ClippedShape& s : shapes()) {
      if (const T* shape = std::get_if<T>(&s.shape)) out.push_back(*shape);
    }
    return out;
  }
  // The texts painted on the background layer, in paint order.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const ui::TextShape& t : shapes_of<ui::TextShape>()) {
      if (t.galley) out.push_back(t.galley->text);
    }
    return out;
  }
  bool has_tooltip() {
    for (const auto& [layer, list] : context.graphics().in_order()) {
      // A tooltip layer may be listed with nothing painted on it, so the order alone does not
      // count.
      if (layer.order == ui::Order::Tooltip && !list->empty()) return true;
    }
    return false;
  }
};

inline ui::InputEvent move_to(ui::Vec2 at) { return input::PointerMoved{at}; }
inline ui::InputEvent press_at(ui::Vec2 at, bool pressed) {
  return input::PointerButtonEvent{at, input::PointerButton::Primary, pressed, {}};
}
inline ui::InputEvent key(input::Key k, bool pressed) {
  return input::KeyEvent{k, input::default_physical_key(k), pressed, false, {}};
}
// Both events land in one frame, so the key is already up again when that frame ends.
inline std::vector<ui::InputEvent> tap(input::Key k) { return {key(k, true), key(k, false)}; }

}  // namespace veltrane::kit::inputs_testing
