// Fragments of the variations window's form: the scrolling list of
// variation targets and the frame of one form row. GUI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "app/views/variations/variation_targets.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Room for the line of controls, the summary under it and the rule below.
inline constexpr float kVariationTargetRowHeight = 58.0f;
inline constexpr float kVariationTargetListMinSide = 64.0f;

// What the row drawer is given besides the visible range.
struct VariationTargetRowMetrics {
  float row_height = kVariationTargetRowHeight;
  std::size_t count = 0;
  float item_spacing = 0.0f;
};
using VariationTargetRowDrawer = std::function<void(ui::Ui& ui, std::size_t first, std::size_t end,
                                                    const VariationTargetRowMetrics& metrics)>;

// The list "variation-targets" at the available width and `height` tall
// whatever the number of rows (at least 64 × 64 once it scrolls); rows of
// 58 points plus the item spacing, drawn for the visible range only.
ui::ScrollOutput variation_target_list_show(ui::Ui& ui, float height,
                                            std::span<const VariationTargetRow> targets,
                                            const VariationTargetRowDrawer& draw_rows);

// The value column of a variation form row for this available width.
float variation_value_width(float available);
// One labelled row of the form, inside margins of 8 (sides) and 6 (top and
// bottom); `row` receives the value column's width.
void variation_form_row_show(ui::Ui& ui, const std::function<void(ui::Ui&, float)>& row);

}  // namespace veltrane::app
