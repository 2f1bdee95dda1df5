// The heading block of a section in settings-like windows: caption,
// heading row with icon, label and trailing control, description and an
// optional separator line.
#include <algorithm>
#include <string>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialog_frame.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

using ui::Vec2;

// A wrapped label at the scope's next place.
void wrapped_label(ui::Ui& ui, std::string_view text, float size, Color32 color) {
  // Claims the full width whatever the text's length, and the wrapped height, so consecutive
  // labels stack as a column.
  Painter painter = ui.painter();
  const float width = ui.max_rect().width();
  const GalleyRef galley =
      detail::wrapped_galley(painter, text, ui::FontId{size, "proportional"}, width);
  const Rect r = ui.allocate({width, galley->size.y});
  kit_paint_text_galley(painter, r.min, galley, color);
}

}  // namespace

ThemedSectionLayout kit_themed_container_show(const ThemedSectionSpec& spec, ui::Ui& ui,
                                              const DialogBody& trailing) {
  ThemedSectionLayout layout;
  const KitTheme theme = kit_theme_for_ui(ui);
  ui::Context& context = ui.ctx();
  ui.scope([&](ui::Ui& section) {
    const float width = std::max(section.max_rect().width(), 0.0f);
    section.set_min_width(width);
    section.set_style(detail::with_item_spacing_y(section.style(), spec.prominent ? 4.0f : 2.0f));
    if (spec.caption) {
      wrapped_label(section, *spec.caption, 10.5f,
                    spec.prominent ? theme.text_muted : theme.accent_text);
    }
    // A trailing control needs the taller row even under a plain heading.
    const float row_height = spec.prominent || trailing ? 28.0f : 22.0f;
    const ui::FontId font{spec.prominent ? 22.0f : 15.5f, "proportional"};
    Painter painter = section.painter();
    const GalleyRef label = kit_text_galley_nowrap(painter, spec.label, font);
    const float height = std::max(row_height, label ? label->size.y : 0.0f);
    // Only a prominent row grows with its label; a plain one keeps 22 or 28, with the label
    // centred on it.
    const Rect row = section.allocate({width, spec.prominent ? height : row_height});
    layout.heading_row = row;
    float x = row.min.x;
    // A prominent heading ignores the icon. Otherwise the 13.5 glyph is centred in a slot of 14
    // and the label starts 16 from the row's left edge.
    if (!spec.prominent && spec.icon != KitIcon::None) {
      const Rect slot = Rect::from_min_size({x, row.center().y - 7.0f}, {14.0f, 14.0f});
      paint_kit_icon(
          spec.icon, painter,
          Rect::from_min_size({slot.center().x - 6.75f, slot.center().y - 6.75f}, {13.5f, 13.5f}),
          theme.accent_text);
      x = slot.max.x + 2.0f;
    }
    layout.label_x = x;
    // Stays at x when the label is empty, so a control can begin where the text would have.
    float label_end = x;
    if (label && !label->rows.empty()) {
      kit_paint_text_galley(painter, {x, row.center().y - label->size.y / 2.0f}, label, theme.text);
      label_end = x + label->size.x;
    }
    if (trailing) {
      const ui::Id width_id = section.id().with("trailing-width");
      // The width is known only after the control has run, so the last one places it. In a row
      // ending at 400, a control 60 wide starts at 400 in its first frame and at 340 in the next,
      // but never left of the label's end. A prominent heading puts it right after the label
      // instead.
      const float last = context.memory().get_temp<float>(width_id).value_or(0.0f);
      // The control sits at the row's right end: placed by the width it had.
      const float left = spec.prominent ? label_end + section.style()->spacing.item_spacing.x
                                        : std::max(row.max.x - last, label_end);
      float used = 0.0f;
      section.scope(ui::Id::make("trailing"), Rect{{left, row.min.y}, {row.max.x, row.max.y}},
                    [&](ui::Ui& inner) {
                      trailing(inner);
                      used = inner.min_rect().width();
                    });
      // Stores and repaints only on a real change, so a steady control settles after one extra
      // frame.
      if (std::abs(used - last) > 0.5f) {
        context.memory().insert_temp<float>(width_id, used);
        context.request_repaint();
      }
    }
    if (spec.description) wrapped_label(section, *spec.description, 12.5f, theme.text_muted);
    if (spec.separator) {
      section.allocate({width, 6.0f});
      const Rect strip = section.allocate({width, 1.0f});
      section.painter().line_segment({strip.min.x, strip.center().y},
                                     {strip.max.x, strip.center().y}, {1.0f, theme.border});
      layout.drew_separator = true;
    }
    // Comes last so that min_rect covers all that was allocated above, separator included; it
    // senses hover only.
    layout.response =
        context.interact(section.min_rect(), section.id().with("section"), ui::Sense::hover());
  });
  return layout;
}

}  // namespace veltrane::kit
