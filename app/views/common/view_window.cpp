#include "app/views/common/view_window.hpp"

#include <string>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

constexpr float kTitleStrip = 36.0f;
constexpr float kPadding = 12.0f;

}  // namespace

ui::Response view_window_show(ui::Context& context, std::string_view name, std::string_view title,
                              ui::Vec2 size, bool& open,
                              const std::function<void(ui::Ui&)>& content) {
  if (!open) return {};
  const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  const ui::Rect screen = context.screen_rect();
  options.default_pos = {screen.center().x - size.x / 2.0f, screen.center().y - size.y / 2.0f};
  options.fixed_size = size;
  options.movable = true;
  ui::Response response;
  bool close = false;
  ui::area(context, name, options, [&](ui::Ui& window) {
    const ui::Rect rect = ui::Rect::from_min_size(window.max_rect().min, size);
    ui::Painter painter = window.painter();
    painter.rect(rect, ui::CornerRadius::same(10.0f), theme.surface_raised,
                 ui::Stroke{1.0f, theme.border});
    kit::kit_paint_centered_text(painter, {rect.min.x + kPadding, rect.min.y + kTitleStrip / 2.0f},
                                 {kit::KitAlign::Min, kit::KitAlign::Center}, title,
                                 ui::FontId{14.0f, "proportional"}, theme.text);
    const ui::Rect close_rect{{rect.max.x - 8.0f - 28.0f, rect.min.y + 4.0f},
                              {rect.max.x - 8.0f, rect.min.y + 32.0f}};
    window.scope(ui::Id::make("view-window-close"), close_rect, [&](ui::Ui& inner) {
      kit::KitIconButton button;
      button.icon = kit::KitIcon::Close;
      button.tooltip = std::string(kit::kit_catalog_text(kit::Language::English, "window.close"));
      close = kit::kit_icon_button_show(inner, button).clicked;
    });
    const ui::Rect body{{rect.min.x + kPadding, rect.min.y + kTitleStrip},
                        {rect.max.x - kPadding, rect.max.y - kPadding}};
    window.scope(ui::Id::make("view-window-body"), body, content);
    window.allocate(size);
    response = context.interact(rect, ui::Id::make(name), ui::Sense::hover());
  });
  if (close) open = false;
  return response;
}

}  // namespace veltrane::app
