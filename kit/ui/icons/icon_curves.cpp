/*
 * Samples two icon curves into points scaled to a rectangle; both end steps are included, so
 * ranges that share a step join up.
 */
#include "kit/ui/icons/icon_curves.hpp"

#include <cmath>
#include <numbers>

namespace veltrane::kit {

std::vector<ui::Vec2> decaying_wave_icon_points(int i0, int i1, const ui::Rect& rect) {
  std::vector<ui::Vec2> points;
  for (int i = i0; i <= i1; ++i) {
    const float t = static_cast<float>(i) / 24.0f;
    // The minus sign makes the wave rise first, as y grows downward: at i = 6 it is about -0.27,
    // or 23% of the height.
    const float wave = 0.3f * std::sin(-2.0f * std::numbers::pi_v<float> * t) * (1.0f - 0.35f * t);
    points.push_back({rect.min.x + (rect.max.x - rect.min.x) * t,
                      rect.min.y + (rect.max.y - rect.min.y) * (0.5f + wave)});
  }
  return points;
}

std::vector<ui::Vec2> bell_icon_points(int i0, int i1, const ui::Rect& rect) {
  std::vector<ui::Vec2> points;
  for (int i = i0; i <= i1; ++i) {
    const float t = static_cast<float>(i) / 28.0f;
    const float b = (t - 0.5f) / 0.18f;
    const float g = std::exp(-b * b);
    // The peak, at i = 14, lies at 18% of the height; the ends rest near 86%.
    points.push_back({rect.min.x + (rect.max.x - rect.min.x) * t,
                      rect.min.y + (rect.max.y - rect.min.y) * (0.86f - 0.68f * g)});
  }
  return points;
}

}  // namespace veltrane::kit
