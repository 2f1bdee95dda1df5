// Rules every kit field shares: its width and the focus halo.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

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

ReservedShapeSlot reserve_shape_slot(const ui::Ui& ui) {
  return {ui.layer(), ui.ctx().graphics().list(ui.layer()).size()};
}

void fill_shape_slot(ui::Ui& ui, const ReservedShapeSlot& slot,
                     const std::function<void(Painter&)>& paint) {
  ui::Graphics& graphics = ui.ctx().graphics();
  ui::Graphics scratch;
  scratch.set_white_uv(graphics.white_uv());
  scratch.set_fonts(graphics.fonts(), graphics.pixels_per_point());
  Painter painter(scratch, slot.layer, ui.clip_rect());
  if (ui.is_sizing_pass()) painter.set_opacity(0.0f);
  paint(painter);
  std::vector<ui::ClippedShape>& shapes = scratch.list(slot.layer);
  std::vector<ui::ClippedShape>& list = graphics.list(slot.layer);
  const std::size_t at = std::min(slot.index, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
              std::make_move_iterator(shapes.begin()), std::make_move_iterator(shapes.end()));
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
