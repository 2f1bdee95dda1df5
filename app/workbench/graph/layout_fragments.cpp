/*
 * Each function folds a list into one number and keeps no state, so an empty list returns the
 * starting value: `start`, `node_size` or 0.
 */
#include "app/workbench/graph/layout_fragments.hpp"

#include <cmath>

namespace veltrane::workbench {

float padded_module_area(std::span<const Vec2> extents, float module_width, float start) {
  float area = start;
  for (const Vec2& extent : extents) {
    area += (extent.y + kPackingGapDown) * (module_width + kPackingGapAcross);
  }
  return area;
}

float routing_layout_height(std::span<const Vec2> positions, float node_size) {
  float height = node_size;
  for (const Vec2& position : positions) height = std::fmax(height, position.y + node_size);
  return height;
}

float cable_length(std::span<const Vec2> polyline) {
  float length = 0.0f;
  // Counting from the second point lets empty and one-point lists skip the loop without computing
  // size() - 1.
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    length += std::hypot(polyline[i].x - polyline[i - 1].x, polyline[i].y - polyline[i - 1].y);
  }
  return length;
}

}  // namespace veltrane::workbench
