// Draws one view body in a headless context, as the shell does: the named
// widgets of each pass go to the context's list, and only the actions of a
// pass that is kept are collected.
#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app::view_test {

struct ViewRig {
  using Body = std::function<void(ui::Ui&, FrameOutput&)>;
  Body body;
  std::vector<AppAction> actions;
  ui::HeadlessUi headless;

  explicit ViewRig(Body view, ui::Vec2 screen = {900.0f, 800.0f})
      : body(std::move(view)),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { draw(c); })) {
    headless.screen = screen;
  }

  void draw(ui::Context& c) {
    FrameOutput output;
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless.screen;
    ui::area(c, "view-rig", options, [&](ui::Ui& ui) { body(ui, output); });
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    if (!c.will_discard()) {
      for (AppAction& action : output.actions) actions.push_back(std::move(action));
    }
  }

  void settle() { ui::acceptance_settle_frames(headless); }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  ui::Rect rect(std::string_view name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    if (!found) throw std::runtime_error(found.error());
    return found->rect;
  }
  void click(std::string_view name) {
    auto clicked = ui::acceptance_click_widget_center(headless, name);
    if (!clicked) throw std::runtime_error(clicked.error());
  }
};

}  // namespace veltrane::app::view_test
