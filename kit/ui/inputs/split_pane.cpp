// The split pane: a primary pane of caller-stored size, a divider dragged
// from an anchor kept in GUI memory, and a secondary pane taking the rest.
#include <algorithm>
#include <cmath>
#include <variant>

#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/color_mix.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::Vec2;

// Where a drag began along the axis, and the primary size then.
struct SplitDragAnchor {
  float coordinate = 0.0f;
  float size = 0.0f;
};

bool along_x(SplitSide side) { return side == SplitSide::Left || side == SplitSide::Right; }

float axis_of(SplitSide side, Vec2 p) { return along_x(side) ? p.x : p.y; }

// The position of this frame's primary press (or release), if any.
std::optional<Vec2> primary_event(const ui::Context& context, bool pressed) {
  std::optional<Vec2> found;
  for (const ui::InputEvent& event : context.events()) {
    const auto* button = std::get_if<input::PointerButtonEvent>(&event);
    if (button != nullptr && button->button == ui::PointerButton::Primary &&
        button->pressed == pressed) {
      found = button->position;
    }
  }
  return found;
}

// The strip of `size` on the primary side, then `t` of divider after it.
Rect strip(Rect area, SplitSide side, float from, float size) {
  switch (side) {
    case SplitSide::Left:
      return {{area.min.x + from, area.min.y}, {area.min.x + from + size, area.max.y}};
    case SplitSide::Right:
      return {{area.max.x - from - size, area.min.y}, {area.max.x - from, area.max.y}};
    case SplitSide::Top:
      return {{area.min.x, area.min.y + from}, {area.max.x, area.min.y + from + size}};
    case SplitSide::Bottom:
      return {{area.min.x, area.max.y - from - size}, {area.max.x, area.max.y - from}};
  }
  return area;
}

// The rest of the area beyond the first `taken` along the axis.
Rect rest_of(Rect area, SplitSide side, float taken) {
  Rect r = area;
  switch (side) {
    case SplitSide::Left:
      r.min.x = std::min(area.min.x + taken, area.max.x);
      break;
    case SplitSide::Right:
      r.max.x = std::max(area.max.x - taken, area.min.x);
      break;
    case SplitSide::Top:
      r.min.y = std::min(area.min.y + taken, area.max.y);
      break;
    case SplitSide::Bottom:
      r.max.y = std::max(area.max.y - taken, area.min.y);
      break;
  }
  return r;
}

}  // namespace

SplitRange split_pane_range(const KitSplitPane& pane, float length) {
  const float t = std::min(length, 8.0f);
  if (length - t >= pane.min_primary + pane.min_secondary) {
    return {pane.min_primary, std::max(pane.min_primary, length - t - pane.min_secondary)};
  }
  const double minimums = static_cast<double>(pane.min_primary) + pane.min_secondary;
  const double shared =
      minimums > 0.0 ? static_cast<double>(pane.min_primary) * (length - t) / minimums : 0.0;
  const auto v = static_cast<float>(shared);
  return {v, v};
}

float split_pane_resize(const KitSplitPane& pane, ui::Ui& ui, const ui::Response& divider,
                        float& stored_size, float current, SplitRange range) {
  ui::Context& context = ui.ctx();
  const ui::Id anchor_id = divider.id.with("resize");
  if (!context.viewport().focused || !divider.enabled) {
    context.memory().remove<SplitDragAnchor>(anchor_id);
    return current;
  }
  const bool down = context.pointer_down(ui::PointerButton::Primary);
  if (down) {
    const std::optional<Vec2> origin = primary_event(context, true);
    if (origin && divider.interact_rect.contains(*origin) && divider.hovered) {
      context.memory().insert_temp(anchor_id,
                                   SplitDragAnchor{axis_of(pane.side, *origin), current});
    }
  }
  const std::optional<SplitDragAnchor> anchor =
      context.memory().get_temp<SplitDragAnchor>(anchor_id);
  if (!down) context.memory().remove<SplitDragAnchor>(anchor_id);
  if (divider.clicked && divider.double_clicked) {
    stored_size = pane.default_size;
    return std::clamp(pane.default_size, range.lo, range.hi);
  }
  if (!anchor) return current;
  std::optional<Vec2> position;
  if (divider.dragged && down) {
    position = context.pointer_position();
  } else if (!divider.clicked) {
    position = primary_event(context, false);
  }
  if (!position) return current;
  float travel = axis_of(pane.side, *position) - anchor->coordinate;
  if (pane.side == SplitSide::Right || pane.side == SplitSide::Bottom) travel = -travel;
  const float size = std::clamp(anchor->size + travel, range.lo, range.hi);
  if (size != stored_size) {
    stored_size = size;
    context.request_repaint();
  }
  return size;
}

void kit_split_pane_divider(const KitSplitPane& pane, ui::Ui& ui, const ui::Response& divider,
                            Rect divider_rect, const KitTheme& theme) {
  const bool active = divider.hovered || divider.dragged;
  if (active) {
    ui.ctx().set_cursor(along_x(pane.side) ? ui::CursorIcon::ResizeHorizontal
                                           : ui::CursorIcon::ResizeVertical);
  }
  if (ui.is_sizing_pass() || !ui.clip_rect().intersect(divider_rect).is_valid()) return;
  Painter painter = ui.painter().with_clip_rect(divider_rect);
  if (!divider.enabled) painter.set_opacity(painter.opacity() * 0.45f);
  const Vec2 c = divider_rect.center();
  Color32 line = theme.border;
  if (divider.dragged) {
    line = theme.accent;
  } else if (divider.hovered) {
    line = kit_color_lerp(theme.border, theme.accent, 0.55f);
  }
  const Stroke stroke{active ? 1.5f : 1.0f, line};
  if (along_x(pane.side)) {
    painter.line_segment({c.x, divider_rect.min.y}, {c.x, divider_rect.max.y}, stroke);
  } else {
    painter.line_segment({divider_rect.min.x, c.y}, {divider_rect.max.x, c.y}, stroke);
  }
  const float length = active ? 26.0f : 14.0f;
  const float thick = active ? 3.0f : 2.0f;
  const Color32 grip =
      active ? theme.accent : kit_color_lerp(theme.border, theme.text_muted, 0.35f);
  const Vec2 half =
      along_x(pane.side) ? Vec2{thick / 2.0f, length / 2.0f} : Vec2{length / 2.0f, thick / 2.0f};
  painter.rect_filled({{c.x - half.x, c.y - half.y}, {c.x + half.x, c.y + half.y}},
                      CornerRadius::same(2.0f), grip);
}

void kit_split_pane_show(ui::Ui& ui, const KitSplitPane& pane, float& stored_size,
                         const ui::UiBody& primary, const ui::UiBody& secondary) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const Rect max = ui.max_rect();
  const Rect area =
      ui.allocate({std::max(max.width(), 0.0f), std::max(max.max.y - ui.min_rect().max.y, 0.0f)});
  const ui::Id id = ui.id().with(pane.id_salt);
  context.interact(area, id, ui::Sense::hover());
  const float length = along_x(pane.side) ? area.width() : area.height();
  const float t = std::min(length, 8.0f);
  const SplitRange range = split_pane_range(pane, length);
  const float wanted = std::isfinite(stored_size) ? stored_size : pane.default_size;
  const float current = std::clamp(wanted, range.lo, range.hi);
  const ui::Response divider = context.interact(strip(area, pane.side, current, t),
                                                id.with("handle"), ui::Sense{true, true, false});
  const float size = split_pane_resize(pane, ui, divider, stored_size, current, range);
  const Rect primary_rect = strip(area, pane.side, 0.0f, size);
  const Rect divider_rect = strip(area, pane.side, size, t);
  const Rect secondary_rect = rest_of(area, pane.side, size + t);
  ui.scope(id.with("primary"), primary_rect, primary);
  ui.scope(id.with("secondary"), secondary_rect, secondary);
  kit_split_pane_divider(pane, ui, divider, divider_rect, theme);
}

}  // namespace veltrane::kit
