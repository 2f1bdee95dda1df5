// Pieces the modal, the sheet and the about dialog share: the safe
// rectangle, the backdrop, the outside-click rule, the badge, the title
// block and the decision carried over a discarded pass.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialog_frame.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

using ui::Vec2;

// One NaN or infinite corner value disqualifies the whole rectangle, since the inset arithmetic in
// `kit_screen_safe_rect` would carry it into the result.
bool finite_rect(Rect r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) &&
         std::isfinite(r.max.y);
}

}  // namespace

// Shrinks the screen by a tenth of each side, capped at 12 horizontally and 8 vertically: a 1000
// by 600 screen gives 976 by 584, while one 100 wide loses 10 on each side. A screen rectangle
// that is not finite gives 32 by 32 at the origin, so the modal's size limits always start from
// real numbers.
Rect kit_screen_safe_rect(const ui::Context& context) {
  const Rect screen = context.screen_rect();
  if (!finite_rect(screen)) return Rect{{0.0f, 0.0f}, {32.0f, 32.0f}};
  const float inset_x = std::max(std::min(screen.width() * 0.1f, 12.0f), 0.0f);
  const float inset_y = std::max(std::min(screen.height() * 0.1f, 8.0f), 0.0f);
  Rect safe{{screen.min.x + inset_x, screen.min.y + inset_y},
            {screen.max.x - inset_x, screen.max.y - inset_y}};
  // Only the far corner moves to keep the 32 minimum, so on a tiny screen the result reaches past
  // the edge: 30 wide from 0 gives 3 to 35.
  safe.max.x = std::max(safe.max.x, safe.min.x + 32.0f);
  safe.max.y = std::max(safe.max.y, safe.min.y + 32.0f);
  return safe;
}

void kit_paint_backdrop(Painter& painter, Rect rect, float corner_radius, bool dark,
                        float opacity) {
  // An opacity that is not finite counts as 0 and paints nothing.
  const float o = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  // The sizes are tested as negated comparisons so that a NaN width or height also returns here.
  if (o <= 0.002f || !(rect.width() > 2.0f) || !(rect.height() > 2.0f)) return;
  // The opacity scales a theme-dependent peak: at 0.5 the alpha is 64 on dark and 26 on light.
  const double alpha = std::clamp(std::round((dark ? 128.0 : 52.0) * o), 0.0, 255.0);
  const Color32 color = dark ? Color32::from_straight(8, 10, 14, static_cast<std::uint8_t>(alpha))
                             : Color32::from_straight(15, 20, 30, static_cast<std::uint8_t>(alpha));
  Painter clipped = painter.with_clip_rect(rect);
  clipped.rect_filled(rect, ui::CornerRadius::same(corner_radius), color);
}

void kit_modal_paint_backdrop(ui::Context& context, ui::Ui& ui, bool dark, float opacity) {
  Painter painter = ui.painter();
  kit_paint_backdrop(painter, context.screen_rect(), 0.0f, dark, opacity);
}

// A click completes in one of two ways: the backdrop's own response reports it, or a press that
// armed the flag in temporary memory is followed by a release, possibly frames later, that is
// outside the surface too.
bool kit_popup_scrim_dismissed(ui::Context& context, ui::Id id, const ui::Response& backdrop,
                               Rect surface) {
  bool pressed = false;
  bool released = false;
  for (const ui::InputEvent& event : context.events()) {
    if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
      (button->pressed ? pressed : released) = true;
    }
  }
  const auto pos = context.pointer_position();
  // Without a pointer position `outside` stays false, so a press disarms and a release dismisses
  // nothing; only the backdrop's response can still do so.
  bool outside = false;
  bool on_top = true;
  if (pos) {
    outside = context.screen_rect().contains(*pos) && !surface.contains(*pos);
    // A press counts only over no layer, a background or middle layer, or the layer stored for
    // this id. One that lands on something else in front, such as a popup, does not arm.
    const auto own = context.memory().get_temp<ui::LayerId>(id.with("layer"));
    const auto under = ui::layer_at(context, *pos);
    on_top = !under || under->order == ui::Order::Background || under->order == ui::Order::Middle ||
             (own && *under == *own);
  }
  const ui::Id armed_id = id.with("scrim-armed");
  // Every press overwrites the flag, also with false, so a drag that starts inside the surface and
  // ends outside leaves the dialog open. Handling the press before the release lets both arrive in
  // one frame.
  if (pressed) context.memory().insert_temp<bool>(armed_id, outside && on_top);
  if (backdrop.clicked && (!pos || !surface.contains(*pos))) {
    // Disarmed here so that a release seen later cannot report the same click again.
    context.memory().insert_temp<bool>(armed_id, false);
    return true;
  }
  if (!released) return false;
  const bool armed = context.memory().get_temp<bool>(armed_id).value_or(false);
  // A release uses up the arming wherever it lands; pressing outside and letting go over the
  // surface cancels the click.
  context.memory().insert_temp<bool>(armed_id, false);
  return outside && armed;
}

Rect kit_dialog_badge(ui::Ui& ui, const KitTheme& theme, const DialogIcon& icon,
                      DialogIntent intent, float side, bool busy, float busy_phase) {
  const Rect rect = ui.allocate({side, side});
  Painter painter = ui.painter().with_clip_rect(
      Rect{{rect.min.x - 4.0f, rect.min.y - 4.0f}, {rect.max.x + 4.0f, rect.max.y + 4.0f}});
  // The radius is cut to a whole number: a side of 44 gives 10.56, so 10.
  float radius = static_cast<float>(std::clamp(static_cast<int>(0.24f * side), 0, 255));
  const bool light = !theme.dark;
  Color32 fill;
  Color32 outline;
  Color32 icon_color;
  switch (intent) {
    case DialogIntent::Neutral:
    case DialogIntent::None:
      radius = std::min(radius, 16.0f);
      fill = light ? theme.surface : kit_color_lerp(theme.surface, theme.surface_raised, 0.45f);
      outline = theme.border;
      icon_color = theme.text_muted;
      break;
    case DialogIntent::Accent:
      radius = std::min(radius, 16.0f);
      fill = kit_color_lerp(theme.surface, theme.accent, light ? 0.10f : 0.18f);
      outline = kit_color_lerp(theme.border, theme.accent, light ? 0.28f : 0.42f);
      icon_color = theme.accent_text;
      break;
    default: {
      // Success, Warning and Danger also have a lower bound: a side of 20 gives 4 and is raised to
      // 8, while Neutral and Accent keep 4.
      radius = std::clamp(radius, 8.0f, 16.0f);
      const Color32 c = detail::intent_color(theme, intent);
      fill = kit_color_lerp(theme.surface, c, light ? 0.085f : 0.15f);
      outline = kit_color_lerp(theme.border, c, light ? 0.22f : 0.34f);
      icon_color = c;
      break;
    }
  }
  const ui::CornerRadius corners = ui::CornerRadius::same(radius);
  painter.rect_filled(rect, corners, fill);
  painter.rect_stroke(rect, corners, {1.0f, outline}, ui::StrokeKind::Inside);
  const float inset = std::max(0.24f * side, 6.0f);
  const std::uint8_t a = light ? 180 : 22;
  // Equal premultiplied channels make this top highlight white at opacity `a`.
  painter.line_segment({rect.min.x + inset, rect.min.y + 1.5f},
                       {rect.max.x - inset, rect.min.y + 1.5f},
                       {1.0f, Color32::from_premultiplied(a, a, a, a)});
  if (busy) {
    std::vector<Vec2> arc;
    // `busy_phase` counts full turns: 0 starts the arc at the top, 0.25 at the right, as y grows
    // downwards.
    const double start = 2.0 * std::numbers::pi * busy_phase - std::numbers::pi / 2.0;
    for (int i = 0; i <= 16; ++i) {
      const double angle = start + 1.7592919 * i / 16.0;
      arc.push_back({rect.center().x + static_cast<float>(0.44 * side * std::cos(angle)),
                     rect.center().y + static_cast<float>(0.44 * side * std::sin(angle))});
    }
    painter.line(std::move(arc), {icon_color.a == 0 ? 0.0f : 1.6f, icon_color});
  }
  if (const auto* custom = std::get_if<DialogIconPainter>(&icon)) {
    // An empty `std::function` would throw when called, so the badge is then left without an icon.
    if (*custom) {
      (*custom)(painter, Rect{{rect.min.x + 6.0f, rect.min.y + 6.0f},
                              {rect.max.x - 6.0f, rect.max.y - 6.0f}});
    }
  } else {
    const float s = 0.46f * side;
    paint_kit_icon(
        std::get<KitIcon>(icon), painter,
        Rect::from_min_size({rect.center().x - s / 2.0f, rect.center().y - s / 2.0f}, {s, s}),
        icon_color);
  }
  return rect;
}

// Both texts are laid out before anything is allocated, because the wrapped heights decide the
// size of the block. A subtitle that is set but empty still adds its gap and its galley's height.
float kit_dialog_title_block(ui::Ui& ui, float width, std::string_view title,
                             const std::optional<std::string>& subtitle, Color32 title_color,
                             Color32 subtitle_color) {
  Painter painter = ui.painter();
  const GalleyRef title_galley = detail::wrapped_galley(
      painter, title, ui::FontId{15.5f, std::string(kKitEmphasisFamily)}, width);
  GalleyRef sub;
  float height = title_galley->size.y;
  if (subtitle) {
    sub = detail::wrapped_galley(painter, *subtitle, ui::FontId{12.0f, "proportional"}, width);
    height += 2.0f + sub->size.y;
  }
  const Rect rect = ui.allocate({width, height});
  kit_paint_text_galley(painter, rect.min, title_galley, title_color);
  if (sub) {
    kit_paint_text_galley(painter, {rect.min.x, rect.min.y + title_galley->size.y + 2.0f}, sub,
                          subtitle_color);
  }
  return height;
}

// Holds a decision back while the pass is going to be discarded, so the caller acts on it once, in
// a pass that is kept. A 1 from a discarded pass returns 0 now, 1 from the next kept pass, and 0
// after that.
Decision kit_sheet_decision(ui::Context& context, ui::Id decision_id, Decision decision) {
  if (context.will_discard()) {
    // Zero is not stored, so a second discarded pass without input does not wipe out an earlier
    // decision.
    if (decision != 0) context.memory().insert_temp<Decision>(decision_id, decision);
    return 0;
  }
  const Decision stored = context.memory().get_temp<Decision>(decision_id).value_or(kDecisionNone);
  // The stored value is removed even when this pass has its own decision, which wins; otherwise
  // the old one would surface in a later frame.
  context.memory().remove<Decision>(decision_id);
  if (decision == 0) return stored == kDecisionNone ? Decision{0} : stored;
  return decision;
}

}  // namespace veltrane::kit
