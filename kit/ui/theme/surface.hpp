// Painting routines for raised kit surfaces: gradient fills, the top sheen,
// soft shadows and elevation. They only add shapes to a painter and keep no
// state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::kit {

using ui::CornerRadius;
using ui::Painter;
using ui::Rect;

// How far a rounded corner pulls the fill in at a row `a` below the top
// edge and `b` above the bottom edge.
float kit_corner_inset(float a, float b, float top_radius, float bottom_radius);

// The y coordinates at which the gradient mesh has vertex pairs: denser
// through the corner arcs, sorted, rows closer than 0.05 merged.
void kit_gradient_rows(Rect rect, float top_radius, float bottom_radius, std::vector<float>& rows);

// A rounded rect filled with a vertical smoothstep gradient, as one mesh.
void kit_paint_gradient_rect(Painter& painter, Rect rect, CornerRadius radius, Color32 top,
                             Color32 bottom);
// A one-point highlight line just inside the top edge.
void kit_paint_top_sheen(Painter& painter, Rect rect, CornerRadius radius, Color32 color);
// A shadow under the rect; paint it before the surface.
void kit_paint_soft_shadow(Painter& painter, Rect rect, CornerRadius radius,
                           const ui::Shadow& shadow);

// A drop shadow to be painted below a surface.
struct KitShadowShape {
  Rect rect;
  CornerRadius radius;
  ui::Shadow shadow;
  void paint(Painter& painter) const { painter.shadow(rect, radius, shadow); }
};

// The elevation shadow for `strength` (clamped to 0..1); none at 0.01 or less.
std::optional<KitShadowShape> kit_elevation_shadow(Rect rect, std::uint8_t radius, bool dark,
                                                   float strength);
// The edge and, on dark themes, the top highlight of a raised surface;
// painted after the surface.
void paint_kit_elevation(Painter& painter, Rect rect, std::uint8_t radius, const KitTheme& theme,
                         float strength);

}  // namespace veltrane::kit
