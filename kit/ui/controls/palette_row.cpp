/*
 * Shows a clickable row of icon and label and computes the contrast that keeps the icon legible.
 * The row settles its interaction state first, and the accessibility record, colours, cursor and
 * tooltip all follow from that state. On light themes the icon colour goes through the contrast
 * loop; on dark ones it is just lightened. The loop uses a shared table of luminances, while the
 * exact ratio is computed separately in double precision.
 */
#include "kit/ui/controls/palette_row.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/ui/controls/control_support.hpp"

namespace veltrane::kit {
namespace {

constexpr float kRowHeight = 26.0f;
constexpr float kMinRowWidth = 120.0f;

// Undoes the sRGB transfer curve for one byte. The cut-off falls between bytes 10 (0.0392) and 11
// (0.0431), as does the one in the double version, so both take the same branch for a given byte.
float channel_luminance_of(int byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Every row repeats the contrast loop each frame: one table of the same
// single-precision values instead of three powers per colour.
float channel_luminance(std::uint8_t byte) {
  // Filled on the first call and read-only afterwards. A byte index cannot leave the 256 entries.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = channel_luminance_of(i);
    return t;
  }();
  return table[byte];
}

double channel_luminance_exact(std::uint8_t byte) {
  const double c = static_cast<double>(byte) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Each premultiplied byte moved 12 % of the way to 255.
Color32 lightened(Color32 c) {
  // A byte of 100 goes to 118.6 before rounding. Alpha moves by the same rule, so no colour byte
  // overtakes it and the result stays validly premultiplied.
  const auto up = [](std::uint8_t v) { return kit_round_byte(v + (255.0 - v) * 0.12); };
  return {up(c.r), up(c.g), up(c.b), up(c.a)};
}

}  // namespace

float kit_relative_luminance(Color32 color) {
  return 0.2126f * channel_luminance(color.r) + 0.7152f * channel_luminance(color.g) +
         0.0722f * channel_luminance(color.b);
}

Color32 kit_readable_on(Color32 foreground, Color32 background) {
  const float lb = kit_relative_luminance(background);
  // The direction is fixed once from the background, so the loop cannot swing between black and
  // white.
  const Color32 target = lb > 0.4f ? Color32::black() : Color32::white();
  Color32 f = foreground;
  for (int step = 0; step < 32; ++step) {
    const float lf = kit_relative_luminance(f);
    // The 0.05 terms keep the divisor above zero; white on black gives 1.05 / 0.05 = 21.
    const float ratio = (std::max(lf, lb) + 0.05f) / (std::min(lf, lb) + 0.05f);
    // Tested before mixing, so a colour that already contrasts enough is returned unchanged.
    if (ratio >= 4.5f) break;
    const Color32 next = kit_color_lerp(f, target, 0.15f);
    // Once byte rounding swallows a step, further steps would give the same colour again.
    if (next == f) break;
    f = next;
  }
  return f;
}

double kit_contrast_ratio(Color32 a, Color32 b) {
  const auto luminance = [](Color32 c) {
    return 0.2126 * channel_luminance_exact(c.r) + 0.7152 * channel_luminance_exact(c.g) +
           0.0722 * channel_luminance_exact(c.b);
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Response kit_palette_row_show(ui::Ui& ui, KitIcon icon, Color32 icon_color, std::string_view label,
                              bool enabled, std::optional<std::string_view> tooltip) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const Rect rect =
      ui.allocate({detail::at_least(ui.max_rect().width(), kMinRowWidth), kRowHeight});
  const ui::Sense sense = enabled ? ui::Sense::focusable_click() : ui::Sense::hover();
  Response response = context.interact(rect, ui.id().with(label).with("palette-row"), sense);
  // A disabled row reacts to nothing, the toolkit's enabled state aside.
  const bool live = enabled && response.enabled;
  // Must come before the record is filled and the colours are chosen, since both read these
  // fields.
  if (!live) {
    response.clicked = false;
    response.hovered = false;
    response.enabled = false;
  }
  detail::describe_widget(context, response, "button", label);

  const bool hovered = response.hovered;
  if (detail::is_visible(ui, rect)) {
    Painter painter = ui.painter();
    if (hovered) painter.rect_filled(rect, ui::CornerRadius::same(5), theme.surface_hover);
    Color32 color;
    if (!live) {
      color = theme.text_muted.linear_multiply(0.5f);
    } else if (theme.dark) {
      color = lightened(icon_color);
    } else {
      color = kit_readable_on(icon_color, theme.surface_raised);
    }
    const float cy = rect.center().y;
    const float half = 13.5f / 2.0f;
    paint_kit_icon(
        icon, painter,
        Rect{{rect.min.x + 14.0f - half, cy - half}, {rect.min.x + 14.0f + half, cy + half}},
        color);
    // A row 200 wide leaves 200 - 8 - 28 = 164 for the label.
    const float max_width = std::max(rect.max.x - 8.0f - (rect.min.x + 28.0f), 24.0f);
    const KitTextGalley text =
        kit_text_galley(painter, label, ui::FontId{11.8f, "proportional"}, max_width);
    kit_paint_text_galley(painter, {rect.min.x + 28.0f, cy - text.galley->size.y / 2.0f},
                          text.galley, live ? theme.text : theme.text_muted.linear_multiply(0.65f));
  }
  if (hovered) context.set_cursor(ui::CursorIcon::Hand);
  // `hovered` was cleared above for a disabled row, so the flag asks for the plain pointer test;
  // otherwise its tooltip would not appear.
  if (tooltip) detail::hover_text_show(context, response, *tooltip, !live);
  return response;
}

}  // namespace veltrane::kit
