#include "kit/ui/chrome/chrome.hpp"

#include <algorithm>
#include <array>

#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/memory.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

using ui::Rect;
using ui::Vec2;

const ui::Id kControlsRectId = ui::Id::make("ostrim-window-controls-rect");
const ui::Id kTitleBarRectId = ui::Id::make("ostrim-window-titlebar-rect");

enum class ControlKind : std::uint8_t { Minimize, Maximize, Close };

Color32 control_fill(ControlKind kind, bool focused, bool held) {
  Color32 fill = Color32::opaque(0x55, 0x55, 0x5C);
  if (focused) {
    switch (kind) {
      case ControlKind::Close:
        fill = Color32::opaque(0xFF, 0x5F, 0x57);
        break;
      case ControlKind::Minimize:
        fill = Color32::opaque(0xFE, 0xBC, 0x2E);
        break;
      case ControlKind::Maximize:
        fill = Color32::opaque(0x28, 0xC8, 0x40);
        break;
    }
  }
  if (held) {
    auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(c * 0.8f + 0.5f); };
    fill = Color32::from_premultiplied(dim(fill.r), dim(fill.g), dim(fill.b), 0xCC);
  }
  return fill;
}

void paint_control(ui::Painter& painter, Rect rect, ControlKind kind, bool maximized, bool focused,
                   bool row_hovered, const ui::Response& response, bool held) {
  const Vec2 c = rect.center();
  painter.circle(c, 6.5f, control_fill(kind, focused, held), {});
  painter.circle(c, 6.5f, {},
                 ui::Stroke{0.75f, Color32::from_premultiplied(0, 0, 0, focused ? 0x24 : 0x18)});
  if (!(row_hovered || response.hovered || response.has_focus)) return;
  const Color32 glyph = Color32::from_premultiplied(0, 0, 0, 0x91);
  auto at = [&](float x, float y) { return Vec2{c.x + x, c.y + y}; };
  switch (kind) {
    case ControlKind::Close:
      painter.line_segment(at(-2.25f, -2.25f), at(2.25f, 2.25f), {1.1f, glyph});
      painter.line_segment(at(-2.25f, 2.25f), at(2.25f, -2.25f), {1.1f, glyph});
      break;
    case ControlKind::Minimize:
      painter.line_segment(at(-2.65f, 0.0f), at(2.65f, 0.0f), {1.2f, glyph});
      break;
    case ControlKind::Maximize:
      if (maximized) {
        painter.convex_polygon({at(-0.55f, -2.45f), at(-0.55f, -0.55f), at(-2.45f, -0.55f)}, glyph,
                               {});
        painter.convex_polygon({at(0.55f, 2.45f), at(0.55f, 0.55f), at(2.45f, 0.55f)}, glyph, {});
      } else {
        painter.convex_polygon({at(-2.45f, -0.55f), at(-2.45f, -2.45f), at(-0.55f, -2.45f)}, glyph,
                               {});
        painter.convex_polygon({at(2.45f, 0.55f), at(2.45f, 2.45f), at(0.55f, 2.45f)}, glyph, {});
      }
      break;
  }
}

}  // namespace

WindowControlLabels window_control_labels(Language language) {
  return WindowControlLabels{std::string(kit_catalog_text(language, "window.close")),
                             std::string(kit_catalog_text(language, "window.minimize")),
                             std::string(kit_catalog_text(language, "window.maximize")),
                             std::string(kit_catalog_text(language, "window.restore"))};
}

bool kit_window_controls_show(ui::Ui& row, const KitPalette&, bool maximized, bool focused,
                              const WindowControlLabels& labels) {
  ui::Context& context = row.ctx();
  const Rect bounds = row.max_rect();
  const Rect strip{
      {bounds.max.x - kWindowControlsWidth, bounds.center().y - kTitleBarRowHeight / 2},
      {bounds.max.x, bounds.center().y + kTitleBarRowHeight / 2}};
  const ui::Response row_response =
      context.interact(strip, row.id().with("window-controls"), ui::Sense::hover());
  ui::Painter painter = row.painter();
  bool close = false;
  Rect hit_union = strip;
  constexpr std::array<ControlKind, 3> kOrder{ControlKind::Minimize, ControlKind::Maximize,
                                              ControlKind::Close};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const float centre_x = strip.min.x + 21.0f * static_cast<float>(i) + 6.5f;
    const Rect hit{{centre_x - 10.0f, strip.min.y}, {centre_x + 10.0f, strip.max.y}};
    hit_union.min.x = std::min(hit_union.min.x, hit.min.x);
    hit_union.max.x = std::max(hit_union.max.x, hit.max.x);
    const ui::Id id = ui::Id::make("ostrim-window-control").with(static_cast<std::uint64_t>(i));
    const ui::Response response = context.interact(hit, id, ui::Sense::focusable_click());
    const bool held = response.hovered && context.pointer_down(ui::PointerButton::Primary);
    paint_control(painter, hit, kOrder[i], maximized, focused, row_response.hovered, response,
                  held);
    if (ui::AccessNode* node = context.accessibility_node(id)) {
      node->role = "button";
      node->label = kOrder[i] == ControlKind::Close      ? labels.close
                    : kOrder[i] == ControlKind::Minimize ? labels.minimize
                    : maximized                          ? labels.restore
                                                         : labels.maximize;
      node->rect = hit;
    }
    if (!response.clicked) continue;
    switch (kOrder[i]) {
      case ControlKind::Minimize:
        context.send_viewport_command(ui::ViewportCommand::Minimize);
        break;
      case ControlKind::Maximize:
        context.send_viewport_command(maximized ? ui::ViewportCommand::Restore
                                                : ui::ViewportCommand::Maximize);
        break;
      case ControlKind::Close:
        close = true;
        break;
    }
  }
  context.memory().insert_temp<Rect>(kControlsRectId, hit_union);
  return close;
}

std::optional<Rect> window_controls_rect(const ui::Context& context) {
  return context.memory().get_temp<Rect>(kControlsRectId);
}

std::optional<Rect> title_bar_rect(const ui::Context& context) {
  return context.memory().get_temp<Rect>(kTitleBarRectId);
}

bool app_title_bar_show(ui::Context& context, const KitPalette& palette, bool custom_chrome,
                        const WindowControlLabels& labels,
                        const std::function<void()>& move_handler, const TitleContent& content) {
  const bool maximized = context.viewport().maximized;
  const bool focused = context.viewport().focused;
  const Rect available = context.available_rect();
  const Rect bar{available.min, {available.max.x, available.min.y + kTitleBarHeight}};
  bool close = false;
  ui::top_panel(context, "ostrim-window-titlebar", kTitleBarHeight, [&] {
    ui::Ui ui(context, ui::LayerId::foreground(), ui::Id::make("ostrim-window-titlebar"), bar);
    ui::Painter painter = ui.painter();
    painter.rect_filled(bar, {}, palette.background);
    const Rect row{{bar.min.x + 14.0f, bar.min.y + 9.0f}, {bar.max.x - 12.0f, bar.max.y - 9.0f}};
    ui.scope(ui::Id::make("title-content"), row, [&](ui::Ui& inner) {
      TitleContentArgs args{palette, custom_chrome, maximized, focused, labels, close};
      if (content) content(inner, args);
    });
    // A press goes to the first widget that senses it: registered after the
    // content, the drag area gets only the bar's empty parts.
    const ui::Response drag =
        context.interact(bar, ui::Id::make("ostrim-titlebar-drag"),
                         custom_chrome ? ui::Sense{true, true, false} : ui::Sense::hover());
    if (custom_chrome) {
      if (drag.double_clicked) {
        context.send_viewport_command(maximized ? ui::ViewportCommand::Restore
                                                : ui::ViewportCommand::Maximize);
      } else if (drag.drag_started && move_handler) {
        move_handler();
      }
    }
    if (bar.width() > 4.0f && bar.height() > 3.0f) {
      const float alpha = palette.background.r >= 128 ? 110.0f : 14.0f;
      const auto a = static_cast<std::uint8_t>(alpha * 0.55f + 0.5f);
      painter.line_segment({bar.min.x + 2.0f, bar.min.y + 1.0f},
                           {bar.max.x - 2.0f, bar.min.y + 1.0f},
                           {1.0f, Color32::from_premultiplied(a, a, a, a)});
    }
    painter.line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f},
                         {1.0f, palette.border});
  });
  context.memory().insert_temp<Rect>(kTitleBarRectId, bar);
  return close;
}

ui::Response kit_status_bar_show(ui::Context& context, ui::Id id, std::string_view main_text,
                                 std::string_view secondary_text,
                                 std::span<const StatusBarItem> items) {
  const Rect available = context.available_rect();
  const Rect bar{{available.min.x, available.max.y - kStatusBarHeight}, available.max};
  const KitTheme theme = kit_theme_for_ctx(context);
  ui::Response response;
  ui::bottom_panel(context, "veltrane-statusbar", kStatusBarHeight, [&] {
    ui::Painter painter(context.graphics(), ui::LayerId::foreground(), bar);
    painter.rect_filled(bar, {}, theme.surface);
    painter.line_segment({bar.min.x, bar.min.y + 0.5f}, {bar.max.x, bar.min.y + 0.5f},
                         {1.0f, theme.border});
    response = context.interact(bar, id, ui::Sense::hover());
    const ui::FontId font{12.0f, "proportional"};
    const float middle = bar.center().y;
    float right = bar.max.x - 12.0f;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      const Rect placed =
          kit_paint_centered_text(painter, {right, middle}, {KitAlign::Max, KitAlign::Center},
                                  item->text, font, theme.text_muted);
      right = placed.min.x - 12.0f;
    }
    if (!secondary_text.empty()) {
      const Rect placed =
          kit_paint_centered_text(painter, {right, middle}, {KitAlign::Max, KitAlign::Center},
                                  secondary_text, font, theme.text_muted);
      right = placed.min.x - 12.0f;
    }
    const float width = std::max(right - (bar.min.x + 12.0f), 0.0f);
    const KitTextGalley fitted = kit_text_galley(painter, main_text, font, width);
    if (fitted.galley) {
      const float height = fitted.galley->size.y;
      kit_paint_text_galley(painter, {bar.min.x + 12.0f, middle - height / 2.0f}, fitted.galley,
                            theme.text);
    }
  });
  return response;
}

}  // namespace veltrane::kit
