/*
 * Turns one wavetable frame into a polyline by nearest-lower sample lookup, without interpolating,
 * so short frames show as steps.
 */
#include "app/views/sources/wavetable_preview.hpp"

#include <algorithm>

namespace veltrane::app {

std::vector<ui::Vec2> wavetable_frame_preview_points(std::span<const float> frame, ui::Rect plot,
                                                     std::size_t first, std::size_t last) {
  std::vector<ui::Vec2> points;
  // An empty frame or a reversed range gives no points; the n - 1 below relies on this.
  if (frame.empty() || first > last) return points;
  const std::size_t n = frame.size();
  const float width = plot.max.x - plot.min.x;
  const float height = plot.max.y - plot.min.y;
  const float centre = (plot.min.y + plot.max.y) / 2.0f;
  points.reserve(last - first + 1);
  for (std::size_t i = first;; ++i) {
    // With n = 2048, point 256 reads sample 1024, while point 512 would read 2048 and is held at
    // 2047.
    const std::size_t k = std::min(n - 1, (i * n) >> 9);
    points.push_back(
        {plot.min.x + width * static_cast<float>(i) / 512.0f, centre - 0.125f * height * frame[k]});
    if (i == last) break;
  }
  return points;
}

}  // namespace veltrane::app
