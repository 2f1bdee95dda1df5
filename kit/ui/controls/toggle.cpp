/*
 * Shows a switch with an optional label and flips the caller's value on a click. The flip comes
 * first, so the accessibility record and the animations already work with the new state in the
 * same frame. Two transitions, keyed by the widget's id, drive the looks: one moves the knob and
 * tints the track, the other fades the hover ring. They are requested just while the toggle is
 * visible.
 */
#include "kit/ui/controls/toggle.hpp"

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/motion/transition.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;
using ui::Vec2;

Rect grown(Rect r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

}  // namespace

Response kit_toggle_show(ui::Ui& ui, const KitToggle& toggle) {
  ui::Context& context = ui.ctx();
  const KitTheme theme = kit_theme_for_ui(ui);
  const ButtonMeasures m = button_measures(toggle.size, theme.comfortable);
  Painter painter = ui.painter();
  const bool label_shown = toggle.show_label && !toggle.label.empty();
  GalleyRef label;
  if (label_shown) {
    label = kit_text_galley_nowrap(painter, toggle.label, ui::FontId{m.font_size, "proportional"});
  }
  // Labelled: 35 up to the track's right edge, an 8 gap, the text and 6 behind it, so a 50-wide
  // label gives 99. Unlabelled: the 32-wide track with 3 on either side.
  const float width = label_shown ? label->size.x + 8.0f + 35.0f + 6.0f : 38.0f;
  const Rect rect = ui.allocate({width, m.height});
  // The id is built from the label, so two toggles with the same label under one ui id would share
  // it, and their animations too.
  Response response = context.interact(rect, ui.id().with(toggle.label).with("toggle"),
                                       ui::Sense::focusable_click());
  if (response.clicked) {
    // Writes through a const struct, so `checked` must refer to storage that stays writable, and
    // that storage must outlive the call.
    toggle.checked = !toggle.checked;
    response.changed = true;
    consume_activation_keys(ui, response);
  }
  detail::describe_widget(context, response, "checkbox", toggle.label,
                          toggle.checked ? "true" : "false");

  if (detail::is_visible(ui, rect)) {
    const float c =
        kit_transition_value(0.16f, TransitionCurve::Linear, context, response.id.with("checked"),
                             toggle.checked ? 1.0f : 0.0f, theme.reduced_motion, false)
            .value;
    const float h =
        kit_transition_value(0.1f, TransitionCurve::Linear, context, response.id.with("hover"),
                             response.hovered ? 1.0f : 0.0f, theme.reduced_motion, false)
            .value;
    const float cy = rect.center().y;
    const Rect track{{rect.min.x + 3.0f, cy - 9.0f}, {rect.min.x + 35.0f, cy + 9.0f}};
    const Color32 rest = kit_color_lerp(theme.surface, theme.border, theme.dark ? 0.72f : 0.85f);
    // The same fraction `c` blends the track and its outline and moves the knob, which keeps them
    // in step.
    painter.rect_filled(track, CornerRadius::same(9), kit_color_lerp(rest, theme.accent, c));
    painter.rect_stroke(track, CornerRadius::same(9),
                        Stroke{1.0f, kit_color_lerp(theme.border, theme.accent, 0.85f * c)});
    if (h > 0.0f) {
      painter.rect_stroke(grown(track, 1.0f), CornerRadius::same(10),
                          Stroke{1.0f, theme.accent.linear_multiply(0.35f * h)},
                          StrokeKind::Outside);
    }
    // The knob shrinks while the button is held over the toggle, before any click is reported.
    const bool pressed = response.hovered && context.pointer_down(ui::PointerButton::Primary);
    const float radius = pressed ? 6.0f : 7.0f;
    // The knob's centre runs from 9 to 23 points along the 32-wide track; at c = 0.5 it is at 16.
    const float x = (track.max.x - 9.0f) * c + (1.0f - c) * (track.min.x + 9.0f);
    // Painted before the knob and half a point lower, so that a thin shadow shows beneath it.
    painter.circle({x, cy + 0.5f}, radius, Color32::from_premultiplied(0, 0, 0, 30), {});
    painter.circle({x, cy}, radius, Color32::white(), {});
    if (label_shown) {
      kit_paint_text_galley(painter, {track.max.x + 8.0f, cy - label->size.y / 2.0f}, label,
                            theme.text);
    }
    // The focus ring is grown by 2.5, outside the hover ring's 1, so both can be seen together.
    if (detail::shows_focus(context, response)) {
      painter.rect_stroke(grown(track, 2.5f), CornerRadius::same(11), Stroke{1.5f, theme.accent},
                          StrokeKind::Outside);
    }
  }
  // With the label hidden the tooltip carries its text; an empty label shows none.
  if (!toggle.show_label) detail::hover_text_show(context, response, toggle.label);
  return response;
}

}  // namespace veltrane::kit
