/*
 * Answers the hover, focus, visibility and text-layout questions that controls ask while showing
 * themselves, working from the context, response or painter passed in and keeping nothing between
 * calls. A tooltip combines two of the helpers: the pointer test can open it, and the wrapped
 * layout gives its size.
 */
#include "kit/ui/controls/control_support.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace veltrane::kit::detail {

bool pointer_over(const ui::Context& context, const ui::Response& response) {
  const auto pointer = context.pointer_position();
  return pointer && response.interact_rect.is_valid() && response.interact_rect.contains(*pointer);
}

bool shows_focus(const ui::Context& context, const ui::Response& response) {
  return response.has_focus && context.viewport().focused;
}

void hover_text_show(ui::Context& context, const ui::Response& response, std::string_view text,
                     bool when_disabled) {
  if (text.empty()) return;
  // The rectangle test stands in for a disabled widget, whose `hovered` flag may have been
  // cleared, as palette rows do.
  const bool over = response.hovered || (when_disabled && pointer_over(context, response));
  if (!over) return;
  ui::tooltip(context, [&](ui::Ui& tip) {
    ui::Painter painter = tip.painter();
    const ui::FontId font = tip.style()->text_styles.body;
    GalleyRef galley = wrapped_galley(painter, text, font, 320.0f);
    const ui::Rect rect = tip.allocate(galley->size);
    kit_paint_text_galley(painter, rect.min, galley, tip.style()->visuals.text_color());
  });
}

void describe_widget(ui::Context& context, const ui::Response& response, std::string_view role,
                     std::string_view label, std::string_view value) {
  ui::AccessNode* node = context.accessibility_node(response.id);
  // No record means there is nothing to fill, so callers need no check of their own.
  if (node == nullptr) return;
  node->role = std::string(role);
  node->label = std::string(label);
  node->value = std::string(value);
  node->rect = response.rect;
  node->focused = response.has_focus;
  node->disabled = !response.enabled;
}

GalleyRef wrapped_galley(const ui::Painter& painter, std::string_view text, const ui::FontId& font,
                         float width) {
  // Without fonts the caller still gets a non-null galley carrying the text, so reading its size
  // needs no null check.
  if (painter.fonts() == nullptr) {
    auto empty = std::make_shared<ui::Galley>();
    empty->text = std::string(text);
    return empty;
  }
  ui::TextLayout layout;
  // A NaN, zero or negative width becomes 1.
  layout.wrap_width = std::max(at_least(width, 1.0f), 1.0f);
  layout.pixels_per_point = painter.pixels_per_point();
  return ui::layout_text(*painter.fonts(), text, font, ui::Color32::white(), layout);
}

bool is_visible(const ui::Ui& ui, ui::Rect rect) {
  return !ui.is_sizing_pass() && ui.clip_rect().intersect(rect).is_valid();
}

}  // namespace veltrane::kit::detail
