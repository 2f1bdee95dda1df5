// Points and rectangles of the GUI, in points (not pixels).
#pragma once

#include "platform/input/input_event.hpp"

namespace veltrane::ui {

using Vec2 = input::Vec2;

struct Rect {
  Vec2 min;
  Vec2 max;

  static Rect from_min_size(Vec2 min, Vec2 size) { return {min, {min.x + size.x, min.y + size.y}}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 center() const { return {(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f}; }
  // Inclusive on every edge; a rectangle with a NaN never contains a point.
  bool contains(Vec2 point) const {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  }
  // No NaN, and max not below min.
  bool is_valid() const { return min.x <= max.x && min.y <= max.y; }
  // The common part; an invalid result when they do not overlap.
  Rect intersect(const Rect& other) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace veltrane::ui
