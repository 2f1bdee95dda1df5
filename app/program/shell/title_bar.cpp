/*
 * Paints the title bar and the status strip by hand on one middle layer, over empty panels that
 * reserve their space. Clicks and hovering are found through context.interact on the same
 * rectangles that are painted. app_title_bar_show leaves the drag and control areas in the
 * context's temporary memory, and the two query functions at the end read them back, so they
 * answer for the bar last drawn.
 */
#include "app/program/shell/title_bar.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "app/state/shell/input_queries.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

const ui::Id& bar_id() {
  // Made once, on first use. The layer, the buttons and the remembered areas all derive their ids
  // from it, so writers and readers meet on the same keys.
  static const ui::Id id = ui::Id::make("ostrim-window-titlebar");
  return id;
}

ui::Painter chrome_painter(ui::Context& context) {
  return ui::Painter(context.graphics(), ui::LayerId{ui::Order::Middle, bar_id()},
                     context.screen_rect());
}

ui::Color32 text_colour(const ui::Context& context) {
  return context.style()->visuals.text_color();
}

// Paints `text` with its left edge at `x`, centred vertically in `band`.
ui::Rect paint_text(ui::Context& context, std::string_view text, float x, ui::Rect band) {
  const ui::Style& style = *context.style();
  auto galley =
      ui::layout_text(context.fonts(), text, style.text_styles.body, text_colour(context));
  // Half of the spare height goes above the text: 20-point text in the 44-point bar starts 12
  // points below the top.
  ui::Vec2 pos{x, band.min.y + (band.height() - galley->size.y) * 0.5f};
  chrome_painter(context).galley(pos, galley);
  return ui::Rect{pos, {pos.x + galley->size.x, pos.y + galley->size.y}};
}

enum class Control { Minimize, Maximize, Close };

void paint_control_glyph(ui::Painter& painter, Control control, ui::Rect cell, ui::Color32 colour,
                         bool maximized) {
  const ui::Vec2 c{(cell.min.x + cell.max.x) * 0.5f, (cell.min.y + cell.max.y) * 0.5f};
  // Half the side of a glyph, so each one spans 10 points around the centre of its cell.
  const float h = 5.0f;
  const ui::Stroke stroke{1.0f, colour};
  switch (control) {
    case Control::Minimize:
      painter.line_segment({c.x - h, c.y}, {c.x + h, c.y}, stroke);
      break;
    case Control::Maximize:
      // Rounded corners tell a maximized window, where the button restores, from a normal one with
      // square corners.
      painter.rect_stroke(ui::Rect{{c.x - h, c.y - h}, {c.x + h, c.y + h}},
                          ui::CornerRadius::same(maximized ? 2.0f : 0.0f), stroke);
      break;
    case Control::Close:
      painter.line_segment({c.x - h, c.y - h}, {c.x + h, c.y + h}, stroke);
      painter.line_segment({c.x - h, c.y + h}, {c.x + h, c.y - h}, stroke);
      break;
  }
}

}  // namespace

bool app_title_bar_show(ui::Context& context, ui::Response* brand, bool window_controls) {
  // The panel only reserves the height; the bar itself is painted below from the screen rectangle.
  ui::top_panel(context, "ostrim-window-titlebar", kTitleBarHeight, [] {});
  ui::Rect bar = context.screen_rect();
  bar.max.y = bar.min.y + kTitleBarHeight;
  ui::Painter painter = chrome_painter(context);
  painter.rect_filled(bar, ui::CornerRadius{}, context.style()->visuals.panel_fill);
  // The half-point inset keeps the one-point line inside the bar: with the top at 0 it covers 43
  // to 44.
  painter.line_segment(
      {bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f},
      ui::Stroke{1.0f, context.style()->visuals.widgets.noninteractive.bg_stroke.color});

  ui::Rect brand_rect = paint_text(context, "Veltrane", bar.min.x + 14.0f, bar);
  ui::Response brand_response =
      context.interact(brand_rect, bar_id().with("brand"), ui::Sense::hover());
  if (brand != nullptr) *brand = brand_response;

  bool close = false;
  // Starts with no width at the right edge, so without window controls the drag area reaches that
  // edge and the remembered controls area is empty.
  ui::Rect controls = bar;
  controls.min.x = bar.max.x;
  if (window_controls) {
    const bool maximized = viewport_is_maximized(context);
    const std::array<Control, 3> order{Control::Minimize, Control::Maximize, Control::Close};
    const float cell_width = 46.0f;
    // Three cells of 46 points take 138: in a bar that ends at 1440 they start at 1302, 1348 and
    // 1394.
    controls.min.x = bar.max.x - cell_width * static_cast<float>(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      ui::Rect cell{{controls.min.x + cell_width * static_cast<float>(i), bar.min.y},
                    {controls.min.x + cell_width * static_cast<float>(i + 1), bar.max.y}};
      ui::Response response = context.interact(cell, bar_id().with(static_cast<std::uint64_t>(i)),
                                               ui::Sense::click_only());
      if (response.hovered) {
        painter.rect_filled(cell, ui::CornerRadius{},
                            order[i] == Control::Close
                                ? ui::Color32::opaque(196, 43, 28)
                                : context.style()->visuals.widgets.hovered.bg_fill);
      }
      // Painted after the hover fill, which would otherwise cover the glyph.
      paint_control_glyph(painter, order[i], cell, text_colour(context), maximized);
      if (!response.clicked) continue;
      switch (order[i]) {
        case Control::Minimize:
          context.send_viewport_command(ui::ViewportCommand::Minimize);
          break;
        case Control::Maximize:
          // Uses the value read before the loop, so the command agrees with the glyph drawn in
          // this frame.
          context.send_viewport_command(maximized ? ui::ViewportCommand::Restore
                                                  : ui::ViewportCommand::Maximize);
          break;
        case Control::Close:
          // Close is not sent to the window but returned, which leaves the caller free to ask
          // about it first.
          close = true;
          break;
      }
    }
  }
  // The rest of the bar moves the window.
  ui::Rect drag{{brand_rect.max.x + 8.0f, bar.min.y}, {controls.min.x, bar.max.y}};
  // The drag area ends where the controls begin, so the two do not overlap. Both entries are
  // overwritten at each call.
  context.memory().insert_temp(bar_id().with("drag"), drag);
  context.memory().insert_temp(bar_id().with("controls"), controls);
  return close;
}

void kit_window_controls_show(ui::Context& context) {
  // Drawn with the bar (their area is remembered there); nothing is left to
  // paint until the kit's own controls replace this form.
  (void)context;
}

ui::Response kit_status_bar_show(ui::Context& context, ui::Id id, std::string_view main_text,
                                 std::string_view secondary_text) {
  ui::bottom_panel(context, "veltrane-statusbar", kStatusBarHeight, [] {});
  ui::Rect screen = context.screen_rect();
  // Measured up from the bottom edge: on a screen 900 points high the strip runs from 871 to 900.
  ui::Rect strip{{screen.min.x, screen.max.y - kStatusBarHeight}, screen.max};
  ui::Painter painter = chrome_painter(context);
  painter.rect_filled(strip, ui::CornerRadius{}, context.style()->visuals.panel_fill);
  painter.line_segment(
      {strip.min.x, strip.min.y + 0.5f}, {strip.max.x, strip.min.y + 0.5f},
      ui::Stroke{1.0f, context.style()->visuals.widgets.noninteractive.bg_stroke.color});
  paint_text(context, main_text, strip.min.x + 12.0f, strip);
  if (!secondary_text.empty()) {
    const ui::Style& style = *context.style();
    // This layout only serves to learn the width, so that the text can end 12 points before the
    // edge. Text 100 points wide in a strip ending at 1440 starts at 1328.
    auto galley = ui::layout_text(context.fonts(), secondary_text, style.text_styles.body,
                                  text_colour(context));
    paint_text(context, secondary_text, strip.max.x - 12.0f - galley->size.x, strip);
  }
  // The whole strip answers to hovering, not just its texts.
  return context.interact(strip, id, ui::Sense::hover());
}

// Empty until a bar has been drawn in this context.
std::optional<ui::Rect> title_bar_drag_rect(const ui::Context& context) {
  return context.memory().get_temp<ui::Rect>(bar_id().with("drag"));
}

std::optional<ui::Rect> window_controls_rect(const ui::Context& context) {
  return context.memory().get_temp<ui::Rect>(bar_id().with("controls"));
}

}  // namespace veltrane::app
