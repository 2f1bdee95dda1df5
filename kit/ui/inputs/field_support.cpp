// Rules every kit field shares: its width and the focus halo.
#include <algorithm>
#include <cmath>

#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/color_mix.hpp"

namespace veltrane::kit {

float kit_field_width(float available_width, float requested, float minimum) {
  if (!std::isfinite(available_width) && !std::isnan(available_width)) {
    if (!std::isfinite(requested)) return 240.0f;
    return std::max(minimum, requested);
  }
  const float a = available_width >= 24.0f ? available_width : 24.0f;
  if (!std::isfinite(requested)) return a;
  return std::clamp(requested, std::min(a, minimum), a);
}

float kit_field_width(const ui::Ui& ui, float requested, float minimum) {
  return kit_field_width(ui.max_rect().width(), requested, minimum);
}

void kit_paint_focus_halo(Painter& painter, Rect rect, float corner_radius, Color32 color) {
  const Rect grown{{rect.min.x - 1.5f, rect.min.y - 1.5f}, {rect.max.x + 1.5f, rect.max.y + 1.5f}};
  const float halo_radius = std::min(corner_radius + 2.0f, 255.0f);
  painter.rect_stroke(grown, ui::CornerRadius::same(halo_radius),
                      ui::Stroke{3.0f, kit_with_straight_alpha(color, 44)},
                      ui::StrokeKind::Outside);
  painter.rect_stroke(rect, ui::CornerRadius::same(corner_radius), ui::Stroke{1.5f, color},
                      ui::StrokeKind::Inside);
}

}  // namespace veltrane::kit
