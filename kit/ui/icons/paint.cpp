/*
 * Fits a canvas to the target rectangle and hands it to the family painter whose id range holds
 * the icon; it also builds the transform that turns and scales shapes about the centre of the icon
 * box.
 */
#include <cmath>

#include "kit/ui/icons/draw.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/icons/primitives.hpp"

namespace veltrane::kit {

namespace draw {
Xf turn(float angle, float scale) {
  const float cs = std::cos(angle) * scale;
  const float sn = std::sin(angle) * scale;
  // The offsets keep (10, 10) fixed: 10 cs - 10 sn + (10 - 10 cs + 10 sn) = 10.
  return {cs, -sn, 10.0f - cs * 10.0f + sn * 10.0f, sn, cs, 10.0f - sn * 10.0f - cs * 10.0f};
}
}  // namespace draw

void paint_kit_icon(KitIcon icon, ui::Painter& painter, ui::Rect rect, ui::Color32 color) {
  const int id = static_cast<int>(icon);
  if (id >= kKitIconCount) return;
  std::optional<IconCanvas> canvas = icon_canvas_fit(painter, rect, color);
  if (!canvas) return;
  IconCanvas& c = *canvas;
  // Limits are exclusive and must ascend in step with the enumerator values: 130 still goes to
  // media, 131 to status.
  if (id < 30) {
    paint_icons_navigation(c, id);
  } else if (id < 50) {
    paint_icons_layout(c, id);
  } else if (id < 74) {
    paint_icons_files(c, id);
  } else if (id < 100) {
    paint_icons_editing(c, id);
  } else if (id < 131) {
    paint_icons_media(c, id);
  } else if (id < 153) {
    paint_icons_status(c, id);
  } else if (id < 177) {
    paint_icons_technical(c, id);
  } else if (id < 195) {
    paint_icons_charts(c, id);
  } else if (id < 213) {
    paint_icons_objects(c, id);
  } else {
    paint_icons_people(c, id);
  }
}

}  // namespace veltrane::kit
