// The framed single-line text field: optional icon, muted prefix and
// suffix around the editor, a validation state with its message row, and a
// secret mode whose eye button shows or hides the text.
#include <algorithm>
#include <cmath>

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
using Kind = FieldValidation::Kind;

Rect field_grown(Rect r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

Rect square_at(ui::Vec2 c, float side) {
  return {{c.x - side / 2.0f, c.y - side / 2.0f}, {c.x + side / 2.0f, c.y + side / 2.0f}};
}

void paint_text_field_frame(ui::Ui& ui, Painter& painter, const KitTheme& theme, Rect rect,
                            float radius, const FieldValidation& validation, bool focused,
                            float focus) {
  const bool enabled = ui.ctx().enabled();
  Color32 fill = theme.surface_raised;
  if (!enabled) {
    fill = theme.surface;
  } else if (theme.dark) {
    fill = kit_color_lerp(theme.background, theme.surface, 0.34f);
  }
  Color32 base = theme.border;
  switch (validation.kind) {
    case Kind::None:
      break;
    case Kind::Valid:
      base = kit_color_lerp(theme.border, theme.success, 0.55f);
      break;
    case Kind::Warning:
      base = theme.warning;
      break;
    case Kind::Error:
      base = theme.danger;
      break;
  }
  Color32 border;
  float width = 1.0f;
  std::optional<std::uint8_t> ring_alpha;
  if (validation.kind == Kind::None || validation.kind == Kind::Valid) {
    if (!focused) {
      border = kit_color_lerp(fill, theme.border, theme.dark ? 0.45f : 0.55f);
    } else {
      border = kit_color_lerp(base, theme.accent, focus);
      width = 1.5f;
      if (enabled) {
        ring_alpha = static_cast<std::uint8_t>(std::lround(std::max(focus, 0.85f) * 38.0f));
      }
    }
  } else {
    border = base;
    width = 1.5f;
    if (enabled) {
      ring_alpha = focused ? static_cast<std::uint8_t>(std::lround(std::max(focus, 0.85f) * 38.0f))
                           : std::uint8_t{17};
    }
  }
  if (ring_alpha) {
    painter.rect_stroke(field_grown(rect, 1.5f), CornerRadius::same(radius + 2.0f),
                        Stroke{3.0f, kit_with_straight_alpha(border, *ring_alpha)},
                        StrokeKind::Outside);
  }
  painter.rect_filled(rect, CornerRadius::same(radius), fill);
  if (theme.dark && enabled) {
    painter.line_segment({rect.min.x + radius, rect.max.y - 0.5f},
                         {rect.max.x - radius, rect.max.y - 0.5f},
                         Stroke{1.0f, Color32::from_premultiplied(0x0c, 0x0c, 0x0c, 0x0c)});
  }
  painter.rect_stroke(rect, CornerRadius::same(radius), Stroke{width, border}, StrokeKind::Inside);
}

void field_message_show(ui::Ui& ui, const KitTheme& theme, float width,
                        const FieldValidation& validation) {
  const bool warning = validation.kind == Kind::Warning;
  const Color32 color = warning ? theme.warning : theme.danger;
  Painter painter = ui.painter();
  const GalleyRef message =
      detail::wrapped_galley(painter, validation.message, ui::FontId{11.0f, "proportional"},
                             std::max(width - 14.0f - 5.0f, 1.0f));
  const float height = std::max(14.0f, message->size.y);
  const Rect row = ui.allocate({width, height});
  if (!detail::is_visible(ui, row)) return;
  const Rect icon{{row.min.x + 0.5f, row.min.y + 0.5f}, {row.min.x + 13.5f, row.min.y + 13.5f}};
  paint_kit_icon(warning ? KitIcon::Warning : KitIcon::AlertCircle, painter, icon, color);
  kit_paint_text_galley(painter, {row.min.x + 14.0f + 5.0f, row.min.y}, message, color);
}

}  // namespace

TextFieldMeasures text_field_measures(KitControlSize size, bool comfortable) {
  switch (size) {
    case KitControlSize::Auto:
      return comfortable ? TextFieldMeasures{28.0f, 13.0f, 5.0f}
                         : TextFieldMeasures{24.0f, 12.0f, 5.0f};
    case KitControlSize::Small:
      return {24.0f, 12.0f, 5.0f};
    case KitControlSize::Medium:
      return {28.0f, 13.0f, 5.0f};
    case KitControlSize::Large:
      return {34.0f, 13.5f, 6.0f};
  }
  return {24.0f, 12.0f, 5.0f};
}

TextFieldLayout text_field_layout(Rect rect, float text_inset, bool has_icon, bool secret,
                                  bool valid, float prefix_width, float suffix_width) {
  TextFieldLayout l;
  l.left_inset = has_icon ? 26.0f : text_inset;
  l.reveal_width = secret ? 26.0f : 0.0f;
  l.check_width = !secret && valid ? 20.0f : 0.0f;
  float reserve =
      (suffix_width > 0.0f ? suffix_width + 8.0f : 0.0f) + l.reveal_width + l.check_width;
  reserve = detail::at_least(reserve, text_inset);
  float left = rect.min.x + l.left_inset + prefix_width + (prefix_width > 0.0f ? 3.0f : 0.0f);
  left = std::min(left, rect.max.x - 24.0f);
  float right = std::max(rect.max.x - reserve, left + 24.0f);
  right = std::min(right, rect.max.x);
  l.text_right = right;
  l.text_rect = {{left, rect.min.y}, {right, rect.max.y}};
  return l;
}

ui::Response kit_reveal_toggle_show(ui::Ui& ui, ui::Id field_id, Rect rect, bool& revealed,
                                    const std::string& show_label, const std::string& hide_label) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const Rect square = square_at({rect.max.x - 14.0f, rect.center().y}, 22.0f);
  const ui::Response r =
      context.interact(square, field_id.with("eye"), ui::Sense::focusable_click());
  if (r.clicked && context.enabled()) {
    revealed = !revealed;
    context.memory().insert_temp(field_id.with("reveal-secret"), revealed);
  }
  const std::string& label = revealed ? hide_label : show_label;
  detail::describe_widget(context, r, "button", label);
  if (detail::is_visible(ui, square)) {
    Painter painter = ui.painter();
    if (r.hovered || detail::shows_focus(context, r)) {
      painter.rect_filled(square, CornerRadius::same(4.0f), theme.surface_hover);
    }
    paint_kit_icon(revealed ? KitIcon::EyeOff : KitIcon::Eye, painter,
                   square_at(square.center(), 14.5f), r.hovered ? theme.text : theme.text_muted);
  }
  detail::hover_text_show(context, r, label);
  return r;
}

ui::Response kit_text_field_show(ui::Ui& ui, const KitTextField& field) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const TextFieldMeasures m = text_field_measures(field.size, theme.comfortable);
  const float height = field.height.value_or(m.height);
  const float font_size = field.font_size.value_or(m.font_size);
  const float inset = field.text_inset.value_or(10.0f);
  const float width = kit_field_width(ui, field.width.value_or(260.0f), 64.0f);
  const ui::Id id = ui.id().with(field.id_salt);
  const ui::Id editor_id = id.with("text");
  const bool enabled = context.enabled();

  const Rect place = ui.allocate({width, std::max(height, 0.0f)});
  ui::Response editor;
  ui.scope(id.with("field"), place, [&](ui::Ui& body) {
    const Rect rect = place;
    const ReservedShapeSlot slot = reserve_shape_slot(body);
    bool revealed = false;
    if (field.secret) {
      revealed = context.memory().get_temp<bool>(id.with("reveal-secret")).value_or(false);
    }
    Painter painter = body.painter();
    const ui::FontId affix_font{12.0f, "proportional"};
    GalleyRef prefix;
    GalleyRef suffix;
    if (field.prefix && !field.prefix->empty()) {
      prefix = kit_text_galley_nowrap(painter, *field.prefix, affix_font);
    }
    if (field.suffix && !field.suffix->empty()) {
      suffix = kit_text_galley_nowrap(painter, *field.suffix, affix_font);
    }
    const float prefix_width = prefix ? prefix->size.x : 0.0f;
    const float suffix_width = suffix ? suffix->size.x : 0.0f;
    const TextFieldLayout layout =
        text_field_layout(rect, inset, field.icon != KitIcon::None, field.secret,
                          field.validation.kind == Kind::Valid, prefix_width, suffix_width);

    ui::TextEditOptions options;
    options.id = editor_id;
    options.hint = field.hint;
    options.text_color = theme.text;
    options.hint_color = theme.text_muted;
    options.password = field.secret && !revealed;
    options.desired_width = layout.text_rect.width();
    options.margin_x = 0.0f;
    options.margin_y = theme.comfortable ? 4.0f : 2.0f;
    options.font = field.monospace ? ui::FontId{font_size - 0.5f, "monospace"}
                                   : ui::FontId{font_size, "proportional"};
    options.interactive = enabled;
    const float editor_height = context.fonts().row_height(options.font) + 2.0f * options.margin_y;
    const float top = rect.center().y - editor_height / 2.0f;
    const Rect editor_rect{{layout.text_rect.min.x, top},
                           {layout.text_rect.max.x, top + editor_height}};
    body.scope(id.with("editor"), editor_rect,
               [&](ui::Ui& area) { editor = ui::text_edit_singleline(area, field.text, options); });
    detail::describe_widget(context, editor, "text input",
                            field.accessible_label.value_or(field.hint),
                            options.password ? std::string() : field.text);
    if (field.secret) {
      kit_reveal_toggle_show(body, id, rect, revealed, field.show_label, field.hide_label);
    }
    if (detail::is_visible(body, rect)) {
      const bool focused = editor.has_focus;
      const float f =
          kit_transition_value(0.14f, TransitionCurve::EaseOutCubic, context, id.with("focus"),
                               focused ? 1.0f : 0.0f, theme.reduced_motion, true)
              .value;
      fill_shape_slot(body, slot, [&](Painter& p) {
        paint_text_field_frame(body, p, theme, rect, m.corner_radius, field.validation, focused, f);
      });
      const float cy = rect.center().y;
      if (field.icon != KitIcon::None) {
        paint_kit_icon(field.icon, painter, square_at({rect.min.x + 14.0f, cy}, 14.5f),
                       theme.text_muted);
      }
      if (prefix) {
        kit_paint_text_galley(painter, {rect.min.x + layout.left_inset, cy - prefix->size.y / 2.0f},
                              prefix, theme.text_muted);
      }
      if (suffix) {
        const float x = std::max(layout.text_right, rect.max.x - layout.reveal_width -
                                                        layout.check_width - suffix_width - 8.0f);
        kit_paint_text_galley(painter, {x, cy - suffix->size.y / 2.0f}, suffix, theme.text_muted);
      }
      if (layout.check_width > 0.0f) {
        paint_kit_icon(KitIcon::Check, painter, square_at({rect.max.x - 12.0f, cy}, 13.5f),
                       theme.success);
      }
    }
  });
  if ((field.validation.kind == Kind::Warning || field.validation.kind == Kind::Error) &&
      !field.validation.message.empty()) {
    field_message_show(ui, theme, width, field.validation);
  }
  return editor;
}

}  // namespace veltrane::kit
