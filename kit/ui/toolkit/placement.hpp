// Where the floating windows of the GUI go within the main window.
#pragma once

#include <algorithm>

#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {

// Where a floating window of rectangle `window` goes so it lies inside
// `viewport`: one that fits keeps its size and moves in by the least
// distance; one larger than the viewport on an axis is shrunk to it there.
inline Rect rect_fit_within(Rect window, Rect viewport) {
  const auto axis = [](float low, float high, float room_low, float room_high, float* start,
                       float* end) {
    const float room = std::max(room_high - room_low, 0.0f);
    const float length = std::min(std::max(high - low, 0.0f), room);
    *start = std::clamp(low, room_low, room_high - length);
    *end = *start + length;
  };
  Rect fitted;
  axis(window.min.x, window.max.x, viewport.min.x, viewport.max.x, &fitted.min.x, &fitted.max.x);
  axis(window.min.y, window.max.y, viewport.min.y, viewport.max.y, &fitted.min.y, &fitted.max.y);
  return fitted;
}

}  // namespace veltrane::ui
