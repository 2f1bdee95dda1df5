/*
 * Fixes the sizes and leaves the drawing to callbacks: the list hands its drawer a row range with
 * metrics, a form row hands its drawer the value width.
 */
#include "app/views/variations/variation_form.hpp"

#include <algorithm>

#include "app/views/common/view_frames.hpp"

namespace veltrane::app {

ui::ScrollOutput variation_target_list_show(ui::Ui& ui, float height,
                                            std::span<const VariationTargetRow> targets,
                                            const VariationTargetRowDrawer& draw_rows) {
  const float width = ui.max_rect().width();
  ui.set_min_width(width);
  const float spacing = ui.style()->spacing.item_spacing.y;
  // The pitch from one row to the next includes the gap; the drawer's metrics carry the two apart.
  const float row_height = kVariationTargetRowHeight + spacing;
  const float content = row_height * static_cast<float>(targets.size());
  ui::Vec2 size{width, height};
  if (content > height) {
    // At a height of 40 one row already overflows, so the list grows to 64, while an empty list
    // stays at 40.
    size = {std::max(width, kVariationTargetListMinSide),
            std::max(height, kVariationTargetListMinSide)};
  }
  const VariationTargetRowMetrics metrics{kVariationTargetRowHeight, targets.size(), spacing};
  return ui::scroll_rows(ui, "variation-targets", size, row_height, targets.size(),
                         [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                           draw_rows(rows, first, end, metrics);
                         });
}

// A width of 200 gives 166; from 154 down the result stays at 120.
float variation_value_width(float available) { return std::max(available - 34.0f, 120.0f); }

void variation_form_row_show(ui::Ui& ui, const std::function<void(ui::Ui&, float)>& row) {
  margin_frame_show(ui, 8.0f, 6.0f, 6.0f, [&](ui::Ui& body) {
    // Measured on the body, so the margins are already taken off.
    row(body, variation_value_width(body.max_rect().width()));
  });
}

}  // namespace veltrane::app
