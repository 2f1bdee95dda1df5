#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/ui/menu/menu.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

const ui::FontId kLabelFont{13.0f, "proportional"};
const ui::FontId kShortcutFont{12.0f, "proportional"};
constexpr float kHoverSeconds = 0.1f;
constexpr float kWarningHoverAlpha = 34.0f;

std::uint8_t channel(float value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Each premultiplied channel times `factor`, rounded by adding one half.
Color32 scaled(Color32 c, float factor) {
  return Color32::from_premultiplied(channel(c.r * factor + 0.5f), channel(c.g * factor + 0.5f),
                                     channel(c.b * factor + 0.5f), channel(c.a * factor + 0.5f));
}

Color32 warning_hover_fill(float t) {
  const std::uint8_t alpha = channel(t * kWarningHoverAlpha);
  return Color32::from_straight(0xF5, 0x9E, 0x0B, alpha);
}

Color32 warning_label(bool dark) {
  return dark ? Color32::opaque(0xFB, 0x92, 0x3C) : Color32::opaque(0xC2, 0x41, 0x0C);
}

}  // namespace

MenuRow kit_menu_row_new(std::string label) {
  MenuRow row;
  row.label = std::move(label);
  return row;
}

ui::Response kit_menu_item_show(Ui& ui, bool enabled, MenuRow row) {
  Context& context = ui.ctx();
  if (!enabled && context.enabled()) {
    context.begin_disabled(true);
    ui::Response response = kit_menu_item_paint(std::move(row), ui);
    context.end_disabled();
    return response;
  }
  return kit_menu_item_paint(std::move(row), ui);
}

ui::Response kit_menu_item_paint(MenuRow row, Ui& ui) {
  if (!row.enabled) {
    // The disabled look comes from the disabled UI.
    row.enabled = true;
    return kit_menu_item_show(ui, false, std::move(row));
  }
  Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const GalleyRef label = kit_text_galley_nowrap(painter, row.label, kLabelFont);
  const std::string shortcut_text = row.shortcut ? ui::shortcut_text(*row.shortcut) : std::string();
  const GalleyRef shortcut = shortcut_text.empty()
                                 ? nullptr
                                 : kit_text_galley_nowrap(painter, shortcut_text, kShortcutFont);
  const float label_width = label ? label->size.x : 0.0f;
  const float shortcut_width = shortcut ? shortcut->size.x : 0.0f;

  const float requested =
      std::max(label_width + shortcut_width + kMenuRowReserve, kMenuRowMinimumWidth);
  kit_menu_record_row_width(ui, requested);
  const float available = ui.max_rect().width();
  const float width = std::isfinite(available) ? std::max(requested, available) : requested;
  const Id id = ui.next_auto_id();
  const ui::Rect rect = ui.allocate({width, kMenuRowHeight});
  const ui::Response response = context.interact(rect, id, ui::Sense::focusable_click());
  with_kit_menu_navigation(ui, response);
  kit_menu_row_widget_info(response, ui, row);
  if (!rect.intersect(ui.clip_rect()).is_valid()) return response;

  const bool window_focused = context.viewport().focused;
  const bool keyboard_focus = response.has_focus && window_focused;
  const float target = response.hovered || keyboard_focus ? 1.0f : 0.0f;
  const float t = kit_transition_value(kHoverSeconds, TransitionCurve::Linear, context,
                                       id.with("hover"), target, theme.reduced_motion, false)
                      .value;
  if (t > 0.0f) {
    const ui::Rect fill{{rect.min.x + 4.0f, rect.min.y + 1.0f},
                        {rect.max.x - 4.0f, rect.max.y - 1.0f}};
    const Color32 colour = row.intent == 1 ? warning_hover_fill(t) : scaled(theme.accent_soft, t);
    painter.rect_filled(fill, ui::CornerRadius::same(6.0f), colour);
  }
  if (keyboard_focus) {
    const ui::Rect outline{{rect.min.x + 0.5f, rect.min.y + 0.5f},
                           {rect.max.x - 0.5f, rect.max.y - 0.5f}};
    painter.rect_stroke(outline, ui::CornerRadius::same(4.0f), ui::Stroke{1.0f, theme.accent},
                        ui::StrokeKind::Inside);
  }
  const bool enabled = context.enabled();
  Color32 content = theme.text;
  Color32 muted = theme.text_muted;
  if (!enabled) {
    content = scaled(theme.text_muted, 0.5f);
    muted = content;
  } else if (row.danger) {
    content = theme.danger;
  } else if (row.intent == 1) {
    content = warning_label(theme.dark);
  }
  const float cy = rect.center().y;
  const KitIcon icon = row.check_mark ? KitIcon::Check : row.icon;
  paint_kit_icon(icon, painter, {{rect.min.x + 7.0f, cy - 8.0f}, {rect.min.x + 23.0f, cy + 8.0f}},
                 content);
  if (label) {
    kit_paint_text_galley(painter, {rect.min.x + 30.0f, cy - label->size.y / 2.0f}, label, content);
  }
  if (shortcut) {
    kit_paint_text_galley(painter,
                          {rect.max.x - shortcut_width - 9.0f, cy - shortcut->size.y / 2.0f},
                          shortcut, muted);
  }
  return response;
}

void kit_menu_row_widget_info(const ui::Response& response, const Ui& ui, const MenuRow& row) {
  ui::AccessNode* node = ui.ctx().accessibility_node(response.id);
  if (node == nullptr) return;
  node->role = "menu item";
  node->label = row.label;
  node->value = row.check_mark ? "selected" : "";
  node->rect = response.rect;
  node->focused = response.has_focus;
  node->disabled = !ui.ctx().enabled();
}

}  // namespace veltrane::kit
