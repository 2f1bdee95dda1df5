/*
 * Shows floating windows with a title strip, a close button and a body for the caller's content.
 * Both public forms go through one function that fits the window into the space between title bar
 * and status bar, places it, paints it and clears the caller's open flag on a close click. The
 * sized form adds a corner grip around the same content and keeps the chosen size in the context's
 * memory, under a key made from the window's name. That name also identifies the area, so windows
 * shown together need different names.
 */
#include "app/views/common/view_window.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/placement.hpp"

namespace veltrane::app {
namespace {

constexpr float kTitleStrip = 36.0f;
constexpr float kPadding = 12.0f;

}  // namespace

ui::Rect view_window_fit(ui::Rect window, ui::Rect viewport) {
  return ui::rect_fit_within(window, viewport);
}

namespace {

// A closed window returns a default response without running the content. The size is a copy, so
// fitting it to the screen leaves the caller's value alone.
ui::Response view_window_at_show(ui::Context& context, std::string_view name,
                                 std::string_view title, ui::Vec2 size,
                                 std::optional<ui::Vec2> position, bool& open,
                                 const std::function<void(ui::Ui&)>& content) {
  if (!open) return {};
  const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  // The main window below its title bar and above its status line.
  ui::Rect screen = context.screen_rect();
  // Both limits are clamped so that a main window shorter than its two bars gives an empty
  // rectangle, not an inverted one.
  screen.min.y = std::min(screen.min.y + kit::kTitleBarHeight, screen.max.y);
  screen.max.y = std::max(screen.max.y - kit::kStatusBarHeight, screen.min.y);
  // It opens where it was given a place, else centred; a main window made
  // smaller than the place it was left in moves it back in (and shrinks it
  // where it is larger than the window).
  const ui::Rect first = view_window_fit(
      ui::Rect::from_min_size(position.value_or(ui::Vec2{screen.center().x - size.x / 2.0f,
                                                         screen.center().y - size.y / 2.0f}),
                              size),
      screen);
  // From here on the fitted size counts, for the area, the painted frame and the body alike.
  size = {first.width(), first.height()};
  options.default_pos = first.min;
  // The area's last rectangle holds where the user left the window. A position is forced only when
  // fitting would move it; otherwise the area keeps its own.
  if (const std::optional<ui::Rect> last = ui::area_rect(context, name)) {
    const ui::Rect placed = view_window_fit(ui::Rect::from_min_size(last->min, size), screen);
    if (placed.min.x != last->min.x || placed.min.y != last->min.y) options.fixed_pos = placed.min;
  }
  options.fixed_size = size;
  options.movable = true;
  ui::Response response;
  bool close = false;
  ui::area(context, name, options, [&](ui::Ui& window) {
    const ui::Rect rect = ui::Rect::from_min_size(window.max_rect().min, size);
    ui::Painter painter = window.painter();
    painter.rect(rect, ui::CornerRadius::same(10.0f), theme.surface_raised,
                 ui::Stroke{1.0f, theme.border});
    const ui::Rect heading = kit::kit_paint_centered_text(
        painter, {rect.min.x + kPadding, rect.min.y + kTitleStrip / 2.0f},
        {kit::KitAlign::Min, kit::KitAlign::Center}, title, ui::FontId{14.0f, "proportional"},
        theme.text);
    // A square of 28, 8 from the right edge and 4 from the top, which centres it in the strip: 4 +
    // 28 + 4 = 36.
    const ui::Rect close_rect{{rect.max.x - 8.0f - 28.0f, rect.min.y + 4.0f},
                              {rect.max.x - 8.0f, rect.min.y + 32.0f}};
    ui::record_drawn_text(window, title, heading.width(), false,
                          ui::Rect{{rect.min.x + kPadding, rect.min.y},
                                   {close_rect.min.x, rect.min.y + kTitleStrip}});
    window.scope(ui::Id::make("view-window-close"), close_rect, [&](ui::Ui& inner) {
      kit::KitIconButton button;
      button.icon = kit::KitIcon::Close;
      button.tooltip =
          std::string(workbench::interface_text(kit::Language::English, "window.close"));
      close = kit::kit_icon_button_show(inner, button).clicked;
    });
    // The title strip replaces the top padding: a window of 400 by 300 leaves a body of 376 by
    // 252.
    const ui::Rect body{{rect.min.x + kPadding, rect.min.y + kTitleStrip},
                        {rect.max.x - kPadding, rect.max.y - kPadding}};
    window.scope(ui::Id::make("view-window-body"), body, content);
    // Claims the whole window, however little the content used.
    window.allocate(size);
    response = context.interact(rect, ui::Id::make(name), ui::Sense::hover());
  });
  // The flag is cleared only after the area has finished, so the frame with the click still draws
  // the complete window.
  if (close) {
    open = false;
    // Drawn once more without the window, though no input follows.
    context.request_repaint();
  }
  return response;
}

}  // namespace

ui::Response view_window_show(ui::Context& context, std::string_view name, std::string_view title,
                              ui::Vec2 size, bool& open,
                              const std::function<void(ui::Ui&)>& content) {
  return view_window_at_show(context, name, title, size, std::nullopt, open, content);
}

ui::Response view_window_show_sized(ui::Context& context, std::string_view name,
                                    std::string_view title, const ViewWindowSizes& sizes,
                                    bool& open, const std::function<void(ui::Ui&)>& content) {
  const ui::Id key = ui::Id::make(name).with("window-size");
  // std::clamp requires its lower bound not to exceed the upper one, so a maximum below the
  // minimum is raised to it: 300 and 200 give 300.
  const auto clamp = [&](ui::Vec2 size) {
    const float width =
        std::clamp(size.x, sizes.minimum.x, std::max(sizes.maximum.x, sizes.minimum.x));
    const float height =
        std::clamp(size.y, sizes.minimum.y, std::max(sizes.maximum.y, sizes.minimum.y));
    return ui::Vec2{width, height};
  };
  // Until a size has been stored the preferred one applies. The stored size is clamped again
  // because the caller may pass other limits later.
  ui::Vec2 size = clamp(context.memory().get_temp<ui::Vec2>(key).value_or(sizes.preferred));
  // Collects the size for the next frame; the current window is already laid out when the grip
  // reports a drag.
  ui::Vec2 dragged = size;
  const ui::Response response =
      view_window_at_show(context, name, title, size, sizes.position, open, [&](ui::Ui& body) {
        content(body);
        // The grip sits in the corner the body leaves free of padding.
        const ui::Rect max = body.max_rect();
        // Reaches 4 into the body and across the padding of 12 to the window's corner, 16 by 16 in
        // all.
        const ui::Rect grip{{max.max.x - 4.0f, max.max.y - 4.0f},
                            {max.max.x + kPadding, max.max.y + kPadding}};
        const ui::Response handle = body.ctx().interact(
            grip, ui::Id::make(name).with("resize-grip"), ui::Sense::drag_only());
        if (handle.hovered || handle.dragged) body.ctx().set_cursor(ui::CursorIcon::ResizeNwSe);
        // Adds the movement to the requested size, not to the one fitted to the screen: 500 by 400
        // moved by (10, -5) becomes 510 by 395, if the limits allow it.
        if (handle.dragged)
          dragged = clamp({size.x + handle.drag_delta.x, size.y + handle.drag_delta.y});
        if (!body.is_sizing_pass()) {
          ui::Painter painter = body.painter();
          const kit::KitTheme theme = kit::kit_theme_for_ui(body);
          // Two parallel diagonals across the corner, the second twice as long as the first.
          for (float d : {4.0f, 8.0f}) {
            painter.line_segment({grip.max.x - 3.0f - d, grip.max.y - 3.0f},
                                 {grip.max.x - 3.0f, grip.max.y - 3.0f - d},
                                 ui::Stroke{1.0f, theme.text_muted});
          }
        }
      });
  // Also runs while the window is closed; the content is then skipped and the same size is written
  // back, so reopening finds it.
  context.memory().insert_temp(key, dragged);
  return response;
}

}  // namespace veltrane::app
