/*
 * Reserves the mark's space and registers its hover on each call, but paints only outside a sizing
 * pass, scaling one fixed polyline to the square that fits.
 */
#include "app/workbench/glyphs/brand_mark.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

// The pulse line in grid units of the square (64 across).
constexpr std::array<ui::Vec2, 6> kPulse{{
    {12.0f, 33.0f},
    {20.0f, 33.0f},
    {26.0f, 17.0f},
    {34.0f, 47.0f},
    {42.0f, 25.0f},
    {52.0f, 25.0f},
}};

}  // namespace

ui::Response paint_brand_mark(ui::Ui& ui) {
  const ui::Rect rect = ui.allocate({30.0f, 26.0f});
  const ui::Response response =
      ui.ctx().interact(rect, ui.id().with("brand-mark"), ui::Sense::hover());
  if (!ui.is_sizing_pass()) {
    // Taking the smallest extent keeps the mark square and inside the rect if less room is
    // granted.
    const float side = std::min({26.0f, rect.width(), rect.height()});
    const ui::Vec2 centre = rect.center();
    const ui::Rect square{{centre.x - side / 2.0f, centre.y - side / 2.0f},
                          {centre.x + side / 2.0f, centre.y + side / 2.0f}};
    ui::Painter painter = ui.painter();
    painter.rect_filled(square, ui::CornerRadius::same(7.0f), kBrandMarkInk);
    if (side > 0.0f) {
      // At the full side of 26 a grid unit is 0.40625 points, so the pulse's first point (12, 33)
      // lands about 4.9 right and 13.4 down from the corner.
      const float unit = side / 64.0f;
      auto at = [&](ui::Vec2 grid) {
        return ui::Vec2{square.min.x + grid.x * unit, square.min.y + grid.y * unit};
      };
      std::vector<ui::Vec2> line;
      line.reserve(kPulse.size());
      for (const ui::Vec2 point : kPulse) line.push_back(at(point));
      painter.line(std::move(line), ui::Stroke{4.2f * unit, kBrandMarkLine});
      // The ends are read from kPulse because line has been moved from; radius 3.4 exceeds the
      // stroke's half width of 2.1, so the dots stand out.
      for (const ui::Vec2 end : {kPulse.front(), kPulse.back()}) {
        painter.circle(at(end), 3.4f * unit, kBrandMarkLine, ui::Stroke{});
      }
    }
  }
  kit::detail::hover_text_show(ui.ctx(), response, "Veltrane");
  return response;
}

}  // namespace veltrane::workbench
