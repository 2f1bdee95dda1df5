#include "kit/ui/controls/callout.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;
using ui::Vec2;

constexpr float kMarginX = 13.0f;
constexpr float kMarginY = 10.0f;
constexpr float kSmallButtonHeight = 24.0f;
constexpr float kCloseWidth = 30.0f;

KitIcon default_icon(KitStatus status) {
  switch (status) {
    case KitStatus::Success:
      return KitIcon::Check;
    case KitStatus::Warning:
      return KitIcon::Warning;
    case KitStatus::Danger:
      return KitIcon::AlertCircle;
    default:
      return KitIcon::Info;
  }
}

// The close button at `right` (its right edge), vertically centred on `cy`.
bool close_button(ui::Ui& ui, const KitCallout& callout, float right, float cy) {
  const IconButtonMeasures m = icon_button_measures(IconButtonSize::Small, false);
  const Rect place{{right - m.width, cy - m.height / 2.0f}, {right, cy + m.height / 2.0f}};
  bool clicked = false;
  ui.scope(ui::Id::make("close"), place, [&](ui::Ui& inner) {
    clicked = kit_icon_button_show(inner, {callout.close_label, KitIcon::Close, KitStatus::None,
                                           ButtonVariant::Ghost, IconButtonSize::Small, false})
                  .clicked;
  });
  return clicked;
}

bool action_button(ui::Ui& ui, const KitCallout& callout, float width, float right, float cy) {
  const Rect place{{right - width, cy - kSmallButtonHeight / 2.0f},
                   {right, cy + kSmallButtonHeight / 2.0f}};
  bool clicked = false;
  ui.scope(ui::Id::make("action"), place, [&](ui::Ui& inner) {
    KitButton button;
    button.label = *callout.action_label;
    button.min_width = width;
    button.variant =
        callout.status == KitStatus::Danger ? ButtonVariant::DangerSoft : ButtonVariant::Secondary;
    button.size = ButtonSize::Small;
    clicked = kit_button_show(inner, button).clicked;
  });
  return clicked;
}

struct TextBlock {
  GalleyRef title;
  GalleyRef body;
  float height = 0.0f;
};

TextBlock lay_out_text(const Painter& painter, const KitCallout& callout, float width, float gap) {
  TextBlock block;
  block.title = detail::wrapped_galley(painter, callout.title,
                                       ui::FontId{13.0f, std::string(kKitEmphasisFamily)}, width);
  block.height = block.title->size.y;
  if (!callout.body.empty()) {
    block.body =
        detail::wrapped_galley(painter, callout.body, ui::FontId{12.0f, "proportional"}, width);
    block.height += gap + block.body->size.y;
  }
  return block;
}

float paint_text(Painter& painter, const TextBlock& block, Vec2 at, float gap,
                 const KitTheme& theme, Color32 body_color) {
  kit_paint_text_galley(painter, at, block.title, theme.text);
  float y = at.y + block.title->size.y;
  if (block.body) {
    y += gap;
    kit_paint_text_galley(painter, {at.x, y}, block.body, body_color);
    y += block.body->size.y;
  }
  return y;
}

}  // namespace

Color32 kit_callout_status_color(const KitTheme& theme, KitStatus status) {
  switch (status) {
    case KitStatus::Neutral:
      return theme.text_muted;
    case KitStatus::Success:
      return theme.success;
    case KitStatus::Warning:
      return theme.warning;
    case KitStatus::Danger:
      return theme.danger;
    default:
      return theme.accent_text;
  }
}

CalloutMetrics kit_callout_metrics(const ui::Ui& ui, float available_width,
                                   const KitCallout& callout, Color32) {
  CalloutMetrics m;
  const float w = detail::at_least(available_width, 1.0f);
  m.close_width = callout.closable ? kCloseWidth : 0.0f;
  if (callout.action_label) {
    const float text =
        kit_text_width(ui.painter(), *callout.action_label, ui::FontId{12.0f, "proportional"});
    m.action_width = std::max(text + 22.0f, 76.0f);
  }
  const float rest = w - 20.0f - 10.0f - m.close_width;
  m.action_inline = !callout.action_label || rest - (10.0f + m.action_width) >= 170.0f;
  m.side_by_side = rest >= 88.0f;
  return m;
}

KitCalloutResponse kit_callout_show(ui::Ui& outer, const KitCallout& callout) {
  ui::Context& context = outer.ctx();
  const KitTheme theme = kit_theme_for_ui(outer);
  const ui::Id id = outer.id().with(callout.id_salt);
  const KitIcon icon = callout.icon == KitIcon::None ? default_icon(callout.status) : callout.icon;
  const Color32 s = kit_callout_status_color(theme, callout.status);
  Color32 fill;
  Color32 border;
  if (callout.status == KitStatus::Neutral) {
    fill = theme.surface;
    border = kit_color_lerp(theme.surface, theme.border, 0.35f);
  } else {
    fill = kit_color_lerp(theme.surface_raised, s, theme.dark ? 0.09f : 0.055f);
    border = kit_color_lerp(fill, s, theme.dark ? 0.18f : 0.14f);
  }
  const Color32 body_color = kit_color_lerp(theme.text, theme.text_muted, 0.62f);

  KitCalloutResponse out;
  outer.scope([&](ui::Ui& area) {
    const Vec2 origin = area.max_rect().min;
    const float frame_width = detail::at_least(area.max_rect().width(), 2.0f * kMarginX + 1.0f);
    const float w = frame_width - 2.0f * kMarginX;
    const float left = origin.x + kMarginX;
    const float right = left + w;
    float y = origin.y + kMarginY;

    // The frame goes below the content, which is laid out first.
    const std::size_t frame_slot = context.graphics().list(area.layer()).size();
    Painter painter = area.painter();
    const CalloutMetrics m = kit_callout_metrics(area, w, callout, s);

    area.scope(
        id.with("content"), {{left, y}, {right, std::numeric_limits<float>::infinity()}},
        [&](ui::Ui& inner) {
          if (m.side_by_side) {
            const float t =
                m.action_inline && m.action_width > 0.0f ? m.action_width + 10.0f : 0.0f;
            const float column = std::max(w - 20.0f - 4.0f - 10.0f - m.close_width - t, 1.0f);
            const TextBlock text = lay_out_text(painter, callout, column, 3.0f);
            const bool buttons = callout.closable || (m.action_inline && callout.action_label);
            const float height =
                std::max({22.0f, text.height, buttons ? kSmallButtonHeight : 0.0f});
            const float cy = y + height / 2.0f;
            const Rect cell{{left, cy - 11.0f}, {left + 24.0f, cy + 11.0f}};
            if (callout.status != KitStatus::Neutral) {
              painter.circle(cell.center(), 11.0f, kit_with_straight_alpha(s, theme.dark ? 28 : 22),
                             {});
            }
            const Vec2 c = cell.center();
            paint_kit_icon(icon, painter, {{c.x - 7.75f, c.y - 7.75f}, {c.x + 7.75f, c.y + 7.75f}},
                           s);
            paint_text(painter, text, {cell.max.x + 10.0f, cy - text.height / 2.0f}, 3.0f, theme,
                       body_color);
            float button_right = right;
            if (callout.closable) {
              out.dismissed = close_button(inner, callout, button_right, cy);
              button_right -= icon_button_measures(IconButtonSize::Small, false).width + 6.0f;
            }
            if (m.action_inline && callout.action_label) {
              out.action_clicked = action_button(inner, callout, m.action_width, button_right, cy);
            }
            y += height;
          } else {
            const float row = callout.closable ? kSmallButtonHeight : 18.0f;
            const float cy = y + row / 2.0f;
            paint_kit_icon(icon, painter, {{left, cy - 9.0f}, {left + 18.0f, cy + 9.0f}}, s);
            if (callout.closable) out.dismissed = close_button(inner, callout, right, cy);
            y += row + 4.0f;
            const TextBlock text = lay_out_text(painter, callout, w, 2.0f);
            y = paint_text(painter, text, {left, y}, 2.0f, theme, body_color);
          }
          if (callout.action_label && !m.action_inline) {
            y += 8.0f;
            const float width = std::min(m.action_width, std::max(w, 1.0f));
            out.action_clicked =
                action_button(inner, callout, width, right, y + kSmallButtonHeight / 2.0f);
            y += kSmallButtonHeight;
          }
        });

    const Rect frame{origin, {origin.x + frame_width, y + kMarginY}};
    area.allocate({frame.width(), frame.height()});
    if (detail::is_visible(area, frame)) {
      ui::Graphics scratch;
      Painter under(scratch, area.layer(), painter.clip_rect());
      under.set_opacity(painter.opacity());
      under.rect(frame, CornerRadius::same(8), fill, Stroke{1.0f, border}, StrokeKind::Inside);
      // Fetched again: the content may have opened layers, moving the lists.
      auto& shapes = context.graphics().list(area.layer());
      if (const auto* made = scratch.find(area.layer())) {
        shapes.insert(shapes.begin() + static_cast<std::ptrdiff_t>(frame_slot), made->begin(),
                      made->end());
      }
      const std::uint8_t sheen = theme.dark ? 0x0C : 0x5F;
      kit_paint_top_sheen(painter, frame, CornerRadius{8, 8, 0, 0},
                          Color32::from_premultiplied(sheen, sheen, sheen, sheen));
    }
    const Response frame_response = context.interact(frame, id, ui::Sense::hover());
    if (callout.hover_text) detail::hover_text_show(context, frame_response, *callout.hover_text);
  });
  return out;
}

Response kit_badge_show(ui::Ui& ui, const KitBadge& badge) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const Color32 s = kit_callout_status_color(theme, badge.status);
  Painter painter = ui.painter();
  GalleyRef text = kit_text_galley_nowrap(painter, badge.text, ui::FontId{11.0f, "proportional"});
  const Vec2 size{std::ceil(text->size.x + 14.0f), std::max(std::ceil(text->size.y + 6.0f), 20.0f)};
  const Rect rect = ui.allocate(size);
  const Response response =
      context.interact(rect, ui.id().with(badge.text).with("badge"), ui::Sense::hover());
  detail::describe_widget(context, response, "label", badge.text);
  if (detail::is_visible(ui, rect)) {
    painter.rect(rect, CornerRadius::same(6), kit_with_straight_alpha(s, 20),
                 Stroke{1.0f, kit_with_straight_alpha(s, 44)}, StrokeKind::Inside);
    // Centre the glyphs' ink, not the row box, within ±1.5.
    float ink_top = std::numeric_limits<float>::infinity();
    float ink_bottom = -std::numeric_limits<float>::infinity();
    for (const ui::Row& row : text->rows) {
      for (const ui::Glyph& glyph : row.glyphs) {
        if (!glyph.quad.is_valid() || glyph.quad.height() <= 0.0f) continue;
        ink_top = std::min(ink_top, glyph.quad.min.y);
        ink_bottom = std::max(ink_bottom, glyph.quad.max.y);
      }
    }
    float correction = 0.0f;
    if (ink_top <= ink_bottom) {
      correction = std::clamp(text->size.y / 2.0f - (ink_top + ink_bottom) / 2.0f, -1.5f, 1.5f);
    }
    const Vec2 c = rect.center();
    kit_paint_text_galley(
        painter, {c.x - text->size.x / 2.0f, c.y - text->size.y / 2.0f + correction}, text, s);
  }
  return response;
}

}  // namespace veltrane::kit
