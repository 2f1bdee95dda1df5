// The segmented control: one rounded track shared by the segments in
// proportion to their content, the chosen one raised as a fading thumb.
#include <algorithm>
#include <cmath>
#include <variant>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;

bool primary_released_in_frame(const ui::Context& context) {
  for (const ui::InputEvent& event : context.events()) {
    const auto* button = std::get_if<input::PointerButtonEvent>(&event);
    if (button != nullptr && button->button == ui::PointerButton::Primary && !button->pressed) {
      return true;
    }
  }
  return false;
}

Rect segment_inset(Rect r, float by) {
  return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}};
}

}  // namespace

SegmentMeasures segment_measures(KitControlSize size, bool comfortable) {
  if (size == KitControlSize::Auto) {
    size = comfortable ? KitControlSize::Medium : KitControlSize::Small;
  }
  switch (size) {
    case KitControlSize::Large:
      return {34.0f, 12.5f, 7.0f, 5.0f};
    case KitControlSize::Medium:
      return {28.0f, 12.5f, 6.0f, 4.0f};
    default:
      return {24.0f, 12.0f, 6.0f, 4.0f};
  }
}

float segment_natural_width(float label_width, bool has_icon) {
  return label_width + (has_icon ? 38.0f : 22.0f);
}

float segment_natural_width(const Painter& painter, const KitSegment& segment, float text_size) {
  const float label = kit_text_width(painter, segment.label, ui::FontId{text_size, "proportional"});
  return segment_natural_width(label, segment.icon != KitIcon::None);
}

std::vector<float> segment_widths(const std::vector<float>& natural, float track_width) {
  float total = 4.0f;
  for (float w : natural) total += w;
  std::vector<float> widths(natural.size(), 0.0f);
  if (!(total > 4.0f)) return widths;
  for (std::size_t i = 0; i < natural.size(); ++i) {
    widths[i] = natural[i] / (total - 4.0f) * (track_width - 4.0f);
  }
  return widths;
}

void paint_segment(ui::Ui& ui, Rect track, Rect segment_rect, const KitTheme& theme,
                   float text_size, float corner_radius, const KitSegment& segment, bool selected,
                   bool usable, const ui::Response& response) {
  ui::Context& context = ui.ctx();
  const float h = kit_transition_value(0.16f, TransitionCurve::EaseOutCubic, context,
                                       response.id.with("selection"), selected ? 1.0f : 0.0f,
                                       theme.reduced_motion, true)
                      .value;
  if (!detail::is_visible(ui, segment_rect)) return;
  Painter painter = ui.painter().with_clip_rect(segment_rect);
  // Unusable segments fade (all of them in a disabled UI).
  if (!usable) painter.set_opacity(painter.opacity() * 0.45f);
  const CornerRadius radius = CornerRadius::same(corner_radius);
  if (h > 0.0f) {
    Painter thumb = ui.painter().with_clip_rect(track);
    thumb.set_opacity(painter.opacity() * std::min(h, 1.0f));
    if (theme.dark) {
      kit_paint_soft_shadow(
          thumb, segment_rect, radius,
          ui::Shadow{{0.0f, 1.0f}, 4.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 0x40)});
      const Color32 face = kit_color_lerp(theme.surface_raised, theme.surface_hover, 0.65f);
      kit_paint_gradient_rect(thumb, segment_rect, radius, face, face);
      kit_paint_top_sheen(thumb, segment_rect, radius,
                          Color32::from_premultiplied(0x12, 0x12, 0x12, 0x12));
    } else {
      kit_paint_soft_shadow(
          thumb, segment_rect, radius,
          ui::Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, 13)});
      thumb.rect_filled(segment_rect, radius, theme.surface_raised);
      kit_paint_top_sheen(thumb, segment_rect, radius,
                          Color32::from_premultiplied(0x50, 0x50, 0x50, 0x50));
    }
  }
  const float s = segment_rect.height() > 21.0f ? 15.0f : 13.5f;
  const bool has_icon = segment.icon != KitIcon::None;
  const float lead = has_icon ? s + 6.0f : 0.0f;
  const Color32 color = selected || !usable ? theme.text : theme.text_muted;
  const KitTextGalley label =
      kit_text_galley(painter, segment.label, ui::FontId{text_size, "proportional"},
                      std::max(segment_rect.width() - lead - 8.0f, 0.0f));
  const float label_width = label.galley ? label.galley->size.x : 0.0f;
  const float left = segment_rect.center().x - (lead + label_width) / 2.0f;
  const float cy = segment_rect.center().y;
  if (has_icon) {
    paint_kit_icon(segment.icon, painter, Rect{{left, cy - s / 2.0f}, {left + s, cy + s / 2.0f}},
                   color);
  }
  if (label.galley && !label.galley->rows.empty()) {
    kit_paint_text_galley(painter, {left + lead, cy - label.galley->size.y / 2.0f}, label.galley,
                          color);
    ui::record_drawn_text(ui, segment.label, label_width, label.shortened,
                          Rect{{segment_rect.min.x + lead + 4.0f, segment_rect.min.y},
                               {segment_rect.max.x - 4.0f, segment_rect.max.y}});
  }
  if (detail::shows_focus(context, response)) {
    painter.rect_stroke(segment_inset(segment_rect, 0.75f), CornerRadius::same(5.0f),
                        Stroke{1.5f, theme.accent}, StrokeKind::Inside);
  }
}

ui::Response kit_segmented_control_show(ui::Ui& ui, const KitSegmentedControl& control,
                                        std::size_t& selected,
                                        const std::vector<KitSegment>& segments) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const SegmentMeasures m = segment_measures(control.size, theme.comfortable);
  const Painter measure = ui.painter();
  std::vector<float> natural;
  natural.reserve(segments.size());
  float natural_total = 4.0f;
  for (const KitSegment& segment : segments) {
    natural.push_back(segment_natural_width(measure, segment, m.text_size));
    natural_total += natural.back();
  }
  const float available = ui.max_rect().width();
  float wanted = control.width.value_or(natural_total);
  float width = std::isnan(wanted) ? available : std::min(available, wanted);
  width = detail::at_least(width, 4.0f);
  const Rect track = ui.allocate({width, m.height});
  const ui::Id id = ui.id().with(control.id_salt);
  ui::Response joined = context.interact(track, id, ui::Sense::hover());
  const ui::Id segments_id = id.with("segments");
  const auto segment_id = [&](std::size_t i) { return segments_id.with("seg").with(i); };
  const bool ui_enabled = context.enabled();
  const auto usable = [&](std::size_t i) { return segments[i].enabled && ui_enabled; };

  // Keyboard: arrows, Home and End move among the usable segments.
  bool keyboard_changed = false;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (usable(i)) candidates.push_back(i);
  }
  const std::optional<ui::Id> focused = context.focused();
  for (std::size_t p = 0; focused && p < candidates.size(); ++p) {
    if (segment_id(candidates[p]) != *focused) continue;
    const std::size_t n = candidates.size();
    std::optional<std::size_t> target;
    if (context.consume_key({}, input::keys::kRight)) {
      target = (p + 1) % n;
    } else if (context.consume_key({}, input::keys::kLeft)) {
      target = (p + n - 1) % n;
    } else if (context.consume_key({}, input::keys::kHome)) {
      target = 0;
    } else if (context.consume_key({}, input::keys::kEnd)) {
      target = n - 1;
    }
    if (target) {
      const std::size_t index = candidates[*target];
      keyboard_changed = index != selected;
      selected = index;
      context.cancel_focus_move();
      context.request_focus(segment_id(index));
    }
    break;
  }

  // Track.
  if (detail::is_visible(ui, track)) {
    Painter painter = ui.painter();
    if (!ui_enabled) painter.set_opacity(painter.opacity() * 0.45f);
    const Color32 fill = kit_color_lerp(theme.background, theme.surface, theme.dark ? 0.3f : 0.45f);
    painter.rect_filled(track, CornerRadius::same(m.track_radius), fill);
    painter.rect_stroke(
        track, CornerRadius::same(m.track_radius),
        Stroke{1.0f, kit_color_lerp(theme.border, theme.text_muted, theme.dark ? 0.16f : 0.12f)},
        StrokeKind::Inside);
  }

  const bool released = primary_released_in_frame(context);
  const std::vector<float> widths = segment_widths(natural, track.width());
  const Rect inner = segment_inset(track, 2.0f);
  float x = inner.min.x;
  bool clicked_changed = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Rect rect{{x, inner.min.y}, {x + widths[i], inner.max.y}};
    x += widths[i];
    const ui::Id sid = segment_id(i);
    const bool can_use = usable(i);
    if (!can_use) context.begin_disabled(true);
    ui::Response r = context.interact(rect, sid, ui::Sense::focusable_click());
    if (!can_use) context.end_disabled();
    if (r.clicked && can_use) {
      const bool pointer_click = released && r.hovered;
      if (pointer_click && !control.focus_on_click) {
        context.surrender_focus(sid);
        r.has_focus = false;
      } else if (context.focused() != sid) {
        context.request_focus(sid);
        r.has_focus = true;
      }
      if (selected != i) clicked_changed = true;
      selected = i;
      consume_activation_keys(ui, r);
    }
    if (r.has_focus && context.viewport().focused) {
      ui::EventFilter filter;
      filter.horizontal_arrows = true;
      context.set_focus_lock_filter(sid, filter);
    }
    detail::describe_widget(context, r, "radio button", segments[i].label,
                            selected == i ? "true" : "false");
    paint_segment(ui, track, rect, theme, m.text_size, m.segment_radius, segments[i], selected == i,
                  can_use, r);
    joined.hovered = joined.hovered || r.hovered;
    joined.clicked = joined.clicked || r.clicked;
    joined.has_focus = joined.has_focus || r.has_focus;
    joined.gained_focus = joined.gained_focus || r.gained_focus;
    joined.lost_focus = joined.lost_focus || r.lost_focus;
  }
  if (keyboard_changed || clicked_changed) joined.changed = true;
  return joined;
}

}  // namespace veltrane::kit
