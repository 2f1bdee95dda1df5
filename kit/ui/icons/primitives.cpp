/*
 * Turns shapes given in icon-box units into painter calls in screen points. icon_canvas_fit comes
 * first and fixes the origin, scale, stroke and colour that the other functions read from the
 * canvas. Paths are rounded in design units, then mapped to the screen, then painted; open ones
 * all end in icon_stroke_open_path, which adds the caps. Outlines are skipped when the stroke
 * would not show, while fills go to the painter whatever the stroke.
 */
#include "kit/ui/icons/primitives.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::kit {

namespace {

// Alpha alone does not decide: a colour with zero alpha but a non-zero channel still counts as
// visible.
bool all_zero(ui::Color32 color) {
  return color.r == 0 && color.g == 0 && color.b == 0 && color.a == 0;
}

bool strokes(const IconCanvas& c) { return c.stroke.width > 0.0f && !all_zero(c.stroke.color); }

ui::Rect screen_rect(const IconCanvas& c, Vec2 min, Vec2 max) {
  return {c.to_screen(min), c.to_screen(max)};
}

// Radii become whole points, so a design radius of 2.0 at scale 1.2 gives 2, and one of 0.3 at
// scale 1 gives 0. NaN is tested separately because std::clamp would pass it through.
ui::CornerRadius screen_radius(const IconCanvas& c, float radius) {
  const float r = std::round(radius * c.scale);
  return ui::CornerRadius::same(std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 127.0f));
}

}  // namespace

std::optional<IconCanvas> icon_canvas_fit(ui::Painter& painter, ui::Rect rect, ui::Color32 color) {
  const float w = rect.width();
  const float h = rect.height();
  // A NaN height must be picked out by hand, since std::min(w, h) would return w and hide it; the
  // negated comparison below then rejects it along with zero and negative sides.
  const float side = std::isnan(w) ? h : (std::isnan(h) ? h : std::min(w, h));
  if (!(side > 0.0f) || !std::isfinite(side)) return std::nullopt;
  const Vec2 centre = rect.center();
  const float ox = centre.x - side / 2.0f;
  const float oy = centre.y - side / 2.0f;
  // A NaN or infinite position would place every shape nowhere.
  if (!std::isfinite(ox) || !std::isfinite(oy)) return std::nullopt;
  IconCanvas c;
  c.painter = &painter;
  c.origin_x = ox;
  c.origin_y = oy;
  // A 30 by 24 rectangle gives side 24, scale 1.2 and a stroke of about 1.7 points, with the box
  // starting 3 points in from the left. The canvas keeps a plain pointer, so it must not outlive
  // the painter.
  c.scale = side / kIconBox;
  c.stroke = ui::Stroke{kIconStroke * c.scale, color};
  c.color = color;
  return c;
}

// Replaces each corner by six points on an arc tangent to both edges. Corners too flat, too sharp
// or too small to round keep their single vertex, so the result has no fixed length.
std::vector<Vec2> icon_round_corners(std::span<const Vec2> points, float radius, bool closed) {
  const std::size_t n = points.size();
  if (n < 3 || !(radius > 0.02f)) return {points.begin(), points.end()};
  std::vector<Vec2> out;
  out.reserve(n * 6);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 p = points[i];
    if (!closed && (i == 0 || i + 1 == n)) {
      out.push_back(p);
      continue;
    }
    const Vec2 a = points[(i + n - 1) % n];
    const Vec2 b = points[(i + 1) % n];
    const float e1x = a.x - p.x, e1y = a.y - p.y;
    const float e2x = b.x - p.x, e2y = b.y - p.y;
    const float l1 = std::hypot(e1x, e1y);
    const float l2 = std::hypot(e2x, e2y);
    // A repeated point gives an edge with no direction, and dividing by its length would spread
    // NaN; the negated tests catch NaN lengths as well.
    if (!(l1 >= 0.0001f) || !(l2 >= 0.0001f)) {
      out.push_back(p);
      continue;
    }
    const float u1x = e1x / l1, u1y = e1y / l1;
    const float u2x = e2x / l2, u2y = e2y / l2;
    const float cosine = std::clamp(u1x * u2x + u1y * u2y, -1.0f, 1.0f);
    // Within about 5 degrees of a straight run or a full fold-back, the arc would be invisible or
    // its tangent length unstable.
    if (std::fabs(cosine) > 0.996f) {
      out.push_back(p);
      continue;
    }
    const float half = std::acos(cosine) / 2.0f;
    const float t = std::tan(half);
    const float s = std::sin(half);
    if (std::fabs(t) < 0.0001f || std::fabs(s) < 0.0001f) {
      out.push_back(p);
      continue;
    }
    // d is the distance from the vertex to each tangent point. The 0.45 cap lets the two corners
    // of an edge use at most 0.9 of it, so their arcs cannot cross. A right angle with radius 5
    // and edges of 4 gets d = 1.8, and the radius shrinks to match.
    const float d = std::min({radius / t, 0.45f * l1, 0.45f * l2});
    const float r = t * d;
    const float bx = u1x + u2x, by = u1y + u2y;
    const float bl = std::hypot(bx, by);
    if (r < 0.03f || bl < 0.0001f) {
      out.push_back(p);
      continue;
    }
    // The arc's centre lies on the bisector at r / sin(half) from the vertex; dividing by bl
    // normalises the summed unit vectors.
    const float k = r / s / bl;
    const Vec2 centre{p.x + bx * k, p.y + by * k};
    const float a1 = std::atan2(p.y + u1y * d - centre.y, p.x + u1x * d - centre.x);
    const float a2 = std::atan2(p.y + u2y * d - centre.y, p.x + u2x * d - centre.x);
    // Takes the short way round when the angles straddle pi: from 3.0 to -3.0 the raw difference
    // is -6.0, which becomes about 0.28.
    float sweep = a2 - a1;
    if (sweep > kIconPi) sweep -= 2.0f * kIconPi;
    if (sweep < -kIconPi) sweep += 2.0f * kIconPi;
    for (int j = 0; j <= 5; ++j) {
      const float ang = a1 + sweep * static_cast<float>(j) / 5.0f;
      out.push_back({centre.x + r * std::cos(ang), centre.y + r * std::sin(ang)});
    }
  }
  return out;
}

std::vector<Vec2> icon_points_to_screen(const IconCanvas& c, std::span<const Vec2> points) {
  std::vector<Vec2> out;
  out.reserve(points.size());
  for (const Vec2 p : points) out.push_back(c.to_screen(p));
  return out;
}

void icon_stroke_open_path(IconCanvas& c, std::vector<Vec2> screen_points) {
  if (screen_points.size() < 2) return;
  // The end points are copied before the vector is moved into the painter, because the caps still
  // need them.
  const Vec2 first = screen_points.front();
  const Vec2 last = screen_points.back();
  const bool stroked = strokes(c);
  if (stroked) c.painter->line(std::move(screen_points), c.stroke);
  // A cap overlaps the line's end, so with a translucent colour the overlap would blend twice and
  // show as a darker spot.
  if (stroked && c.color.a == 255) {
    const float r = c.stroke.width / 2.0f;
    c.painter->circle(first, r, c.color, ui::Stroke{});
    c.painter->circle(last, r, c.color, ui::Stroke{});
  }
}

void icon_polyline(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
  const std::vector<Vec2> rounded = icon_round_corners(points, corner_radius, false);
  icon_stroke_open_path(c, icon_points_to_screen(c, rounded));
}

void icon_polygon_outline(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
  const std::vector<Vec2> rounded = icon_round_corners(points, corner_radius, true);
  if (rounded.size() < 3 || !strokes(c)) return;
  c.painter->closed_path(icon_points_to_screen(c, rounded), c.stroke);
}

// The points must form a convex shape, since they are passed to convex_polygon.
void icon_polygon_fill(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
  const std::vector<Vec2> rounded = icon_round_corners(points, corner_radius, true);
  if (rounded.size() < 3) return;
  c.painter->convex_polygon(icon_points_to_screen(c, rounded), c.color, ui::Stroke{});
}

void icon_capsule(IconCanvas& c, Vec2 from, Vec2 to, float width) {
  const Vec2 a = c.to_screen(from);
  const Vec2 b = c.to_screen(to);
  // The floor is in screen points, so a capsule is never thinner than 0.9 points: width 1.0 at
  // scale 0.5 would give a half-width of 0.25 and gets 0.45.
  const float hw = std::max(width / 2.0f * c.scale, 0.45f);
  const float dx = b.x - a.x, dy = b.y - a.y;
  if (std::hypot(dx, dy) < 0.001f) {
    c.painter->circle(a, hw, c.color, ui::Stroke{});
    return;
  }
  const float theta = std::atan2(dy, dx);
  std::vector<Vec2> pts;
  pts.reserve(14);
  // Seven points turn half a circle around the far end, and the next loop does the same around the
  // near end. Continuing in the same direction keeps the 14-point outline convex.
  for (int k = 0; k <= 6; ++k) {
    const float ang = theta - kIconPi / 2.0f + static_cast<float>(k) * kIconPi / 6.0f;
    pts.push_back({b.x + hw * std::cos(ang), b.y + hw * std::sin(ang)});
  }
  for (int k = 0; k <= 6; ++k) {
    const float ang = theta + kIconPi / 2.0f + static_cast<float>(k) * kIconPi / 6.0f;
    pts.push_back({a.x + hw * std::cos(ang), a.y + hw * std::sin(ang)});
  }
  c.painter->convex_polygon(std::move(pts), c.color, ui::Stroke{});
}

void icon_arc(IconCanvas& c, Vec2 center, float radius, float start, float end, int segments) {
  const int n = std::max(segments, 4);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    // Blending this way hits start and end exactly at t = 0 and t = 1. An end below the start
    // simply sweeps the other way.
    const float ang = t * end + (1.0f - t) * start;
    pts.push_back(
        c.to_screen({center.x + radius * std::cos(ang), center.y + radius * std::sin(ang)}));
  }
  icon_stroke_open_path(c, std::move(pts));
}

void icon_ellipse_arc(IconCanvas& c, Vec2 center, float rx, float ry, float start, float end,
                      int segments) {
  const int n = std::max(segments, 6);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float ang = t * end + (1.0f - t) * start;
    pts.push_back(c.to_screen({center.x + rx * std::cos(ang), center.y + ry * std::sin(ang)}));
  }
  icon_stroke_open_path(c, std::move(pts));
}

void icon_ellipse(IconCanvas& c, Vec2 center, float rx, float ry, int segments) {
  if (!strokes(c)) return;
  const int n = std::max(segments, 12);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n));
  // Stops before n, unlike the arcs, because closed_path joins the last point to the first and a
  // repeated point would add an empty edge.
  for (int k = 0; k < n; ++k) {
    const float ang = 2.0f * kIconPi * static_cast<float>(k) / static_cast<float>(n);
    pts.push_back(c.to_screen({center.x + rx * std::cos(ang), center.y + ry * std::sin(ang)}));
  }
  c.painter->closed_path(std::move(pts), c.stroke);
}

void icon_bezier(IconCanvas& c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int segments) {
  const int n = std::max(segments, 8);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float u = 1.0f - t;
    // The cubic Bernstein weights sum to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
    pts.push_back(c.to_screen({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                               w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y}));
  }
  icon_stroke_open_path(c, std::move(pts));
}

void icon_rect_fill(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius) {
  c.painter->rect_filled(screen_rect(c, min, max), screen_radius(c, corner_radius), c.color);
}

void icon_rect_outline(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius) {
  if (!strokes(c)) return;
  // The stroke straddles the edge, reaching about 0.71 units beyond the given rectangle; the
  // inside variant stays within it.
  c.painter->rect_stroke(screen_rect(c, min, max), screen_radius(c, corner_radius), c.stroke,
                         ui::StrokeKind::Middle);
}

void icon_rect_outline_inside(IconCanvas& c, Vec2 min, Vec2 max, float corner_radius) {
  if (!strokes(c)) return;
  c.painter->rect_stroke(screen_rect(c, min, max), screen_radius(c, corner_radius), c.stroke,
                         ui::StrokeKind::Inside);
}

void icon_circle(IconCanvas& c, Vec2 center, float radius) {
  if (!strokes(c)) return;
  c.painter->circle(c.to_screen(center), radius * c.scale, ui::Color32{}, c.stroke);
}

void icon_dot(IconCanvas& c, Vec2 center, float radius) {
  // The radius has a floor of 0.75 points, so dots stay visible in tiny icons: a 0.9-unit dot
  // stops shrinking below a scale of about 0.83.
  c.painter->circle(c.to_screen(center), std::max(radius * c.scale, 0.75f), c.color, ui::Stroke{});
}

void icon_cloud_outline(IconCanvas& c, float y0, bool open) {
  std::vector<Vec2> pts;
  pts.reserve(39);
  if (open) pts.push_back({6.6f, y0 + 3.2f});
  for (int k = 0; k <= 11; ++k) {
    const float ang = kIconPi / 2.0f + static_cast<float>(k) * 3.2170033f / 11.0f;
    pts.push_back({5.8f + 3.2f * std::cos(ang), y0 + 3.2f * std::sin(ang)});
  }
  // The second and third arcs start at k = 1 because each begins where the previous one ended. The
  // angle constants are chosen for that, so changing a lobe's centre or radius means recomputing
  // them.
  for (int k = 1; k <= 14; ++k) {
    const float ang = 3.2795f + static_cast<float>(k) * 3.0036855f / 14.0f;
    pts.push_back({10.3f + 4.3f * std::cos(ang), y0 - 2.6f + 4.3f * std::sin(ang)});
  }
  for (int k = 1; k <= 11; ++k) {
    const float ang = -1.5363f + static_cast<float>(k) * 3.1070962f / 11.0f;
    pts.push_back({14.5f + 2.9f * std::cos(ang), y0 + 0.3f + 2.9f * std::sin(ang)});
  }
  if (open) {
    pts.push_back({13.4f, y0 + 3.2f});
    icon_polyline(c, pts, 0.35f);
  } else {
    icon_polygon_outline(c, pts, 0.35f);
  }
}

}  // namespace veltrane::kit
