// The fader's range arithmetic, input and painting.
#include "app/workbench/panels/fader.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using ui::Color32;
using ui::Rect;

constexpr float kBarInset = 6.0f;
constexpr float kBarMinimumWidth = 20.0f;

// Not clamped: a value outside the range gives a linear position below 0 or above 1. Equal ends
// give 0 instead of a division by zero.
double fader_position_of(const FaderDescription& fader, double value) {
  if (fader.to_position) return fader.to_position(value);
  const double span = fader.maximum - fader.minimum;
  return span > 0.0 ? (value - fader.minimum) / span : 0.0;
}

// Clamps first, so a step or drag past an end lands on that end and a custom mapping sees only
// 0..1.
double fader_value_of(const FaderDescription& fader, double position) {
  position = std::clamp(position, 0.0, 1.0);
  if (fader.from_position) return fader.from_position(position);
  return fader.minimum + position * (fader.maximum - fader.minimum);
}

// Tells -0.0 from 0.0, which plain equality does not; NaN never matches.
bool fader_same_bits(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// A key of this frame pressed without Ctrl, Alt or command, consumed.
bool fader_key(ui::Context& context, ui::Key key, bool shift) {
  ui::Modifiers pattern;
  pattern.shift = shift;
  return context.consume_key(pattern, key);
}

// Steps in position, not in value, so a custom mapping keeps even thumb travel. The first pressed
// key in table order wins and the rest are not looked at.
std::optional<double> keyboard_value(ui::Context& context, const FaderDescription& fader,
                                     double current) {
  const double position = fader_position_of(fader, current);
  const struct {
    ui::Key key;
    double step;
  } steps[] = {{input::keys::kRight, 0.01},  {input::keys::kUp, 0.01},
               {input::keys::kLeft, -0.01},  {input::keys::kDown, -0.01},
               {input::keys::kPageUp, 0.05}, {input::keys::kPageDown, -0.05}};
  for (const auto& s : steps) {
    if (fader_key(context, s.key, false)) return fader_value_of(fader, position + s.step);
    if (fader_key(context, s.key, true)) {
      // Shift divides the arrow step by five, 0.01 to 0.002, and leaves the page step at 0.05. The
      // exact comparison works because both sides are the same literal.
      const double fine = s.step == 0.05 || s.step == -0.05 ? s.step : s.step / 5.0;
      return fader_value_of(fader, position + fine);
    }
  }
  if (fader_key(context, input::keys::kHome, false)) return fader.minimum;
  if (fader_key(context, input::keys::kEnd, false)) return fader.maximum;
  return std::nullopt;
}

Color32 fader_times(Color32 c, float f) { return c.linear_multiply(f); }

}  // namespace

double fader_clamp(const FaderRange& range, double value) {
  if (std::isnan(value)) value = 0.0;
  if (value == INFINITY) return range.maximum;
  if (value == -INFINITY) return range.minimum;
  // std::clamp needs ordered bounds; if maximum lies below minimum, the range collapses to
  // minimum. A NaN turned into 0 is clamped too, so a range of 1..5 yields 1.
  return std::clamp(value, range.minimum, std::max(range.minimum, range.maximum));
}

float fader_fraction(const FaderRange& range, double value) {
  if (range.span == 0.0) return 0.0f;
  const double t = (fader_clamp(range, value) - range.minimum) / range.span;
  return static_cast<float>(std::clamp(t, 0.0, 1.0));
}

// The ends return low_value and high_value, which may differ from minimum and maximum. Between
// them, minimum -1, span 2 and fraction 0.25 give -0.5. No result means the fraction or the
// product was not finite.
std::optional<double> fader_value_at(const FaderRange& range, double fraction) {
  if (!std::isfinite(fraction)) return std::nullopt;
  if (fraction <= 0.0) return range.low_value;
  if (fraction >= 1.0) return range.high_value;
  const double v = fraction * range.span + range.minimum;
  if (!std::isfinite(v)) return std::nullopt;
  if (v < range.minimum) return range.low_value;
  if (v > range.maximum) return range.high_value;
  return v;
}

// Relative to the clamped current value: with span 2, a delta of -0.1 takes 0.5 to 0.3. A zero
// delta or a fixed value gives no result, so the caller has nothing to write. Reaching an end
// returns that end's own value.
std::optional<double> fader_value_after_drag(const FaderRange& range, double value, double delta) {
  if (delta == 0.0 || !std::isfinite(delta) || range.span == 0.0) return std::nullopt;
  const double v = delta * range.span + fader_clamp(range, value);
  if (v <= range.minimum || v == -INFINITY) return range.low_value;
  if (v >= range.maximum || v == INFINITY) return range.high_value;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The difference is tested as well because two finite ends, such as -1.7e308 and 1.7e308, can
// overflow when subtracted. Equal ends count as usable.
bool fader_range_usable(double minimum, double maximum) {
  return std::isfinite(minimum) && std::isfinite(maximum) && minimum <= maximum &&
         std::isfinite(maximum - minimum);
}

// Handles input first, then paints from the updated value, so the thumb follows in the same frame.
// fader.value is a reference, so the caller's number is written even though the description is
// const; value_text was built beforehand and is painted as given.
ui::Response fader_show(const FaderDescription& fader, ui::Ui& ui) {
  ui::Context& context = ui.ctx();
  const float available = std::max(ui.max_rect().width(), 0.0f);
  // The preferred width yields to the available space, but the minimum wins over both: in a space
  // of 60 the fader is still 96 wide.
  const float width =
      std::max(std::min(fader.preferred_width.value_or(available), available), kFaderMinimumWidth);
  const Rect rect = ui.allocate({width, kFaderHeight});
  const bool usable = fader_range_usable(fader.minimum, fader.maximum);
  const ui::Id id = ui.id().with(fader.id_source);
  ui::Response response =
      context.interact(rect, id, usable ? ui::Sense{true, true, true} : ui::Sense::hover());
  // The thumb's centre travels between insets of 6 at both sides, so a 96 wide fader has 84 of
  // travel, and a pointer 42 past bar_left means position 0.5.
  const float bar_left = rect.min.x + kBarInset;
  const float bar_width = std::max(rect.width() - 2.0f * kBarInset, kBarMinimumWidth);
  double next = fader.value;
  if (usable) {
    if (response.is_pointer_button_down_on || response.clicked) context.request_focus(id);
    // Tested before the click branch, since a double click would otherwise also set the value
    // under the pointer.
    if (response.double_clicked && fader.default_value) {
      next = *fader.default_value;
    } else if ((response.dragged || response.clicked || response.drag_started) &&
               response.pointer_position) {
      // Shift makes the drag relative and slower: 8.4 of 84 is a tenth of the travel and moves the
      // position by 0.015. A plain drag is absolute, so letting go of Shift midway moves the thumb
      // to the pointer.
      if (context.modifiers().shift && response.dragged) {
        const double travel = response.drag_delta.x / bar_width * 0.15;
        next = fader_value_of(fader, fader_position_of(fader, fader.value) + travel);
      } else {
        next = fader_value_of(fader, (response.pointer_position->x - bar_left) / bar_width);
      }
    }
    if (response.has_focus) {
      const ui::Modifiers held = context.modifiers();
      if (!held.ctrl && !held.alt && !held.command) {
        // Computed from the value before this frame's pointer input, so a key replaces a pointer
        // edit made in the same frame.
        if (auto keyed = keyboard_value(context, fader, fader.value)) next = *keyed;
      }
    }
    // Also corrects an incoming value outside the range, which is then reported as changed without
    // any input. A NaN passes through std::clamp and is stopped by the finite test below.
    next = std::clamp(next, fader.minimum, fader.maximum);
    if (std::isfinite(next) && !fader_same_bits(next, fader.value)) {
      fader.value = next;
      response.changed = true;
    }
  }
  // A sizing pass needs the allocated rectangle only, so nothing is painted.
  if (ui.is_sizing_pass()) return response;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const bool dark = theme.dark;
  ui::Painter painter = ui.painter();
  const bool active = response.hovered || response.dragged;
  kit::kit_paint_centered_text(painter, {rect.min.x, rect.min.y}, {}, fader.label,
                               ui::FontId{11.4f, "proportional"}, theme.text_muted);
  kit::kit_paint_centered_text(
      painter, {rect.max.x, rect.min.y}, {kit::KitAlign::Max, kit::KitAlign::Min}, fader.value_text,
      ui::FontId{10.8f, "proportional"}, response.dragged ? theme.accent_text : theme.text);
  // In the 38 high fader the centre sits at 27.5 and the track runs from 18.5 to 36.5, which
  // leaves the top for label and value.
  const float centre = rect.max.y - 10.5f;
  const Rect track{{rect.min.x, centre - 9.0f}, {rect.max.x, centre + 9.0f}};
  painter.rect(track, ui::CornerRadius::same(4.0f),
               dark ? kit::kit_color_lerp(theme.background, theme.surface, 0.22f)
                    : kit::kit_color_lerp(theme.background, theme.border, 0.28f),
               {1.0f, fader_times(theme.border, dark ? 0.72f : 0.8f)});
  for (int i = 0; i <= 8; ++i) {
    const float x = rect.min.x + rect.width() * static_cast<float>(i) / 8.0f;
    // Of the nine ticks, 0, 4 and 8 are major: both ends and the middle.
    const bool major = i % 4 == 0;
    const float length = major ? 3.5f : 2.2f;
    const ui::Stroke stroke{
        major ? 1.1f : 0.9f,
        fader_times(theme.text_muted, major ? (dark ? 0.62f : 0.68f) : (dark ? 0.34f : 0.42f))};
    painter.line_segment({x, track.min.y + 1.5f}, {x, track.min.y + 1.5f + length}, stroke);
    painter.line_segment({x, track.max.y - 1.5f - length}, {x, track.max.y - 1.5f}, stroke);
  }
  const auto x_of = [&](double value) {
    return bar_left +
           static_cast<float>(std::clamp(fader_position_of(fader, value), 0.0, 1.0)) * bar_width;
  };
  if (fader.default_value) {
    const float x = x_of(*fader.default_value);
    const ui::Stroke stroke{1.2f, fader_times(theme.text, dark ? 0.48f : 0.45f)};
    painter.line_segment({x, track.min.y + 1.2f}, {x, track.min.y + 5.5f}, stroke);
    painter.line_segment({x, track.max.y - 5.5f}, {x, track.max.y - 1.2f}, stroke);
  }
  const Rect groove{{rect.min.x, centre - 2.2f}, {rect.max.x, centre + 2.2f}};
  painter.rect_filled(groove, ui::CornerRadius::same(2.0f),
                      dark ? Color32::from_straight(0x04, 0x06, 0x0A, 0xD7)
                           : kit::kit_color_lerp(theme.border, theme.text, 0.2f));
  // Without a usable range the thumb rests at the left end.
  const float value_x = usable ? x_of(fader.value) : bar_left;
  const Color32 fill = active ? theme.accent : fader_times(theme.accent, 0.85f);
  if (fader.bipolar) {
    const bool zero_inside = fader.minimum <= 0.0 && 0.0 <= fader.maximum;
    // A bipolar fill grows from zero, at position 0.5 for a linear -1..1. If the range excludes
    // zero it grows from the middle of the bar.
    const float zero_x = zero_inside ? x_of(0.0) : bar_left + 0.5f * bar_width;
    // Below this distance the fill would be a sliver hidden under the thumb.
    if (std::abs(value_x - zero_x) > 0.75f) {
      painter.rect_filled({{std::min(zero_x, value_x), groove.min.y + 0.5f},
                           {std::max(zero_x, value_x), groove.max.y - 0.5f}},
                          ui::CornerRadius::same(2.0f), fill);
    }
  } else if (value_x - bar_left > 1.2f) {
    painter.rect_filled({{bar_left, groove.min.y + 0.5f}, {value_x, groove.max.y - 0.5f}},
                        ui::CornerRadius::same(2.0f), fill);
  }
  // Painted after the fill so that it covers the fill's end.
  painter.circle({value_x, centre}, 6.0f, theme.surface_raised, {1.0f, theme.border});
  if (response.has_focus) {
    const Rect halo{{rect.min.x - 1.5f, rect.min.y - 1.5f}, {rect.max.x + 1.5f, rect.max.y + 1.5f}};
    painter.rect_stroke(halo, ui::CornerRadius::same(6.0f), {1.5f, theme.accent},
                        ui::StrokeKind::Outside);
  }
  return response;
}

}  // namespace veltrane::workbench
