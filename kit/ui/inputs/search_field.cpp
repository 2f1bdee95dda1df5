// The search field: a rounded field with a magnifier, the toolkit's editor
// and a clear button or key-cap hint; Escape clears, then gives focus up,
// and is left to an input method while it composes.
#include <algorithm>
#include <cmath>
#include <variant>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/color_mix.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;

// Disabled input controls are painted at reduced strength.
constexpr float kDisabledOpacity = 0.45f;

Rect grown_by(Rect r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

Color32 field_fill(const KitTheme& theme, bool enabled) {
  if (!enabled) return theme.surface;
  return theme.dark ? kit_color_lerp(theme.background, theme.surface, 0.34f) : theme.surface_raised;
}

// Tab and pointer presses end a composition; input-method events report it.
struct CompositionScan {
  bool tab_or_press = false;
  bool any_ime = false;
  std::optional<bool> last_composing;
};

CompositionScan scan_composition(const ui::Context& context) {
  CompositionScan scan;
  for (const ui::InputEvent& event : context.events()) {
    if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
      if (key->pressed && key->key == input::keys::kTab) scan.tab_or_press = true;
    } else if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
      if (button->pressed) scan.tab_or_press = true;
    } else if (const auto* ime = std::get_if<input::ImeEvent>(&event)) {
      scan.any_ime = true;
      scan.last_composing = !ime->text.empty();
    }
  }
  return scan;
}

}  // namespace

FieldMeasures search_field_measures(KitControlSize size, bool comfortable) {
  if (size == KitControlSize::Auto) {
    size = comfortable ? KitControlSize::Medium : KitControlSize::Small;
  }
  switch (size) {
    case KitControlSize::Large:
      return {34.0f, 13.5f, 6.0f};
    case KitControlSize::Medium:
      return {28.0f, 13.0f, 5.0f};
    default:
      return {24.0f, 12.0f, 5.0f};
  }
}

void search_field_clear(ui::Ui& ui, ui::Id input_id, std::string& text) {
  ui::TextEditState state =
      ui::load_text_edit_state(ui.ctx(), input_id).value_or(ui::TextEditState{});
  const std::size_t end = ui::text_char_count(text);
  state.record_undo(text, {end, end});
  text.clear();
  state.cursor = {0, 0};
  ui::store_text_edit_state(ui.ctx(), input_id, std::move(state));
}

void paint_shortcut_hint(Painter& painter, const KitTheme& theme, float right, float center_y,
                         std::string_view text) {
  const ui::FontId font{10.5f, "proportional"};
  const GalleyRef galley = kit_text_galley_nowrap(painter, text, font);
  const float w = std::max(galley->size.x + 12.0f, 22.0f);
  const Rect base{{right - w, center_y - 9.5f}, {right, center_y + 9.5f}};
  const Rect face{base.min, {base.max.x, base.max.y - 1.5f}};
  const CornerRadius r = CornerRadius::same(5.0f);
  Color32 base_fill;
  Color32 face_fill;
  Color32 border;
  Color32 top;
  if (theme.dark) {
    base_fill = Color32::from_premultiplied(0, 0, 0, 125);
    face_fill = kit_color_lerp(theme.surface_raised, theme.surface_hover, 0.42f);
    border = kit_color_lerp(theme.border, Color32::white(), 0.14f);
    top = Color32::from_premultiplied(0x1a, 0x1a, 0x1a, 0x1a);
  } else {
    base_fill = kit_color_lerp(theme.border, theme.text_muted, 0.32f);
    face_fill = theme.surface_raised;
    border = kit_color_lerp(theme.border, theme.text_muted, 0.28f);
    top = Color32::from_premultiplied(0xc8, 0xc8, 0xc8, 0xc8);
  }
  painter.rect_filled(base, r, base_fill);
  painter.rect_filled(face, r, face_fill);
  painter.rect_stroke(face, r, Stroke{1.0f, border}, StrokeKind::Inside);
  painter.line_segment({right - w + 4.0f, center_y - 8.5f}, {right - 4.0f, center_y - 8.5f},
                       Stroke{1.0f, top});
  const ui::Vec2 c = face.center();
  kit_paint_text_galley(painter, {c.x - galley->size.x / 2.0f, c.y - galley->size.y / 2.0f}, galley,
                        kit_color_lerp(theme.text, theme.text_muted, 0.28f));
}

void paint_search_field_frame(ui::Ui& ui, Painter& painter, const KitTheme& theme, Rect rect,
                              float corner_radius, float focus, bool magnifier) {
  const bool enabled = ui.ctx().enabled();
  const Color32 fill = field_fill(theme, enabled);
  const Color32 border = kit_color_lerp(
      kit_color_lerp(fill, theme.border, theme.dark ? 0.45f : 0.55f), theme.accent, focus);
  const CornerRadius r = CornerRadius::same(corner_radius);
  if (focus > 0.02f && enabled) {
    const auto alpha = static_cast<std::uint8_t>(std::lround(38.0f * focus));
    if (alpha > 0) {
      painter.rect_stroke(grown_by(rect, 1.5f), CornerRadius::same(corner_radius + 2.0f),
                          Stroke{3.0f, kit_with_straight_alpha(border, alpha)},
                          StrokeKind::Outside);
    }
  }
  painter.rect_filled(rect, r, fill);
  if (theme.dark && enabled) {
    painter.line_segment({rect.min.x + corner_radius, rect.max.y - 0.5f},
                         {rect.max.x - corner_radius, rect.max.y - 0.5f},
                         Stroke{1.0f, Color32::from_premultiplied(0x0c, 0x0c, 0x0c, 0x0c)});
  }
  painter.rect_stroke(rect, r, Stroke{1.0f + 0.5f * focus, border}, StrokeKind::Inside);
  if (magnifier) {
    const Color32 color = enabled ? kit_color_lerp(theme.text_muted, theme.accent_text, focus)
                                  : theme.text_muted.linear_multiply(0.45f);
    const float cy = rect.center().y;
    paint_kit_icon(
        KitIcon::Search, painter,
        Rect{{rect.min.x + 15.0f - 7.25f, cy - 7.25f}, {rect.min.x + 15.0f + 7.25f, cy + 7.25f}},
        color);
  }
}

KitSearchFieldResponse kit_search_field_show(ui::Ui& ui, const KitSearchField& field) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const FieldMeasures m = search_field_measures(field.size, theme.comfortable);
  const float width = kit_field_width(ui, field.width.value_or(280.0f), 72.0f);
  const ui::Id id = ui.id().with(field.id_salt);
  const ui::Id input_id = id.with("input");
  const ui::Id composition_id = input_id.with("ime-composition");
  const bool enabled = context.enabled();
  KitSearchFieldResponse out;

  // Composition tracking.
  const CompositionScan scan = scan_composition(context);
  const bool focused_before = context.focused() == input_id;
  bool skip_escape = false;
  bool was_composing = false;
  bool composing = false;
  if (scan.tab_or_press) {
    skip_escape = true;
  } else if (focused_before) {
    was_composing = context.memory().get_temp<bool>(composition_id).value_or(false);
    composing = scan.last_composing.value_or(was_composing);
  } else {
    skip_escape = true;
  }
  context.memory().insert_temp(composition_id, composing);

  // Escape: clear, then give focus up; an input method keeps it.
  if (enabled && focused_before && !skip_escape) {
    if (was_composing || scan.any_ime) {
      if (context.key_pressed(input::keys::kEscape)) context.request_focus(input_id);
    } else if (context.consume_key({}, input::keys::kEscape)) {
      if (!field.query.empty()) {
        search_field_clear(ui, input_id, field.query);
        context.request_focus(input_id);
        out.cleared = true;
      } else {
        context.surrender_focus(input_id);
      }
    }
  }

  const Rect rect = ui.allocate({width, m.height});
  const bool clear_shows = width >= 52.0f && !field.query.empty();
  float reserve = 8.0f;
  float hint_width = 0.0f;
  if (clear_shows) {
    reserve = 28.0f;
  } else if (field.shortcut_hint) {
    hint_width =
        kit_text_width(ui.painter(), *field.shortcut_hint, ui::FontId{10.5f, "proportional"});
    reserve = std::max(hint_width + 10.0f, 20.0f) + 12.0f;
  }
  const bool magnifier = width >= 64.0f;
  Rect text_rect = rect;
  text_rect.min.x = std::min(rect.min.x + (magnifier ? 28.0f : 4.0f), rect.max.x - 24.0f);
  text_rect.max.x = std::min(std::max(rect.max.x - reserve, text_rect.min.x + 24.0f), rect.max.x);
  const ReservedShapeSlot slot = reserve_shape_slot(ui);

  // The editor.
  ui::Response editor;
  ui.scope(id.with("edit"), text_rect, [&](ui::Ui& area) {
    ui::TextEditOptions options;
    options.id = input_id;
    options.hint = field.placeholder;
    options.text_color = theme.text;
    options.hint_color = theme.text_muted;
    options.desired_width = text_rect.width();
    options.font = ui::FontId{m.text_size, "proportional"};
    const float row = context.fonts().row_height(options.font);
    options.margin_y = std::max((m.height - row) / 2.0f, 0.0f);
    options.interactive = enabled;
    options.opacity = enabled ? 1.0f : kDisabledOpacity;
    editor = ui::text_edit_singleline(area, field.query, options);
  });

  // Clear button.
  if (clear_shows) {
    const ui::Vec2 c{rect.max.x - 14.0f, rect.center().y};
    const Rect square{{c.x - 10.0f, c.y - 10.0f}, {c.x + 10.0f, c.y + 10.0f}};
    const ui::Response clear =
        context.interact(square, id.with("clear"), ui::Sense::focusable_click());
    detail::describe_widget(context, clear, "button", field.clear_label);
    if (clear.clicked && enabled) {
      search_field_clear(ui, input_id, field.query);
      editor.changed = true;
      context.request_focus(input_id);
      out.cleared = true;
      context.request_repaint();
    }
    if (detail::is_visible(ui, square)) {
      Painter painter = ui.painter();
      if (!enabled) painter.set_opacity(painter.opacity() * kDisabledOpacity);
      const bool focus_ring = detail::shows_focus(context, clear);
      if (clear.hovered || focus_ring) painter.circle(c, 8.5f, theme.surface_hover, {});
      if (focus_ring) painter.circle(c, 8.5f, {}, Stroke{1.25f, theme.accent});
      paint_kit_icon(KitIcon::Close, painter,
                     Rect{{c.x - 6.0f, c.y - 6.0f}, {c.x + 6.0f, c.y + 6.0f}},
                     clear.hovered ? theme.text : theme.text_muted);
    }
    detail::hover_text_show(context, clear, field.clear_label);
  }

  // The magnifier's area puts the caret into the editor.
  const Rect lead{rect.min, {text_rect.min.x, rect.max.y}};
  if (lead.width() > 0.0f) {
    const ui::Response lead_response =
        context.interact(lead, id.with("lead"), ui::Sense::click_only());
    if (lead_response.clicked && enabled) context.request_focus(input_id);
  }

  const bool focused = context.focused() == input_id;
  if (detail::is_visible(ui, rect)) {
    const float t =
        kit_transition_value(0.14f, TransitionCurve::EaseOutCubic, context, id.with("focus"),
                             focused && context.viewport().focused ? 1.0f : 0.0f,
                             theme.reduced_motion, true)
            .value;
    fill_shape_slot(ui, slot, [&](Painter& painter) {
      if (!enabled) painter.set_opacity(painter.opacity() * kDisabledOpacity);
      paint_search_field_frame(ui, painter, theme, rect, m.corner_radius, t, magnifier);
    });
    if (width >= 96.0f && field.shortcut_hint && !focused && field.query.empty()) {
      Painter painter = ui.painter().with_clip_rect(rect);
      if (!enabled) painter.set_opacity(painter.opacity() * kDisabledOpacity);
      paint_shortcut_hint(painter, theme, rect.max.x - 6.0f, rect.center().y, *field.shortcut_hint);
    }
  }

  if (out.cleared) {
    editor.changed = true;
    if (ui::AccessNode* node = context.accessibility_node(input_id)) {
      node->value = field.query;
    }
  }
  if (enabled && focused && context.viewport().focused) {
    ui::EventFilter filter;
    filter.escape = true;
    filter.horizontal_arrows = true;
    filter.vertical_arrows = true;
    context.set_focus_lock_filter(input_id, filter);
  }
  detail::describe_widget(context, editor, "text input",
                          field.accessible_label.value_or(field.placeholder), field.query);
  out.response = editor;
  return out;
}

}  // namespace veltrane::kit
