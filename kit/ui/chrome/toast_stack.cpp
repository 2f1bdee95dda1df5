/*
 * Lays out notification cards in a floating area and reports the clicks on them. toast_stack_show
 * picks the width and position, opens the area and hands the toasts to toast_card_show in list
 * order. Each card is measured first, then its space is allocated, then it is painted, and its
 * buttons append to the shared event list. The position of the bottom placements rests on the
 * area's size as last laid out, which is the one thing carried over between frames, and the
 * toolkit holds it.
 */
#include "kit/ui/chrome/toast_stack.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Rect;
using ui::Vec2;

constexpr float kMarginLeft = 12.0f;
constexpr float kMarginRight = 10.0f;
constexpr float kMarginY = 11.0f;
constexpr float kBadge = 26.0f;
constexpr float kSmallButton = 24.0f;
constexpr float kColumnGap = 3.0f;

struct ToastLook {
  KitIcon icon;
  Color32 accent;
};

// Neutral shares the Info icon and differs from it by the muted accent. The accent also tints the
// card's border and its badge.
ToastLook toast_look(const KitTheme& theme, ToastKind kind) {
  switch (kind) {
    case ToastKind::Info:
      return {KitIcon::Info, theme.accent_text};
    case ToastKind::Success:
      return {KitIcon::Check, theme.success};
    case ToastKind::Warning:
      return {KitIcon::Warning, theme.warning};
    case ToastKind::Error:
      return {KitIcon::AlertCircle, theme.danger};
    case ToastKind::Neutral:
      break;
  }
  return {KitIcon::Info, theme.text_muted};
}

// The non-empty lines of a message; a carriage return before a line feed
// belongs to the line break.
std::vector<std::string_view> message_lines(std::string_view message) {
  std::vector<std::string_view> lines;
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    // The views point into the toast's own string, so they are valid while that string lives.
    // "a\r\n\r\nb" gives "a" and "b": the middle line is empty once its carriage return is
    // dropped. A carriage return at the very end, with no line feed after it, stays in the text.
    std::string_view line = message.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return lines;
}

std::string toast_area_name(std::uint64_t id) { return "vevud-toast-stack-" + std::to_string(id); }

// One card at the scope's next place; adds the card's events.
void toast_card_show(ui::Ui& ui, const KitTheme& theme, const ToastStack& stack, const Toast& toast,
                     std::size_t index, ui::Id salt, float width, std::vector<ToastEvent>& events) {
  ui::Context& context = ui.ctx();
  const ToastLook look = toast_look(theme, toast.kind);
  const Color32 accent = look.accent;
  const bool dark = theme.dark;
  ui::Painter painter = ui.painter();

  // Width left for the row once the side margins and 2 more points are taken off. With width 360
  // and a spacing of 8, content is 336, remaining 302, and the text column 274 with a dismiss
  // button or 302 without. On narrow cards the column stops shrinking at 48.
  const float content = width - kMarginLeft - kMarginRight - 2.0f;
  const float spacing_x = ui.style()->spacing.item_spacing.x;
  const float remaining = content - kBadge - spacing_x;
  const float column =
      std::max(48.0f, remaining - (toast.dismissible ? kSmallButton + 4.0f : 0.0f));

  const GalleyRef title = detail::wrapped_galley(
      painter, toast.title, ui::FontId{12.5f, std::string(kKitEmphasisFamily)}, column);
  std::vector<GalleyRef> lines;
  if (toast.message) {
    for (std::string_view line : message_lines(*toast.message)) {
      lines.push_back(
          detail::wrapped_galley(painter, line, ui::FontId{11.5f, "proportional"}, column));
    }
  }
  // These sums must match the steps of y in the painting below, since the card is allocated from
  // them. A 16-point title, one 15-point line and an action give 16 + 3 + 15 + 6 + 24 = 64, so the
  // card is 86 high with its two margins.
  float column_height = title->size.y;
  for (const GalleyRef& line : lines) column_height += kColumnGap + line->size.y;
  if (toast.action) column_height += kColumnGap + kColumnGap + kSmallButton;
  const float row_height =
      std::max({kBadge, column_height, toast.dismissible ? kSmallButton : 0.0f});
  const Rect card = ui.allocate({width, kMarginY + row_height + kMarginY});

  const ui::Shadow shadow =
      dark ? ui::Shadow{{0.0f, 18.0f}, 44.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0xA8)}
           : ui::Shadow{{0.0f, 14.0f}, 36.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0x24)};
  painter.shadow(card, CornerRadius::same(11.0f), shadow);
  // Painted after the shadow, so the card's own ground covers the part of the shadow that lies
  // beneath it.
  painter.rect(card, CornerRadius::same(11.0f), theme.surface_raised,
               {1.0f, kit_color_lerp(theme.border, accent, dark ? 0.34f : 0.24f)},
               ui::StrokeKind::Inside);

  const Vec2 origin{card.min.x + kMarginLeft, card.min.y + kMarginY};
  const Rect badge = Rect::from_min_size(origin, {kBadge, kBadge});
  painter.rect(badge, CornerRadius::same(8.0f),
               kit_color_lerp(theme.surface_raised, accent, dark ? 0.18f : 0.11f),
               {1.0f, kit_color_lerp(theme.border, accent, dark ? 0.4f : 0.3f)},
               ui::StrokeKind::Inside);
  paint_kit_icon(
      look.icon, painter,
      Rect::from_min_size({badge.center().x - 7.25f, badge.center().y - 7.25f}, {14.5f, 14.5f}),
      accent);

  const float column_x = badge.max.x + spacing_x;
  float y = origin.y;
  kit_paint_text_galley(painter, {column_x, y}, title, theme.text);
  y += title->size.y;
  for (const GalleyRef& line : lines) {
    y += kColumnGap;
    kit_paint_text_galley(painter, {column_x, y}, line, theme.text_muted);
    y += line->size.y;
  }
  if (toast.action) {
    y += kColumnGap + kColumnGap;
    // The salt differs per card, so action buttons with equal labels still get different widget
    // ids.
    ui.scope(salt.with("action"), Rect::from_min_size({column_x, y}, {column, kSmallButton}),
             [&](ui::Ui& inner) {
               KitButton button;
               button.label = *toast.action;
               button.size = ButtonSize::Small;
               const ui::Response response = kit_button_show(inner, button);
               context.record_named_widget("toast-action:" + std::to_string(index), response);
               if (response.clicked) events.push_back({ToastEventKind::ActionPressed, index});
             });
  }
  if (toast.dismissible) {
    // Lines up with the top of the badge, not with the middle of the card, so the button stays in
    // place however many lines the message has.
    const Rect place =
        Rect::from_min_size({column_x + column + 4.0f, origin.y}, {kSmallButton, kSmallButton});
    ui.scope(salt.with("dismiss"), place, [&](ui::Ui& inner) {
      const ui::Response response =
          kit_icon_button_show(inner, {stack.dismiss_label, KitIcon::Close, KitStatus::None,
                                       ButtonVariant::Ghost, IconButtonSize::Small, false});
      context.record_named_widget("toast-dismiss:" + std::to_string(index), response);
      if (response.clicked) events.push_back({ToastEventKind::Dismissed, index});
    });
  }

  // The highlight starts and ends 11 points in, the corner radius, so it stays off the rounded
  // corners. At a width of 22 or less nothing would be left between the two ends.
  if (card.width() > 22.0f) {
    const std::uint8_t a = dark ? 0x18 : 0x96;
    painter.line_segment({card.min.x + 11.0f, card.min.y + 1.0f},
                         {card.max.x - 11.0f, card.min.y + 1.0f},
                         {1.0f, kit_color_scaled(Color32::from_premultiplied(a, a, a, a), 0.55f)});
  }
}

}  // namespace

// Leaves 32 points of the screen free but does not shrink the room below 160. A maximum of 360
// gives 360 on a 1000-point screen and 268 on a 300-point one; a smaller maximum, such as 100, is
// taken as it is.
float toast_stack_width(float max_width, float screen_width) {
  const float room = std::max(160.0f, screen_width - 32.0f);
  return max_width < room ? max_width : room;
}

std::vector<ToastEvent> toast_stack_show(ToastStack stack, ui::Context& context,
                                         const std::vector<Toast>& toasts) {
  // Events come in card order, the action before the dismissal. Their index refers to the list as
  // passed in, so a caller that erases toasts while going through the events shifts the later
  // positions.
  std::vector<ToastEvent> events;
  if (toasts.empty()) return events;
  const KitTheme theme = kit_theme_for_ctx(context);
  const Rect screen = context.screen_rect();
  const float w = toast_stack_width(stack.max_width, screen.width());
  const std::string name = toast_area_name(stack.area_id);
  // The height is unknown until the cards have been laid out, so the last known area size is used,
  // and a guess of 64 when there is none.
  const Vec2 size = [&] {
    const auto last = ui::area_rect(context, name);
    return last ? Vec2{last->width(), last->height()} : Vec2{w, 64.0f};
  }();
  Vec2 pos;
  // The upper limit is applied before the lower one, so a stack larger than the screen keeps its
  // left and top edges in view and runs over at the other end.
  auto keep_within = [&](Vec2 p) {
    p.x = std::max(std::min(p.x, screen.max.x - size.x), screen.min.x);
    p.y = std::max(std::min(p.y, screen.max.y - size.y), screen.min.y);
    return p;
  };
  switch (stack.placement) {
    case ToastPlacement::BottomRight: {
      const float d = stack.offset.value_or(40.0f);
      // On a 1000 x 700 screen a 360 x 120 stack lands at x 624, y 540 with the default offset of
      // 40.
      pos = keep_within({screen.max.x - 16.0f - size.x, screen.max.y - d - size.y});
      break;
    }
    // Needs no measured height, because the stack grows downwards from a fixed top; the chosen
    // width w gives the x.
    case ToastPlacement::TopRight:
      pos = {std::max(screen.min.x + 8.0f, screen.max.x - w - 16.0f),
             screen.min.y + stack.offset.value_or(54.0f)};
      break;
    default: {
      const float d = stack.offset.value_or(40.0f);
      pos = keep_within({screen.center().x - size.x / 2.0f, screen.max.y - d - size.y});
      break;
    }
  }
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = pos;
  ui::area(context, name, options, [&](ui::Ui& ui) {
    // A sizing pass was placed with a guessed size, so it is asked to be thrown away instead of
    // shown.
    if (ui.is_sizing_pass()) {
      context.request_discard("measure vevud_kit::ToastStack before presenting");
    }
    // The style is copied before the change, so other users of the shared style keep their
    // spacing. The horizontal spacing stays as it was, and toast_card_show reads it.
    auto style = std::make_shared<ui::Style>(*ui.style());
    style->spacing.item_spacing.y = 8.0f;
    ui.set_style(std::move(style));
    ui.set_min_width(w);
    for (std::size_t i = 0; i < toasts.size(); ++i) {
      // The position is mixed in so that two toasts with the same id keep separate buttons. A
      // toast that moves in the list therefore gets new widget ids.
      const ui::Id salt = ui::Id::make("vevud-toast").with(toasts[i].id).with(i);
      toast_card_show(ui, theme, stack, toasts[i], i, salt, w, events);
    }
  });
  return events;
}

}  // namespace veltrane::kit
