/*
 * Draws the small widgets the hosted panels share and looks up their texts. Labels follow one
 * path: shape the text for the width at hand, allocate its rect, register a hover response under
 * the next automatic id, then paint only if the rect is visible. Callers pass the catalogue in for
 * text lookups, while colours are read from the theme on each call. The scrolling column alone
 * keeps something between frames, its content height, which it stores in the context's temporary
 * memory.
 */
#include "app/workbench/hosted/hosted_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench::hosted_detail {

kit::Catalogue hosted_catalogue(const ui::Context& context) { return workbench_catalogue(context); }

std::string_view hosted_text(const kit::Catalogue& catalogue, std::string_view key) {
  return workbench::interface_text(catalogue.active, key);
}

// Fills exactly one placeholder; the pattern is found through hosted_text, so key follows the same
// lookup rules there.
std::string hosted_format(const kit::Catalogue& catalogue, std::string_view key,
                          std::string_view name, std::string_view value) {
  const std::array<kit::CatalogueValue, 1> values{kit::CatalogueValue{name, value}};
  return kit::catalog_format_text(hosted_text(catalogue, key), values);
}

ui::Response hosted_label_colored(ui::Ui& ui, std::string_view text, ui::Color32 color,
                                  float size) {
  const ui::Painter painter = ui.painter();
  // The floor of 1 keeps the wrap width positive when a panel has collapsed to nothing.
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const kit::GalleyRef galley =
      kit::detail::wrapped_galley(painter, text, ui::FontId{size, "proportional"}, width);
  const ui::Vec2 extent = galley ? galley->size : ui::Vec2{1.0f, size};
  // Without a galley the label still takes a rect one pixel wide and one text size high, so the
  // widgets below keep their places.
  const ui::Rect rect = ui.allocate({std::max(extent.x, 1.0f), std::max(extent.y, size)});
  const ui::Response response = ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
  // Only painting depends on visibility. Space and id are taken before this test, so scrolling a
  // label out of view shifts neither the layout nor the automatic ids that follow.
  if (galley && kit::detail::is_visible(ui, rect)) {
    ui::Painter paint = ui.painter();
    kit::kit_paint_text_galley(paint, rect.min, galley, color);
  }
  return response;
}

ui::Response hosted_label(ui::Ui& ui, std::string_view text, HostedTone tone) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  switch (tone) {
    case HostedTone::Muted:
      return hosted_label_colored(ui, text, theme.text_muted, 12.0f);
    case HostedTone::Alert:
      return hosted_label_colored(ui, text, theme.danger);
    case HostedTone::Strong:
      return hosted_label_colored(ui, text, theme.text, 14.0f);
    // Normal leaves the switch for the shared return below, which uses the default size of 13, as
    // Alert does.
    case HostedTone::Normal:
      break;
  }
  return hosted_label_colored(ui, text, theme.text);
}

ui::Response hosted_line(ui::Ui& ui, std::string_view text, float size) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const ui::Painter painter = ui.painter();
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const kit::KitTextGalley line =
      kit::kit_text_galley(painter, text, ui::FontId{size, "proportional"}, width);
  const ui::Vec2 extent = line.galley ? line.galley->size : ui::Vec2{1.0f, size};
  // The rect is never wider than the area, and it hugs a short text: 80 wide in an area of 200
  // gives 80, so hovering past its end does not count.
  const ui::Rect rect = ui.allocate({std::max(std::min(extent.x, width), 1.0f), extent.y});
  const ui::Response response = ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
  if (line.galley && kit::detail::is_visible(ui, rect)) {
    ui::Painter paint = ui.painter();
    kit::kit_paint_text_galley(paint, rect.min, line.galley, theme.text);
  }
  return response;
}

ui::Response hosted_button(ui::Ui& ui, std::string_view label, bool enabled,
                           kit::ButtonVariant variant, bool selected) {
  ui::Context& context = ui.ctx();
  // Must be paired with end_disabled below, or widgets drawn later in the context would be
  // disabled too.
  context.begin_disabled(!enabled);
  kit::KitButton button;
  button.label = std::string(label);
  button.variant = variant;
  button.selected = selected;
  ui::Response response = kit::kit_button_show(ui, button);
  context.end_disabled();
  // Callers can act on clicked without testing enabled again.
  if (!enabled) response.clicked = false;
  return response;
}

// Measures without drawing or allocating, so a row can be laid out before its buttons are shown.
// An empty label counts as zero text width.
float hosted_button_width(const ui::Ui& ui, std::string_view label) {
  const kit::ButtonMeasures m =
      kit::button_measures(kit::ButtonSize::Auto, kit::kit_theme_for_ui(ui).comfortable);
  const float text =
      label.empty()
          ? 0.0f
          : kit::kit_text_width(ui.painter(), label,
                                ui::FontId{m.font_size, ui.style()->text_styles.button.family});
  return kit::button_layout(ui.max_rect().width(), !label.empty(), false, false, false, text, false,
                            0.0f, m.icon_size, m.padding, 0.0f, false, m.height)
      .width;
}

ui::Response hosted_text_field(ui::Ui& ui, float width, std::uint64_t salt, std::string& text,
                               std::string_view hint) {
  return kit::kit_text_field_show(
      ui, kit::KitTextField{kit::FieldValidation::none(), width, std::nullopt, std::nullopt,
                            std::nullopt, salt, text, std::string(hint), std::string{},
                            std::string{}, std::nullopt, std::nullopt, std::nullopt, false, false,
                            kit::KitControlSize::Auto, kit::KitIcon::None});
}

void hosted_separator(ui::Ui& ui) { kit::kit_separator_show(ui); }

ui::Rect hosted_scroll_column(ui::Ui& ui, std::string_view name, float max_height,
                              const std::function<void(ui::Ui&)>& body) {
  // The key comes from the name alone, not from the parent ui, so two columns with the same name
  // would share one remembered height.
  const ui::Id key = ui::Id::make(name).with("content-height");
  const float remembered =
      std::max(ui.ctx().memory().get_temp<float>(key).value_or(max_height), 1.0f);
  const float width = std::max(ui.max_rect().width(), 1.0f);
  // With a maximum of 300 and content 120 high, the first frame shows 300 and stores 120, and the
  // next shows 120. Content 500 high stays at 300 visible and scrolls.
  const float visible = std::max(std::min(max_height, remembered), 1.0f);
  const float heights[1] = {remembered};
  float taken = remembered;
  const ui::ScrollOutput output =
      ui::scroll_rows(ui, name, {width, visible}, std::span<const float>(heights, 1), 0.0f,
                      [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                        if (first >= end) return;
                        // The very tall cell lets the body lay itself out at its natural height,
                        // which is then measured, instead of being bounded by last frame's value.
                        const ui::Rect cell = ui::Rect::from_min_size(
                            rows.max_rect().min, {rows.max_rect().width(), 100000.0f});
                        rows.scope(ui::Id::make(name).with("content"), cell, [&](ui::Ui& inner) {
                          body(inner);
                          taken = inner.min_rect().height();
                        });
                        // Takes the height announced to scroll_rows, not the one just measured; a
                        // difference takes effect in the next frame.
                        rows.allocate({rows.max_rect().width(), heights[0]});
                      });
  // Storing only a changed height ends the repaints once the content settles. A body that takes no
  // height, or was not run, leaves the old value in place.
  if (std::isfinite(taken) && taken > 0.0f && taken != remembered) {
    ui.ctx().memory().insert_temp(key, taken);
    ui.ctx().request_repaint();
  }
  return output.inner_rect;
}

ui::Rect hosted_clip_to_screen(const ui::Context& context, ui::Rect rect) {
  return rect.intersect(context.screen_rect());
}

ui::Response hosted_area_response(ui::Ui& ui, std::string_view name, ui::Rect rect) {
  // Recorded only: a hover sense over the whole area would sit above its
  // own widgets.
  ui::Response response;
  response.id = ui.id().with(name);
  const ui::Rect clipped = hosted_clip_to_screen(ui.ctx(), rect);
  response.rect = clipped;
  response.interact_rect = clipped;
  return response;
}

}  // namespace veltrane::workbench::hosted_detail
