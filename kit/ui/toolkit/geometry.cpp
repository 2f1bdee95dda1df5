#include "kit/ui/toolkit/geometry.hpp"

#include <algorithm>

namespace veltrane::ui {

Rect Rect::intersect(const Rect& other) const {
  // std::max/min keep a NaN of the first argument, so a NaN rect stays invalid.
  return {{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
          {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
}

}  // namespace veltrane::ui
