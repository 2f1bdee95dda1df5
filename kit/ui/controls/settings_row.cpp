/*
 * Lays out a settings row as a description plus a caller-supplied control, and draws separators.
 * The control's size is known only after it has run, so it is kept in temporary memory under the
 * row's id and used to place the control in the next layout. Side by side, the control runs before
 * the description, which then takes the width left over; stacked, the description comes first.
 * Measuring and painting the description share the same column rule, so wrapped lines fit the
 * height reserved for them.
 */
#include "kit/ui/controls/settings_row.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/controls/control_support.hpp"

namespace veltrane::kit {
namespace {

using ui::Painter;
using ui::Rect;
using ui::Vec2;

const ui::FontId kLabelFont{13.0f, "proportional"};
const ui::FontId kHintFont{11.0f, "proportional"};
constexpr float kIconColumn = 26.0f;
constexpr float kMinTextColumn = 40.0f;
constexpr float kHintGap = 2.0f;
constexpr float kControlGap = 12.0f;

// An icon takes 26 off the text: 100 leaves 74. The result stays at 40 or more, also for a NaN
// width.
float text_column(KitIcon icon, float width) {
  const float w = icon != KitIcon::None ? width - kIconColumn : width;
  return detail::at_least(w, kMinTextColumn);
}

// The control's size from its previous layout: a right-aligned place needs
// it before the control runs. A change asks for the frame to be laid out again.
void right_aligned_control(ui::Ui& ui, ui::Id id, Rect row,
                           const std::function<void(ui::Ui&)>& control) {
  ui::Context& context = ui.ctx();
  const ui::Id key = id.with("control-size");
  // On the first layout nothing is stored, so the control starts at the right edge with zero size
  // until the second pass.
  const Vec2 known = context.memory().get_temp<Vec2>(key).value_or(Vec2{0.0f, 0.0f});
  // Centres the control by its known height; the place still reaches down to the row's bottom.
  const float top = row.center().y - known.y / 2.0f;
  const Rect place{{row.max.x - known.x, top}, {row.max.x, row.max.y}};
  Vec2 used{0.0f, 0.0f};
  ui.scope(id.with("control"), place, [&](ui::Ui& inner) {
    control(inner);
    // Read after the control has run, because its contents determine the rectangle.
    used = {inner.min_rect().width(), inner.min_rect().height()};
  });
  // Storing and asking again just on a change lets a steady control settle after one repeat. A
  // control whose size differs on every pass would keep asking.
  if (used != known) {
    context.memory().insert_temp(key, used);
    context.request_discard("settings row control size");
  }
}

}  // namespace

float settings_row_label_height(const ui::Ui& ui, const KitTheme&, KitIcon icon,
                                std::string_view label, std::string_view hint, float width) {
  const float column = text_column(icon, width);
  const Painter painter = ui.painter();
  const float a = detail::wrapped_galley(painter, label, kLabelFont, column)->size.y;
  const float b = hint.empty()
                      ? 0.0f
                      : detail::wrapped_galley(painter, hint, kHintFont, column)->size.y + kHintGap;
  // A short text beside an icon still gets 24 points of height, room for the 15-point icon.
  return std::max(a + b, icon != KitIcon::None ? 24.0f : 0.0f);
}

void kit_settings_row_layout(ui::Ui& ui, const KitTheme& theme, KitIcon icon,
                             std::string_view label, std::string_view hint, float width) {
  const float column = text_column(icon, width);
  const float height = settings_row_label_height(ui, theme, icon, label, hint, width);
  const Rect box = ui.allocate({detail::at_least(width, 0.0f), height});
  // The space is already allocated by now, so skipping the painting does not shift what follows.
  if (!detail::is_visible(ui, box)) return;
  Painter painter = ui.painter();
  const float cy = box.center().y;
  float x = box.min.x;
  if (icon != KitIcon::None) {
    paint_kit_icon(icon, painter, {{x + 0.5f, cy - 7.5f}, {x + 15.5f, cy + 7.5f}},
                   theme.accent_text);
    x += kIconColumn;
  }
  GalleyRef label_text = detail::wrapped_galley(painter, label, kLabelFont, column);
  // A null galley marks the missing hint for the height sum and the painting below.
  GalleyRef hint_text =
      hint.empty() ? nullptr : detail::wrapped_galley(painter, hint, kHintFont, column);
  const float text_height = label_text->size.y + (hint_text ? kHintGap + hint_text->size.y : 0.0f);
  // Label and hint are centred as one block: heights 16 and 14 with the gap make 32, so the block
  // starts 16 above the centre.
  const float top = cy - text_height / 2.0f;
  kit_paint_text_galley(painter, {x, top}, label_text, theme.text);
  if (hint_text) {
    kit_paint_text_galley(painter, {x, top + label_text->size.y + kHintGap}, hint_text,
                          theme.text_muted);
  }
}

void kit_settings_row_show(ui::Ui& outer, KitIcon icon, std::string_view label,
                           std::string_view hint, const std::function<void(ui::Ui&)>& control) {
  const KitTheme theme = kit_theme_for_ui(outer);
  const float available = outer.max_rect().width();
  const float interact = outer.style()->spacing.interact_size.y;
  const ui::Id id = outer.id().with(label).with("settings-row");
  // At 400 wide a row with a hint stacks and one without does not. The negated comparison sends a
  // NaN width to the stacked form.
  const bool stack = !(available >= (hint.empty() ? 300.0f : 440.0f));
  outer.scope([&](ui::Ui& area) {
    const Vec2 origin = area.max_rect().min;
    if (!stack) {
      const float g = detail::at_least(available, 120.0f);
      // The row's height is needed before the control has run, so the label is first measured at
      // an estimated 48 % of the width, 240 of 500.
      const float measure = std::max(0.48f * g, 120.0f);
      const float h = settings_row_label_height(area, theme, icon, label, hint, measure);
      const float row_height = std::max({h, interact, 28.0f});
      const Rect row = area.allocate({g, row_height});
      // Has to run before the size is read below, so that the description is fitted to what this
      // pass measured.
      right_aligned_control(area, id, row, control);
      const Vec2 used =
          area.ctx().memory().get_temp<Vec2>(id.with("control-size")).value_or(Vec2{0.0f, 0.0f});
      // At 500 wide with a control of 100 the text gets 500 - 100 - 12 = 388.
      const float width = std::max(g - used.x - kControlGap, 60.0f);
      // Measured again at the final width, since the wrapping and so the centring can differ from
      // the estimate.
      const float description = settings_row_label_height(area, theme, icon, label, hint, width);
      area.scope(
          id.with("description"),
          {{origin.x, row.center().y - description / 2.0f}, {origin.x + width, row.max.y}},
          [&](ui::Ui& inner) { kit_settings_row_layout(inner, theme, icon, label, hint, width); });
      return;
    }
    // With the item spacing at zero, the 8 points allocated below are the whole gap between
    // description and control.
    area.set_style(
        ui::rewrite_style(*area.style(), [](ui::Style& s) { s.spacing.item_spacing.y = 0.0f; }));
    kit_settings_row_layout(area, theme, icon, label, hint, available);
    area.allocate({0.0f, 8.0f});
    const Rect row = area.allocate({detail::at_least(available, 0.0f), std::max(interact, 32.0f)});
    right_aligned_control(area, id, row, control);
  });
}

void kit_separator_show(ui::Ui& ui) {
  const KitTheme theme = kit_theme_for_ui(ui);
  const Rect rect = ui.allocate({detail::at_least(ui.max_rect().width(), 0.0f), 1.0f});
  ui.ctx().interact(rect, ui.id().with("separator"), ui::Sense::hover());
  if (!detail::is_visible(ui, rect)) return;
  // The line runs through the middle of the one-point-high strip.
  const float y = rect.center().y;
  ui.painter().line_segment({rect.min.x, y}, {rect.max.x, y},
                            ui::Stroke{1.0f, theme.border.linear_multiply(0.55f)});
}

}  // namespace veltrane::kit
