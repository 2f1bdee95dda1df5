/*
 * Wraps caller content in margins, with or without a painted background, where the size is known
 * only after the content has run. A frame therefore reserves a place for its shape, runs the
 * content in the inner rectangle, allocates what was used plus the margins, and then fills the
 * reserved place. The preset functions only build the values this path reads. The settings row
 * functions are separate: two compute layout numbers and one hands over to the kit.
 */
#include "app/views/common/view_frames.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::app {
namespace {

// Available widths below which a settings row stacks its control under the label.
constexpr float kStackWithHint = 440.0f;
constexpr float kStackWithoutHint = 300.0f;

ui::Response view_frame_in(ui::Ui& ui, const ViewFrame& frame,
                           const std::function<void(ui::Ui&)>& content) {
  // Reserved before the content runs so that the fill lies beneath it, although its rectangle is
  // known only later.
  const kit::ReservedShapeSlot slot = kit::reserve_shape_slot(ui);
  const ui::Rect outer = ui.max_rect();
  const FrameMargin& m = frame.inner;
  const ui::Rect inner{{outer.min.x + m.left, outer.min.y + m.top},
                       {outer.max.x - m.right, outer.max.y - m.bottom}};
  float used_height = 0.0f;
  float used_width = 0.0f;
  ui.scope(ui.id().with("view-frame"), inner, [&](ui::Ui& body) {
    content(body);
    const ui::Rect used = body.min_rect();
    // Content that allocated nothing leaves no valid rectangle; both sizes then stay 0 and the
    // frame is as high as its margins.
    if (used.is_valid()) {
      // Measured from the inner corner, not from the used rectangle's own, so a gap before the
      // first item counts too.
      used_height = used.max.y - inner.min.y;
      used_width = used.max.x - inner.min.x;
    }
  });
  // The frame takes the full width offered and grows when the content is wider. Under an unbounded
  // parent that maximum is infinite, so the width falls back to content plus margins.
  const float width = std::max(outer.width(), used_width + m.left + m.right);
  const ui::Rect rect = ui.allocate({std::isfinite(width) ? width : used_width + m.left + m.right,
                                     used_height + m.top + m.bottom});
  // A sizing pass needs only the allocation above, so the slot stays unfilled.
  if (!ui.is_sizing_pass()) {
    kit::fill_shape_slot(ui, slot, [&](ui::Painter& painter) {
      const ui::CornerRadius radius = ui::CornerRadius::same(frame.corner_radius);
      if (frame.fill) painter.rect_filled(rect, radius, *frame.fill);
      if (frame.stroke_width > 0.0f) {
        painter.rect_stroke(rect, radius, ui::Stroke{frame.stroke_width, frame.stroke_color},
                            ui::StrokeKind::Inside);
      }
    });
  }
  return ui.ctx().interact(rect, ui.id().with("view-frame-response"), ui::Sense::hover());
}

// Does the same measuring as view_frame_in without a shape or a response, and takes the parent's
// width whatever the content uses.
void margin_frame_in(ui::Ui& ui, float sides, float top, float bottom,
                     const std::function<void(ui::Ui&)>& content) {
  const ui::Rect outer = ui.max_rect();
  const ui::Rect inner{{outer.min.x + sides, outer.min.y + top},
                       {outer.max.x - sides, outer.max.y - bottom}};
  float used = 0.0f;
  ui.scope(ui.id().with("margin-frame"), inner, [&](ui::Ui& body) {
    content(body);
    used = body.min_rect().is_valid() ? body.min_rect().height() : 0.0f;
  });
  ui.allocate({outer.width(), top + used + bottom});
}

}  // namespace

ViewFrame settings_card_frame(const kit::KitTheme& theme) {
  ViewFrame frame;
  frame.fill =
      theme.dark ? kit::kit_color_lerp(theme.surface, theme.background, 0.28f) : theme.surface;
  frame.stroke_width = 1.0f;
  frame.stroke_color = kit::kit_color_faded(theme.border, theme.dark ? 0.8f : 0.92f);
  // The order is left, right, top, bottom: 14 at the sides, 11 above and below.
  frame.inner = {14.0f, 14.0f, 11.0f, 11.0f};
  frame.corner_radius = 10.0f;
  return frame;
}

// Sets no fill or stroke, so this frame only adds space; compact lowers just the bottom margin,
// from 20 to 14.
ViewFrame padded_section_frame(bool compact) {
  ViewFrame frame;
  frame.inner = {20.0f, 20.0f, 16.0f, compact ? 14.0f : 20.0f};
  return frame;
}

ViewFrame raised_card_frame(const kit::KitTheme& theme) {
  ViewFrame frame;
  frame.fill = theme.surface_raised;
  frame.corner_radius = 12.0f;
  return frame;
}

RaisedCardColors raised_card_colors(const kit::KitTheme& theme) {
  if (!theme.dark) return {theme.surface, theme.border};
  return {kit::kit_color_lerp(theme.background, theme.surface, 0.48f),
          kit::kit_color_lerp(theme.border, theme.surface_raised, 0.30f)};
}

ui::Response view_frame_show(ui::Ui& parent, const ViewFrame& frame,
                             const std::function<void(ui::Ui&)>& content) {
  ui::Response response;
  // A scope over the rest of the parent, so the frame starts below what the
  // parent already holds.
  parent.scope([&](ui::Ui& ui) { response = view_frame_in(ui, frame, content); });
  return response;
}

ui::Response settings_card_show(ui::Ui& ui, const std::function<void(ui::Ui&)>& content) {
  return view_frame_show(ui, settings_card_frame(kit::kit_theme_for_ui(ui)), content);
}

ui::Response padded_section_show(ui::Ui& ui, bool compact,
                                 const std::function<void(ui::Ui&)>& content) {
  return view_frame_show(ui, padded_section_frame(compact), content);
}

void margin_frame_show(ui::Ui& parent, float sides, float top, float bottom,
                       const std::function<void(ui::Ui&)>& content) {
  parent.scope([&](ui::Ui& ui) { margin_frame_in(ui, sides, top, bottom, content); });
}

// The width is read before the scope opens and set as the body's minimum, so narrow content still
// claims the whole row. The spacing is changed on the body's style.
void fixed_width_body_show(ui::Ui& ui, const std::function<void(ui::Ui&)>& content) {
  const float width = ui.max_rect().width();
  ui.scope([&](ui::Ui& body) {
    body.set_style(
        ui::rewrite_style(*body.style(), [](ui::Style& s) { s.spacing.item_spacing.y = 8.0f; }));
    body.set_min_width(width);
    content(body);
  });
}

// With a hint, 400 is below 440 and stacks; without one, 400 gives a label column of 0.48 * 400 =
// 192.
SettingsRowLayout settings_row_layout(float available, bool has_hint) {
  const float threshold = has_hint ? kStackWithHint : kStackWithoutHint;
  // Written as a negation so that a NaN width also stacks.
  if (!(available >= threshold)) return {true, 0.0f};
  const float width = std::max(available, 120.0f);
  return {false, std::max(120.0f, 0.48f * width)};
}

// A NaN label height counts as the interaction height. The result is never below 28: label 20 with
// interaction 24 gives 28, label 40 gives 40.
float settings_row_height(float label_height, float min_interact_height) {
  const float h = std::isnan(label_height) ? min_interact_height : label_height;
  return std::max(28.0f, std::max(min_interact_height, h));
}

// A missing hint and an empty one reach the kit as the same empty string.
void settings_row_show(ui::Ui& ui, kit::KitIcon icon, std::string_view label,
                       std::optional<std::string_view> hint,
                       const std::function<void(ui::Ui&)>& control) {
  // The kit's row makes the same choice of form and heights.
  kit::kit_settings_row_show(ui, icon, label, hint.value_or(std::string_view{}), control);
}

}  // namespace veltrane::app
