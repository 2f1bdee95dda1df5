// The drawing primitives of the icon set. Every coordinate, radius and width
// is in design units of the 20-unit box; angles are radians, clockwise on
// screen because y points down.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::kit {

using ui::Vec2;

inline constexpr float kIconBox = 20.0f;
inline constexpr float kIconStroke = 1.42f;
inline constexpr float kIconPi = 3.14159265358979323846f;

// The per-call drawing context: where design (0, 0) lands, points per unit,
// the stroke and the colour of every stroke and fill.
struct IconCanvas {
  ui::Painter* painter = nullptr;
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  float scale = 1.0f;
  ui::Stroke stroke;
  ui::Color32 color;

  Vec2 to_screen(Vec2 p) const { return {origin_x + p.x * scale, origin_y + p.y * scale}; }
};

// The design box fitted into the square of the rectangle's shorter side,
// centred; nothing when that side is not a positive finite number.
std::optional<IconCanvas> icon_canvas_fit(ui::Painter& painter, ui::Rect rect, ui::Color32 color);

void icon_polyline(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_polygon_outline(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_polygon_fill(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_capsule(IconCanvas& c, Vec2 from, Vec2 to, float width);
void icon_arc(IconCanvas& c, Vec2 center, float radius, float start, float end, int segments);
void icon_ellipse_arc(IconCanvas& c, Vec2 center, float rx, float ry, float start, float end,
                      int segments);
void icon_ellipse(IconCanvas& c, Vec2 center, float rx, float ry, int segments);
void icon_bezier(IconCanvas& c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int segments);
void icon_rect_fill(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius);
void icon_rect_outline(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius);
void icon_rect_outline_inside(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius);
void icon_circle(IconCanvas& c, Vec2 center, float radius);
void icon_dot(IconCanvas& c, Vec2 center, float radius);
// The cloud contour about base line `y0`: closed, or open at the bottom
// between (6.6, y0 + 3.2) and (13.4, y0 + 3.2).
void icon_cloud_outline(IconCanvas& c, float y0, bool open);

inline void icon_polyline(IconCanvas& c, std::initializer_list<Vec2> points,
                          float corner_radius = 0.38f) {
  icon_polyline(c, std::span<const Vec2>(points.begin(), points.size()), corner_radius);
}
inline void icon_polygon_outline(IconCanvas& c, std::initializer_list<Vec2> points,
                                 float corner_radius) {
  icon_polygon_outline(c, std::span<const Vec2>(points.begin(), points.size()), corner_radius);
}
inline void icon_polygon_fill(IconCanvas& c, std::initializer_list<Vec2> points,
                              float corner_radius) {
  icon_polygon_fill(c, std::span<const Vec2>(points.begin(), points.size()), corner_radius);
}

// Internal steps, open to tests. Corners rounded in design units: every
// vertex of a closed shape, the interior ones of an open path.
std::vector<Vec2> icon_round_corners(std::span<const Vec2> points, float radius, bool closed);
std::vector<Vec2> icon_points_to_screen(const IconCanvas& c, std::span<const Vec2> points);
// Strokes screen points as an open path; opaque colours get round end caps.
void icon_stroke_open_path(IconCanvas& c, std::vector<Vec2> screen_points);

// The ten families, each painting the ids of its range; false when the id
// is not one of its icons.
bool paint_icons_navigation(IconCanvas& c, int id);
bool paint_icons_layout(IconCanvas& c, int id);
bool paint_icons_files(IconCanvas& c, int id);
bool paint_icons_editing(IconCanvas& c, int id);
bool paint_icons_media(IconCanvas& c, int id);
bool paint_icons_status(IconCanvas& c, int id);
bool paint_icons_technical(IconCanvas& c, int id);
bool paint_icons_charts(IconCanvas& c, int id);
bool paint_icons_objects(IconCanvas& c, int id);
bool paint_icons_people(IconCanvas& c, int id);

}  // namespace veltrane::kit
