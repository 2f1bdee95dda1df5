/*
 * Lays out a scrolling list whose rows a caller's drawer paints, and decides which points of a
 * plot get a handle. The stride from the point count feeds the per-point rule.
 */
#include "app/views/variations/view_fragments.hpp"

#include <algorithm>

namespace veltrane::app {

ui::ScrollOutput draw_variation_target_list(ui::Ui& ui, float height,
                                            std::span<const VariationTargetRow> targets,
                                            const VariationTargetRowDrawer& draw_rows) {
  const float width = ui.max_rect().width();
  ui.set_min_width(width);
  const float spacing = ui.style()->spacing.item_spacing.y;
  const float row_height = kVariationTargetRowHeight + spacing;
  const float content = row_height * static_cast<float>(targets.size());
  ui::Vec2 size{width, height};
  // The minimum side applies only on overflow: three rows with spacing 4 need 150 points, so a
  // height of 40 becomes 64.
  if (content > height) {
    size = {std::max(width, kVariationTargetListMinSide),
            std::max(height, kVariationTargetListMinSide)};
  }
  const VariationTargetRowMetrics metrics{kVariationTargetRowHeight, targets.size(), spacing};
  return ui::scroll_rows(ui, "variation-targets", size, row_height, targets.size(),
                         [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                           draw_rows(rows, first, end, metrics);
                         });
}

std::size_t tempo_handle_stride(std::size_t count) {
  if (count == 0) return 1;
  // Rounds up, so 1024 points give stride 1 and 1025 give 2.
  return (count + kTempoHandleLimit - 1) / kTempoHandleLimit;
}

bool tempo_point_handle_rule(std::size_t stride, std::optional<std::size_t> selected,
                             std::size_t count, std::size_t n) {
  // The zero test comes first because a modulo by zero is undefined.
  if (stride != 0 && n % stride == 0) return true;
  if (selected && *selected == n) return true;
  return n + 1 == count;
}

}  // namespace veltrane::app
