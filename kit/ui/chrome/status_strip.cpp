/*
 * Draws a one-line status bar in two steps: kit_status_strip opens the bottom panel, paints its
 * ground and top line, and kit_status_strip_content fills the inset area. The content step
 * measures the side text first, because status_strip_split decides how much room the message gets,
 * and then paints the dot or badge, the message and the hover text. Nothing is kept between
 * frames. The returned layout holds this frame's measures, counted from the left edge of the
 * content's own rectangle, not of the panel.
 */
#include "kit/ui/chrome/status_strip.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

using ui::Rect;
using ui::Vec2;

constexpr float kStripHeight = 29.0f;

struct StripKindLook {
  Color32 color;
  KitIcon icon = KitIcon::None;
};

// Plain, and a value outside the enum, both end at the last return, so the strip gets a muted look
// without an icon.
StripKindLook strip_kind_look(const KitTheme& theme, StatusKind kind) {
  switch (kind) {
    case StatusKind::Info:
      return {theme.accent_text, KitIcon::Info};
    case StatusKind::Success:
      return {theme.success, KitIcon::CheckCircle};
    case StatusKind::Warning:
      return {theme.warning, KitIcon::Warning};
    case StatusKind::Error:
      return {theme.danger, KitIcon::AlertCircle};
    case StatusKind::Plain:
      break;
  }
  return {theme.text_muted, KitIcon::None};
}

// Mixes the kind's colour into the text colour instead of using it pure, so the message stays
// closer to normal text than its icon. Light themes take the larger share, such as 0.72 against
// 0.36 for an error.
Color32 message_color(const KitTheme& theme, StatusKind kind) {
  const bool light = !theme.dark;
  switch (kind) {
    case StatusKind::Info:
      return kit_color_lerp(theme.text, theme.accent_text, light ? 0.65f : 0.35f);
    case StatusKind::Success:
      return kit_color_lerp(theme.text, theme.success, light ? 0.62f : 0.32f);
    case StatusKind::Warning:
      return kit_color_lerp(theme.text, theme.warning, light ? 0.68f : 0.38f);
    case StatusKind::Error:
      return kit_color_lerp(theme.text, theme.danger, light ? 0.72f : 0.36f);
    case StatusKind::Plain:
      break;
  }
  return kit_color_lerp(theme.text, theme.text_muted, 0.35f);
}

// A side_text that is set wins even when it is empty, which hides side_parts. Otherwise "12 ms"
// and "3 jobs" give "12 ms · 3 jobs"; the separator depends on the text gathered so far, so empty
// parts at the front add nothing.
std::string side_text_of(const StatusStrip& strip) {
  if (strip.side_text) return *strip.side_text;
  std::string joined;
  for (const std::string& part : strip.side_parts) {
    if (!joined.empty()) joined += " · ";
    joined += part;
  }
  return joined;
}

std::string panel_name(ui::Id id) { return "vevud-status-strip-" + std::to_string(id.value()); }

}  // namespace

// The side text gets its own width but at most half the strip. Width 400 with a text of 120 gives
// a share of 120 and a gap of 8; width 10 with a text of 80 gives 5 and 5, so share and gap
// together stay within the width. Without a side text both are 0.
StatusStripSplit status_strip_split(float width, float side_width) {
  StatusStripSplit split;
  split.side_share = std::max(std::min(width / 2.0f, side_width), 0.0f);
  if (split.side_share > 0.0f) split.gap = std::min(width - split.side_share, 8.0f);
  return split;
}

StatusStripLayout kit_status_strip_content(ui::Ui& ui, const StatusStrip& strip,
                                           const KitTheme& theme) {
  ui::Context& context = ui.ctx();
  const Rect max = ui.max_rect();
  const float height = std::min(max.height(), kStripHeight);
  StatusStripLayout layout;
  layout.rect = ui.allocate({std::max(max.width(), 0.0f), std::max(height, 0.0f)});
  const ui::Response response = context.interact(layout.rect, strip.id, ui::Sense::hover());
  detail::describe_widget(context, response, "label", strip.message);
  // The space is taken and the widget described even when the strip is out of view; in that case
  // the layout has its rectangle and zeros elsewhere.
  if (!detail::is_visible(ui, layout.rect)) return layout;

  const Rect r = layout.rect;
  ui::Painter painter = ui.painter();
  const std::string side = side_text_of(strip);
  const ui::FontId side_font{11.0f, "monospace"};
  const float side_width = side.empty() ? 0.0f : kit_text_width(painter, side, side_font);
  const StatusStripSplit split = status_strip_split(r.width(), side_width);
  layout.side_share = split.side_share;
  layout.gap = split.gap;
  layout.message_area_end = r.width() - split.side_share - split.gap;
  if (split.side_share > 0.0f) {
    const Rect share{{r.max.x - split.side_share, r.min.y}, r.max};
    child_area(ui, "performance", share, [&](ui::Ui& area) {
      ui::Painter p = area.painter();
      const KitTextGalley fitted = kit_text_galley(p, side, side_font, share.width());
      if (fitted.galley) {
        kit_paint_text_galley(p, {share.min.x, share.center().y - fitted.galley->size.y / 2.0f},
                              fitted.galley, theme.text_muted);
      }
    });
  }

  const StripKindLook look = strip_kind_look(theme, strip.kind);
  float area_end = layout.message_area_end;
  if (strip.kind == StatusKind::Plain) {
    painter.circle({r.min.x + 3.5f, r.center().y}, 3.2f, theme.text_muted, {});
    layout.message_start = 14.0f;
  } else {
    layout.message_start = 26.0f;
    // Keeps 8 points free before the gap for the badge's right end. This changes the local end,
    // while layout.message_area_end keeps the split's value.
    area_end -= 8.0f;
  }
  const ui::FontId font{11.5f, "proportional"};
  const float available = area_end - layout.message_start;
  const float full_width = kit_text_width(painter, strip.message, font);
  if (strip.kind != StatusKind::Plain) {
    // The badge wraps the message: 26 points up to the text, the text, then 8 after it. A
    // 100-point message with enough room gives 134. The inner clamp handles a negative room, the
    // outer one stops the badge at area_end.
    const float badge_width =
        std::min(8.0f + std::min(full_width, std::max(available, 0.0f)) + 26.0f, area_end);
    // The icon spans 6.5 to 19.5 points from the left, so a badge of 20 or less could not hold it.
    if (badge_width > 20.0f) {
      const Rect badge{{r.min.x, r.center().y - 10.5f},
                       {r.min.x + badge_width, r.center().y + 10.5f}};
      painter.rect(badge, ui::CornerRadius::same(6.0f),
                   kit_color_scaled(look.color, theme.dark ? 0.14f : 0.11f),
                   {1.0f, kit_color_scaled(look.color, theme.dark ? 0.36f : 0.32f)},
                   ui::StrokeKind::Inside);
      paint_kit_icon(
          look.icon, painter,
          Rect::from_min_size({r.min.x + 13.0f - 6.5f, r.center().y - 6.5f}, {13.0f, 13.0f}),
          look.color);
      layout.badge = badge;
    }
  }
  if (available > 4.0f) {
    const KitTextGalley fitted = kit_text_galley(painter, strip.message, font, available);
    if (fitted.galley) {
      kit_paint_text_galley(
          painter, {r.min.x + layout.message_start, r.center().y - fitted.galley->size.y / 2.0f},
          fitted.galley, message_color(theme, strip.kind));
    }
  }
  // A detail is offered on hover even if the message fits. Without one, hover repeats the message
  // when it was too wide, with half a point of tolerance for rounding.
  if (strip.detail) {
    layout.hover_text = strip.message + "\n" + *strip.detail;
  } else if (full_width > available + 0.5f) {
    layout.hover_text = strip.message;
  }
  if (layout.hover_text) detail::hover_text_show(context, response, *layout.hover_text);
  return layout;
}

StatusStripLayout kit_status_strip(ui::Context& context, const StatusStrip& strip) {
  const Rect available = context.available_rect();
  const Rect bar{{available.min.x, available.max.y - kStripHeight}, available.max};
  StatusStripLayout layout;
  ui::bottom_panel(context, panel_name(strip.id), kStripHeight, [&] {
    ui::Ui root(context, ui::LayerId::foreground(), strip.id, bar);
    const KitTheme theme = kit_theme_for_ui(root);
    ui::Painter painter = root.painter();
    painter.rect_filled(bar, {}, theme.surface);
    // The content is inset by 14 and 12 points, while the ground and the top line span the whole
    // bar.
    const Rect inner{{bar.min.x + 14.0f, bar.min.y}, {bar.max.x - 12.0f, bar.max.y}};
    root.scope(ui::Id::make("content"), inner,
               [&](ui::Ui& content) { layout = kit_status_strip_content(content, strip, theme); });
    // The half-point offset centres the 1-point line on the bar's first row, so it fills that row
    // instead of straddling its edge.
    painter.line_segment({bar.min.x, bar.min.y + 0.5f}, {bar.max.x, bar.min.y + 0.5f},
                         {1.0f, theme.border});
  });
  return layout;
}

}  // namespace veltrane::kit
