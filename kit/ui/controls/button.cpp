/*
 * Draws the kit's text buttons and icon buttons and reports their clicks. Both show functions
 * follow one path: look up measures and colours, allocate a rectangle, let the context interact
 * with it, then paint from the response. For text buttons, button_layout does the arithmetic
 * without drawing, and paint_button_content must use the same advances and paddings to land in the
 * space it reserved. The hover fade is held by the context under an id derived from the widget's,
 * so the button structs carry no state. Shortcut hints are turned into text here too.
 */
#include "kit/ui/controls/button.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/surface.hpp"

namespace veltrane::kit {
namespace {

using detail::at_least;
using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;
using ui::Vec2;

constexpr float kHoverSeconds = 0.1f;
constexpr float kShortcutFontSize = 11.0f;

bool fill_variant(ButtonVariant v) {
  return v == ButtonVariant::Primary || v == ButtonVariant::Danger;
}

Color32 premultiplied_white(std::uint8_t alpha) {
  return Color32::from_premultiplied(alpha, alpha, alpha, alpha);
}

// Hover (or keyboard focus) of an enabled button, faded over 0.1 s.
float hover_value(ui::Context& context, const Response& response, const KitTheme& theme) {
  // A disabled button aims for 0, so its highlight fades out even while the pointer rests on it.
  // The fade is stored under the response's id with "hover" added, so it belongs to one widget.
  const bool enabled = context.enabled();
  const bool target = enabled && (response.hovered || detail::shows_focus(context, response));
  return kit_transition_value(kHoverSeconds, TransitionCurve::Linear, context,
                              response.id.with("hover"), target ? 1.0f : 0.0f, theme.reduced_motion,
                              false)
      .value;
}

Color32 background(ui::Context& context, const Response& response, const ButtonColors& colors,
                   const KitTheme& theme, float hover) {
  // A press replaces the faded colour at once, without a transition, and ends as soon as the
  // pointer leaves the button. The pressed shade starts from the hover fill: darker in dark
  // themes, lighter in light ones.
  const bool pressed =
      context.enabled() && response.hovered && context.pointer_down(ui::PointerButton::Primary);
  if (pressed) return kit_color_shade(colors.hover_fill, theme.dark, 0.08f);
  return kit_color_lerp(colors.fill, colors.hover_fill, hover);
}

void paint_focus_ring(Painter& painter, Rect rect, float radius, ButtonVariant variant,
                      const KitTheme& theme) {
  // A Primary button is filled with the accent, where an accent ring would vanish, so filled
  // variants take the text colour.
  const Color32 color = fill_variant(variant) ? theme.text : theme.accent;
  // The inset is half the 1.5-point stroke. Centred on the inset edge, the ring ends exactly at
  // the button's border and is not cut by the clip rectangle.
  const Rect inset{{rect.min.x + 0.75f, rect.min.y + 0.75f},
                   {rect.max.x - 0.75f, rect.max.y - 0.75f}};
  painter.rect_stroke(inset, CornerRadius::same(radius), Stroke{1.5f, color}, StrokeKind::Middle);
}

// Names the keys that have no printable character of their own; format_shortcut_label takes the
// empty result as a sign to try function keys, letters and other characters.
std::string_view key_name(input::Key key) {
  switch (key) {
    case input::keys::kDown:
      return "\xe2\x86\x93";  // ↓
    case input::keys::kLeft:
      return "\xe2\x86\x90";  // ←
    case input::keys::kRight:
      return "\xe2\x86\x92";  // →
    case input::keys::kUp:
      return "\xe2\x86\x91";  // ↑
    case input::keys::kBackspace:
      return "Backspace";
    case input::keys::kTab:
      return "Tab";
    case input::keys::kEnter:
      return "Return";
    case input::keys::kEscape:
      return "Escape";
    case input::keys::kSpace:
      return "Space";
    case input::keys::kDelete:
      return "Delete";
    case input::keys::kInsert:
      return "Insert";
    case input::keys::kHome:
      return "Home";
    case input::keys::kEnd:
      return "End";
    case input::keys::kPageUp:
      return "PageUp";
    case input::keys::kPageDown:
      return "PageDown";
    case input::keys::kKeypadEnter:
      return "Keypad Enter";
    default:
      return {};
  }
}

// Standard UTF-8 with one to four bytes: U+00E9 becomes C3 A9. The range is not checked here; the
// caller passes nothing above 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// F1 to F12 are SDL keycodes 0x4000003A to 0x40000045.
constexpr input::Key kF1 = 0x4000003A;
constexpr input::Key kF12 = 0x40000045;

}  // namespace

// Auto follows the theme: in a comfortable one it equals Medium, otherwise it is close to Small
// with a slightly larger icon.
ButtonMeasures button_measures(ButtonSize size, bool comfortable) {
  switch (size) {
    case ButtonSize::Auto:
      return comfortable ? ButtonMeasures{28, 12, 16, 13, 5} : ButtonMeasures{24, 9, 14.5f, 12, 5};
    case ButtonSize::Small:
      return {24, 9, 14, 12, 5};
    case ButtonSize::Medium:
      return {28, 12, 16, 13, 5};
    case ButtonSize::Large:
      return {34, 15, 17, 13.5f, 6};
  }
  // Reached for a value outside the enum. The call ends there, since the Auto case returns
  // straight away.
  return button_measures(ButtonSize::Auto, comfortable);
}

IconButtonMeasures icon_button_measures(IconButtonSize size, bool comfortable) {
  IconButtonMeasures m;
  switch (size) {
    case IconButtonSize::Auto:
      m = comfortable ? IconButtonMeasures{28, 28, 16, 0} : IconButtonMeasures{24, 24, 14.5f, 0};
      break;
    case IconButtonSize::Small:
      m = {24, 24, 14, 0};
      break;
    case IconButtonSize::Medium:
      m = {28, 28, 16, 0};
      break;
    case IconButtonSize::Wide:
      m = {30, 26, 15.5f, 0};
      break;
    case IconButtonSize::Large:
      m = {34, 34, 17.5f, 0};
      break;
    default:
      return icon_button_measures(IconButtonSize::Auto, comfortable);
  }
  // The tables leave the radius at 0 because it is derived here from the height: 34 gives 7, while
  // 24, 26 and 28 give 6. A new size needs no radius of its own.
  m.corner_radius = m.height >= 32.0f ? 7.0f : 6.0f;
  return m;
}

// Moves each channel the given share of the way to black or white and keeps the alpha. A channel
// of 200 becomes 180 with 0.1 toward black and 211 with 0.2 toward white.
Color32 kit_color_shade(Color32 color, bool toward_black, float amount) {
  if (color.a == 0) return Color32::transparent();
  const double t = toward_black ? 0.0 : 255.0;
  const double f = amount;
  const auto shade = [&](std::uint8_t c) { return kit_round_byte(c * (1.0 - f) + t * f); };
  if (color.a == 255) return Color32::opaque(shade(color.r), shade(color.g), shade(color.b));
  // A translucent colour is stored multiplied by its alpha, so it is made straight first;
  // otherwise shading toward white could push a channel above the alpha.
  const Color32 s = kit_to_straight(color);
  return kit_from_straight(shade(s.r), shade(s.g), shade(s.b), color.a);
}

Color32 kit_status_color(const KitTheme& theme, KitStatus status) {
  switch (status) {
    case KitStatus::Neutral:
      return theme.text_muted;
    case KitStatus::Success:
      return theme.success;
    case KitStatus::Warning:
      return theme.warning;
    case KitStatus::Danger:
      return theme.danger;
    // Catches KitStatus::None as well, so callers test for None before they draw a dot.
    default:
      return theme.accent;
  }
}

// Gives border, fill, hover fill and content colour in that order. The selected flag matters for
// Secondary and Ghost alone; there the fill and hover fill are equal, so a selected button does
// not change under the pointer until it is pressed.
ButtonColors button_colors(const KitTheme& t, ButtonVariant variant, bool selected) {
  const bool dark = t.dark;
  switch (variant) {
    case ButtonVariant::Primary:
      return {std::nullopt, t.accent, kit_color_shade(t.accent, true, dark ? 0.10f : 0.08f),
              t.on_accent};
    case ButtonVariant::Secondary:
      if (selected) {
        return {kit_color_scaled(t.accent, dark ? 0.6f : 0.45f), t.accent_soft, t.accent_soft,
                t.accent_text};
      }
      if (dark) {
        return {Color32::from_premultiplied(0x18, 0x18, 0x18, 0x18),
                kit_color_lerp(t.surface_raised, t.surface_hover, 0.42f),
                kit_color_lerp(t.surface_raised, t.surface_hover, 0.88f), t.text};
      }
      return {kit_color_lerp(t.border, t.text, 0.08f), t.surface_raised, t.surface_hover, t.text};
    case ButtonVariant::Ghost:
      if (selected) {
        return {kit_color_scaled(t.accent, dark ? 0.45f : 0.35f), t.accent_soft, t.accent_soft,
                t.accent_text};
      }
      return {std::nullopt, Color32::transparent(), t.surface_hover, t.text};
    case ButtonVariant::DangerSoft:
      return {std::nullopt, kit_color_lerp(t.surface_raised, t.danger, dark ? 0.14f : 0.08f),
              kit_color_lerp(t.surface_raised, t.danger, dark ? 0.22f : 0.14f), t.danger};
    case ButtonVariant::Danger: {
      // Dark themes use a fixed red instead of the theme's danger colour, because the label on it
      // is white in both themes.
      const Color32 fill = dark ? Color32::opaque(0xC4, 0x26, 0x22) : t.danger;
      return {std::nullopt, fill, kit_color_shade(fill, true, 0.08f), Color32::white()};
    }
  }
  return button_colors(t, ButtonVariant::Secondary, selected);
}

ButtonLayout button_layout(float available_width, bool has_label, bool has_indicator,
                           bool has_leading_icon, bool has_trailing_icon, float label_width,
                           bool has_shortcut, float shortcut_width, float icon_size, float padding,
                           float min_width, bool full_width, float height) {
  ButtonLayout l;
  const float p = padding;
  // Tighter padding for a side where an icon stands next to a label, 2 points less but not under
  // 6. An icon without a label keeps the full padding on both sides.
  const float q = std::max(p - 2.0f, 6.0f);
  // Must equal the step that paint_button_content makes after the dot: the dot ends at 6.7 points,
  // the rest is the gap after it.
  l.indicator_advance = has_indicator ? 13.0f : 0.0f;
  const auto advance = [&](bool has) {
    if (!has) return 0.0f;
    return has_label ? icon_size + 6.5f : icon_size;
  };
  l.leading_advance = advance(has_leading_icon);
  l.trailing_advance = advance(has_trailing_icon);
  // The 12 extra points part the shortcut from the label before it.
  l.shortcut_reserve = has_shortcut ? shortcut_width + 12.0f : 0.0f;
  float left = p;
  float right = p;
  if (has_leading_icon && has_label && has_trailing_icon) {
    left = q;
    right = q;
  } else if (has_leading_icon && has_label) {
    left = q;
  } else if (!has_leading_icon && has_label && has_trailing_icon) {
    right = q;
  }
  l.left_padding = left;
  l.right_padding = right;
  l.content_width = l.indicator_advance + l.leading_advance + l.trailing_advance +
                    l.shortcut_reserve + (has_label ? label_width : 0.0f);
  // A full-width button takes its width from the space offered and ignores both the content and
  // min_width. Otherwise the height is the lower limit, so a button is at least square.
  if (full_width) {
    l.width = at_least(available_width, height);
  } else {
    l.width = std::max(height, std::max(min_width, l.content_width + left + right));
  }
  return l;
}

void paint_button_surface(Painter& painter, Rect rect, float corner_radius, Color32 fill,
                          std::optional<Color32> border, const KitTheme& theme,
                          ButtonVariant variant, bool enabled) {
  // Painted from back to front: shadow, fill, sheen, border. A disabled button gets neither shadow
  // nor sheen and so looks flat.
  const CornerRadius radius = CornerRadius::same(corner_radius);
  const bool shadowed =
      fill_variant(variant) || (variant == ButtonVariant::Secondary && !theme.dark);
  if (enabled && shadowed && rect.width() > 1.0f && rect.height() > 1.0f) {
    const ui::Shadow shadow =
        theme.dark ? ui::Shadow{{0, 1}, 4, 0, Color32::from_premultiplied(0, 0, 0, 0x40)}
                   : ui::Shadow{{0, 1}, 3, 0, Color32::from_premultiplied(0, 0, 0, 0x0D)};
    kit_paint_soft_shadow(painter, rect, radius, shadow);
  }
  if (fill.a != 0) painter.rect_filled(rect, radius, fill);
  if (enabled) {
    if (fill_variant(variant)) {
      kit_paint_top_sheen(painter, rect, radius, premultiplied_white(theme.dark ? 24 : 36));
    } else if (variant == ButtonVariant::Secondary) {
      kit_paint_top_sheen(painter, rect, radius, premultiplied_white(theme.dark ? 14 : 90));
    }
  }
  if (border) painter.rect_stroke(rect, radius, Stroke{1.0f, *border}, StrokeKind::Inside);
}

void paint_button_content(Painter& painter, Rect rect, Color32 content_color,
                          const ButtonContent& content, const ButtonLayout& layout,
                          const GalleyRef& label, const GalleyRef& shortcut) {
  const float cy = rect.center().y;
  const bool has_leading = content.leading_icon != KitIcon::None;
  const bool has_trailing = content.trailing_icon != KitIcon::None;
  const float s = content.icon_size;
  float x = rect.min.x + layout.left_padding;
  // The content is centred, except in a full-width button with a shortcut or trailing icon, where
  // the label stays left and those go to the right end.
  if (!content.full_width || (!shortcut && !has_trailing)) {
    // A leading icon with a label has 2 points less padding on the left, so the true centre of the
    // content lies 1 point left of the button's. In a 94.5-point button with 72.5 of content this
    // gives 47.25 - 36.25 - 1 = 10, the left padding.
    const float k = has_leading && content.has_label && !has_trailing ? -1.0f : 0.0f;
    x = std::max(x, rect.center().x - layout.content_width / 2.0f + k);
  }
  if (content.indicator) {
    painter.circle({x + 3.5f, cy}, 3.2f, *content.indicator, {});
    x += 13.0f;
  }
  if (has_leading) {
    paint_kit_icon(content.leading_icon, painter, Rect::from_min_size({x, cy - s / 2.0f}, {s, s}),
                   content_color);
    x += layout.leading_advance;
  }
  const float right = rect.max.x - layout.right_padding;
  // The label may reach up to the space kept for the trailing icon and the shortcut. The extra
  // point leaves room for glyph edges and rounding; the max keeps the limit from falling before
  // the label's start.
  const float limit = std::max(x, right - layout.trailing_advance - layout.shortcut_reserve + 1.0f);
  if (label && content.has_label) {
    Rect clip = painter.clip_rect();
    clip.max.x = std::min(clip.max.x, limit);
    // The limit is set on a copy of the painter, so the icon and shortcut painted afterwards are
    // not cut by it.
    Painter clipped = painter;
    clipped.set_clip_rect(clip);
    kit_paint_text_galley(clipped, {x, cy - label->size.y / 2.0f}, label, content_color);
    x = std::min(x + layout.content_width, limit);
  }
  float shortcut_limit = right;
  if (has_trailing) {
    float centre = right - s / 2.0f;
    if (!content.full_width) centre = std::max(centre, x + s / 2.0f);
    const Rect icon = Rect::from_min_size({centre - s / 2.0f, cy - s / 2.0f}, {s, s});
    paint_kit_icon(content.trailing_icon, painter, icon, content_color);
    // With a trailing icon the shortcut ends 6 points before it instead of at the padding.
    shortcut_limit = icon.min.x - 6.0f;
  }
  if (shortcut) {
    // Aligned to the right, but pushed no closer than 6 points to what was painted before it; in a
    // tight button the shortcut runs over to the right instead of covering the label.
    const float left = std::max(shortcut_limit - shortcut->size.x, x + 6.0f);
    kit_paint_text_galley(painter, {left, cy - shortcut->size.y / 2.0f}, shortcut,
                          kit_color_scaled(content_color, 0.72f));
  }
}

std::string format_shortcut_label(const ui::Context&, const KitShortcut& shortcut) {
  std::string text;
  // Ctrl and command share one name, so a shortcut with both flags still shows "Ctrl+" once. The
  // modifiers come in a fixed order: Ctrl, Alt, Shift.
  if (shortcut.modifiers.ctrl || shortcut.modifiers.command) text += "Ctrl+";
  if (shortcut.modifiers.alt) text += "Alt+";
  if (shortcut.modifiers.shift) text += "Shift+";
  const input::Key key = shortcut.key;
  if (std::string_view name = key_name(key); !name.empty()) {
    text += name;
  } else if (key >= kF1 && key <= kF12) {
    // Keycodes of the function keys are consecutive, so 0x4000003E gives 4 + 1, "F5".
    text += 'F';
    text += std::to_string(key - kF1 + 1);
  } else if (key >= 'a' && key <= 'z') {
    // Letter keycodes are lower case; Ctrl, Shift and 's' read "Ctrl+Shift+S".
    text += static_cast<char>(key - 'a' + 'A');
  } else if (key > 32 && key < 0x40000000 && key != 127 && key <= 0x10FFFF) {
    append_utf8(text, static_cast<char32_t>(key));
  }
  return text;
}

// Takes Space and Enter out of the input once they have clicked the focused button, so a widget
// handled later in the frame does not react to the same press. It has to run after interact, which
// fills in the response.
void consume_activation_keys(ui::Ui& ui, const Response& response) {
  if (!response.has_focus || !response.clicked) return;
  ui.ctx().consume_key(input::Modifiers{}, input::keys::kSpace);
  ui.ctx().consume_key(input::Modifiers{}, input::keys::kEnter);
}

Response kit_button_show(ui::Ui& ui, const KitButton& button) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const ButtonMeasures m = button_measures(button.size, theme.comfortable);
  const ButtonColors colors = button_colors(theme, button.variant, button.selected);
  const bool enabled = context.enabled();
  Color32 content = colors.content;
  // Muted content marks a disabled Primary or Danger button; the other variants keep their content
  // colour at this point.
  if (!enabled && fill_variant(button.variant)) content = theme.text_muted;

  Painter painter = ui.painter();
  const bool has_label = !button.label.empty();
  const ui::FontId label_font{m.font_size, ui.style()->text_styles.button.family};
  GalleyRef label = has_label ? kit_text_galley_nowrap(painter, button.label, label_font) : nullptr;
  GalleyRef hint;
  if (button.shortcut) {
    hint = kit_text_galley_nowrap(painter, format_shortcut_label(context, *button.shortcut),
                                  ui::FontId{kShortcutFontSize, "proportional"});
  }
  const bool has_leading = button.leading_icon != KitIcon::None;
  const bool has_trailing = button.trailing_icon != KitIcon::None;
  const bool has_indicator = button.indicator != KitStatus::None;
  // Kept as a lambda because the layout is needed a second time when the label is shortened, with
  // everything but the label width unchanged.
  const auto lay_out = [&](float label_width) {
    return button_layout(ui.max_rect().width(), has_label, has_indicator, has_leading, has_trailing,
                         label_width, hint != nullptr, hint ? hint->size.x : 0.0f, m.icon_size,
                         m.padding, button.min_width, button.full_width, m.height);
  };
  ButtonLayout layout = lay_out(label ? label->size.x : 0.0f);
  // A label wider than the room the button has (its full width, or what is
  // left of the row) ends in "…" and shows whole on hover.
  bool shortened = false;
  if (label) {
    // The room can be infinite in an unbounded row, in which case the button keeps its natural
    // width.
    const float room = ui.available_width();
    const float width = button.full_width || !std::isfinite(room)
                            ? layout.width
                            : std::min(layout.width, std::max(room, m.height));
    // Everything in the content except the label: dot, icons and shortcut. With a natural width of
    // 94.5, a 50-point label and a room of 70, the label gets 70 - 10 - 12 - 22.5 = 25.5 points
    // and is shortened.
    const float others = layout.content_width - label->size.x;
    const float label_room = width - layout.left_padding - layout.right_padding - others;
    if (label->size.x > label_room + 0.5f) {
      KitTextGalley fitted =
          kit_text_galley(painter, button.label, label_font, std::max(label_room, 0.0f));
      // A label that is no longer than its ellipsis stays as it is.
      if (fitted.galley && fitted.galley->text != button.label) {
        label = std::move(fitted.galley);
        shortened = fitted.shortened;
        layout = lay_out(label->size.x);
      }
    }
  }

  // Must come after the shortening, since the space taken in the row depends on the final label.
  const Rect rect = ui.allocate({layout.width, m.height});
  // The id is built from the parent's id and the full label, so two buttons with the same label
  // need different parents, as the toast cards arrange with their scopes. It does not change when
  // the label is shortened.
  const Response response = context.interact(rect, ui.id().with(button.label), button.sense);
  detail::describe_widget(context, response, "button", button.label,
                          button.selected ? "selected" : "");
  if (label && context.records_drawn_texts()) {
    const float others = layout.content_width - label->size.x;
    const Rect room{{rect.min.x + layout.left_padding, rect.min.y},
                    {rect.max.x - layout.right_padding - others, rect.max.y}};
    ui::record_drawn_text(ui, button.label, label->size.x, shortened, room);
  }

  // Out of view, the painting is skipped, but the response, the hover text and the key handling
  // still work.
  if (detail::is_visible(ui, rect)) {
    const float hover = hover_value(context, response, theme);
    const Color32 fill = background(context, response, colors, theme, hover);
    Painter clipped = painter.with_clip_rect(rect);
    paint_button_surface(clipped, rect, m.corner_radius, fill, colors.border, theme, button.variant,
                         enabled);
    ButtonContent description;
    if (has_indicator) {
      // On a filled button a status dot could have the colour of the fill, such as Danger on
      // danger in a light theme, so the dot takes the label's colour there.
      description.indicator =
          fill_variant(button.variant) ? content : kit_status_color(theme, button.indicator);
    }
    description.leading_icon = button.leading_icon;
    description.trailing_icon = button.trailing_icon;
    description.icon_size = m.icon_size;
    description.has_label = has_label;
    description.full_width = button.full_width;
    paint_button_content(clipped, rect, content, description, layout, label, hint);
    if (detail::shows_focus(context, response)) {
      paint_focus_ring(clipped, rect, m.corner_radius, button.variant, theme);
    }
  }
  if (shortened) detail::hover_text_show(context, response, button.label, true);
  consume_activation_keys(ui, response);
  return response;
}

Response kit_icon_button_show(ui::Ui& ui, const KitIconButton& button) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const IconButtonMeasures m = icon_button_measures(button.size, theme.comfortable);
  const bool enabled = context.enabled();
  const Rect rect = ui.allocate({m.width, m.height});
  // The icon is mixed in as well, so buttons with equal tooltips but different icons stay apart
  // under one parent.
  const ui::Id id = ui.id().with(button.tooltip).with(static_cast<std::uint64_t>(button.icon));
  const Response response = context.interact(rect, id, ui::Sense::focusable_click());
  detail::describe_widget(context, response, "button", button.tooltip,
                          button.selected ? "selected" : "");

  if (detail::is_visible(ui, rect)) {
    const float hover = hover_value(context, response, theme);
    const ButtonColors colors = button_colors(theme, button.variant, button.selected);
    Color32 icon_color = colors.content;
    if (button.variant == ButtonVariant::Ghost && !button.selected) {
      // The same hover value drives the fill, so the icon brightens in step with the ground behind
      // it.
      icon_color = kit_color_lerp(theme.text_muted, theme.text, hover);
    }
    const Color32 fill = background(context, response, colors, theme, hover);
    const CornerRadius radius = CornerRadius::same(m.corner_radius);
    Painter painter = ui.painter().with_clip_rect(rect);
    if (fill.a != 0) painter.rect_filled(rect, radius, fill);
    if (enabled && fill_variant(button.variant)) {
      kit_paint_gradient_rect(painter, rect, radius, fill, fill);
      kit_paint_top_sheen(painter, rect, radius, premultiplied_white(theme.dark ? 24 : 36));
    } else if (enabled && button.variant == ButtonVariant::Secondary) {
      kit_paint_top_sheen(painter, rect, radius, premultiplied_white(theme.dark ? 14 : 88));
    }
    if (colors.border) painter.rect_stroke(rect, radius, Stroke{1.0f, *colors.border});
    const float s = m.icon_size;
    const Vec2 c = rect.center();
    const Rect icon = Rect::from_min_size({c.x - s / 2.0f, c.y - s / 2.0f}, {s, s});
    paint_kit_icon(button.icon, painter, icon, icon_color);
    if (button.badge != KitStatus::None) {
      // The badge sits at the icon's top right corner, held 4 points inside the button so that its
      // 4-point disc is not clipped. In a 24-point button with a 14-point icon the centre is at
      // 19.5, 5.5.
      const Vec2 at{std::min(icon.max.x + 0.5f, rect.max.x - 4.0f),
                    std::max(icon.min.y + 0.5f, rect.min.y + 4.0f)};
      // A disc in the surface colour goes under the dot and leaves a 1.25-point ring that
      // separates it from the icon.
      painter.circle(at, 4.0f, theme.surface, {});
      painter.circle(at, 2.75f, kit_status_color(theme, button.badge), {});
    }
    if (detail::shows_focus(context, response)) {
      paint_focus_ring(painter, rect, m.corner_radius, button.variant, theme);
    }
  }
  // Offered whether or not the button is painted, because the tooltip is the only text an icon
  // button has.
  detail::hover_text_show(context, response, button.tooltip);
  consume_activation_keys(ui, response);
  return response;
}

}  // namespace veltrane::kit
