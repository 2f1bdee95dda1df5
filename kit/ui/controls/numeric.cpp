/*
 * Turns a number into display text and paints the handle of a fader. The two parts share no data:
 * the formatter sees just the value and its format, while the painter gets a position already in
 * screen coordinates plus the response that tells whether the handle is hovered or dragged.
 * Painting starts by fixing the handle's centre, then picks colours, then draws from the shadow
 * upward.
 */
#include "kit/ui/controls/numeric.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Rect;
using ui::Stroke;
using ui::StrokeKind;

constexpr float kHalfWidth = 9.0f;
constexpr float kHalfHeight = 8.5f;

// The non-finite cases return early, so the buffer below has to hold finite numbers alone.
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits; sign and point add two.
  std::string text(static_cast<std::size_t>(decimals) + 320, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
  // to_chars writes no terminator and reports where it stopped; the unused zero bytes are cut off
  // here.
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

}  // namespace

std::string kit_format_value(double value, const ValueFormat& format) {
  if (format.custom) return format.custom(value);
  // With four decimals 0.0004 stays "0.0004" while 0.002 becomes "+0.0020". NaN fails the
  // comparison and gets no sign.
  std::string text = format.show_plus && value > 0.0005 ? "+" : "";
  text += fixed(value, format.decimals);
  if (!format.unit.empty()) {
    text += ' ';
    text += format.unit;
  }
  return text;
}

void kit_paint_fader_handle(ui::Painter& painter, const KitTheme& theme, Rect track, float centre_y,
                            float value_x, const ui::Response& response) {
  float x = track.center().x;
  // On a narrower track `low` would exceed `high`, which std::clamp does not allow, so the track's
  // centre is kept. For a track from 0 to 100 the centre stays within 9 and 91.
  if (track.width() >= 2.0f * kHalfWidth) {
    const float low = track.min.x + kHalfWidth;
    const float high = track.max.x - kHalfWidth;
    // std::clamp would pass NaN through into the geometry; the low end is used instead.
    x = std::isnan(value_x) ? low : std::clamp(value_x, low, high);
  }
  const Rect handle{{x - kHalfWidth, centre_y - kHalfHeight},
                    {x + kHalfWidth, centre_y + kHalfHeight}};
  const CornerRadius radius = CornerRadius::same(3);
  const bool dragged = response.dragged;
  // A drag counts as hovering because the pointer may leave the handle while it is held.
  const bool hovered = response.hovered || dragged;
  const bool dark = theme.dark;

  Color32 fill = theme.surface_raised;
  if (dark)
    fill = kit_color_lerp(theme.surface_raised, theme.surface_hover, hovered ? 0.85f : 0.55f);
  Color32 border = kit_color_lerp(fill, theme.border, 0.8f);
  Color32 line = dark ? Color32::from_straight(0xF5, 0xF8, 0xFC, 235) : theme.text;
  // Dragging is tested first, so it wins when the handle is also hovered.
  if (dragged) {
    border = theme.accent;
    line = theme.accent;
  } else if (response.hovered) {
    border = theme.accent.linear_multiply(0.82f);
    line = dark ? kit_color_lerp(theme.accent, Color32::white(), 0.35f) : theme.accent;
  }

  const ui::Shadow shadow =
      dark ? ui::Shadow{{0, 1}, 4, 0, Color32::from_premultiplied(0, 0, 0, 64)}
           : ui::Shadow{{0, 1}, 3, 0, Color32::from_premultiplied(0, 0, 0, 13)};
  // The order matters from here on: each shape covers the ones before it, and the value line comes
  // last so that nothing hides it.
  kit_paint_soft_shadow(painter, handle, radius, shadow);
  kit_paint_gradient_rect(painter, handle, radius, fill, fill);
  const ui::Vec2 c = handle.center();
  painter.rect_filled({{c.x - 3.5f, c.y - 7.0f}, {c.x + 3.5f, c.y + 7.0f}}, CornerRadius::same(2),
                      Color32::from_premultiplied(0, 0, 0, dark ? 52 : 18));
  const Color32 grip = dark ? Color32::from_premultiplied(0x1A, 0x1A, 0x1A, 0x1A)
                            : Color32::from_premultiplied(0, 0, 0, 28);
  for (float gx : {x - 5.0f, x + 5.0f}) {
    painter.line_segment({gx, handle.min.y + 3.0f}, {gx, handle.max.y - 3.0f}, Stroke{1.0f, grip});
  }
  // Four equal premultiplied bytes are white at that opacity.
  const std::uint8_t sheen = dark ? 0x1C : 0x78;
  kit_paint_top_sheen(painter, handle, radius,
                      Color32::from_premultiplied(sheen, sheen, sheen, sheen));
  painter.rect_stroke(handle, radius, Stroke{1.0f, border}, StrokeKind::Inside);
  painter.line_segment({x, handle.min.y + 2.0f}, {x, handle.max.y - 2.0f}, Stroke{1.8f, line});
}

}  // namespace veltrane::kit
