// Fragments drawn inside the design views: the scrolling list of variation
// targets in the variation form, and the rule by which the tempo map plot
// thins out the tempo points that get an interactive handle. GUI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "app/views/variations/variation_targets.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr float kVariationTargetRowHeight = 46.0f;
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
// 46 points plus the item spacing, drawn for the visible range only.
ui::ScrollOutput draw_variation_target_list(ui::Ui& ui, float height,
                                            std::span<const VariationTargetRow> targets,
                                            const VariationTargetRowDrawer& draw_rows);

// At most this many stride positions of the tempo map get a handle.
inline constexpr std::size_t kTempoHandleLimit = 1024;
// ⌈count / 1024⌉, and 1 without points.
std::size_t tempo_handle_stride(std::size_t count);
// Point `n` gets a handle at a multiple of the stride, as the selected point
// and as the last point.
bool tempo_point_handle_rule(std::size_t stride, std::optional<std::size_t> selected,
                             std::size_t count, std::size_t n);

}  // namespace veltrane::app
