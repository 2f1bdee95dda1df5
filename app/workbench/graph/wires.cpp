/*
 * Works out where a wire runs between two points, which wire lies near the pointer, and where
 * markers sit. route_modulation_wire takes the kit's cable curve and swaps it for a six-point
 * detour when a box blocks it; modulation_wire_path then cuts that detour into short pieces for
 * dashing. The picking functions and wire_marker_anchor do no routing of their own and work on
 * points already computed. Nothing is stored here between calls: the latch flag, the one value
 * that lasts from frame to frame, belongs to the caller.
 */
#include "app/workbench/graph/wires.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/state/shell/input_queries.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

// A segment is in a box's way when their bounding boxes overlap, the box
// shrunk by one point so wires may touch module edges.
bool segment_crosses_box(Vec2 a, Vec2 b, const Rect& box) {
  const float min_x = std::fmin(a.x, b.x);
  const float max_x = std::fmax(a.x, b.x);
  const float min_y = std::fmin(a.y, b.y);
  const float max_y = std::fmax(a.y, b.y);
  // Comparing bounding boxes is cautious: a diagonal that merely passes a corner can count as
  // crossing. With a box from x 100 to 200, a segment ending at x = 100 is clear, because 101 <=
  // 100 fails.
  return box.max.x - 1.0f >= min_x && box.min.x + 1.0f <= max_x && box.max.y - 1.0f >= min_y &&
         box.min.y + 1.0f <= max_y;
}

bool marker_point_usable(Vec2 p, const Rect& clip, std::span<const Rect> boxes) {
  if (!clip.contains(p)) return false;
  return std::none_of(boxes.begin(), boxes.end(), [&](const Rect& box) {
    const Rect grown{{box.min.x - 5.0f, box.min.y - 5.0f}, {box.max.x + 5.0f, box.max.y + 5.0f}};
    return grown.contains(p);
  });
}

// Unlike std::clamp this is defined when hi is below lo, and then gives lo.
float clamp_into(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

}  // namespace

std::vector<Vec2> route_modulation_wire(Vec2 start, Vec2 end, float zoom,
                                        std::span<const Rect> boxes) {
  std::vector<Vec2> curve = kit::node_graph_cable_curve(start, end);
  if (curve.size() < 2) return curve;
  // Every segment's bounding box lies inside the curve's, so a box clear of
  // the whole curve is clear of each segment.
  Rect extent{curve.front(), curve.front()};
  for (const Vec2& p : curve) {
    extent.min = {std::fmin(extent.min.x, p.x), std::fmin(extent.min.y, p.y)};
    extent.max = {std::fmax(extent.max.x, p.x), std::fmax(extent.max.y, p.y)};
  }
  bool blocked = false;
  for (const Rect& box : boxes) {
    if (!segment_crosses_box(extent.min, extent.max, box)) continue;
    for (std::size_t i = 0; i + 1 < curve.size() && !blocked; ++i) {
      blocked = segment_crosses_box(curve[i], curve[i + 1], box);
    }
    if (blocked) break;
  }
  if (!blocked) return curve;

  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  // All boxes count here, not just the blocking one, so the lane clears the whole group. A blocked
  // curve implies at least one box, so the infinities do not survive the loop.
  for (const Rect& box : boxes) {
    top = std::fmin(top, box.min.y);
    bottom = std::fmax(bottom, box.max.y);
  }
  const float lead = 18.0f * zoom;
  const float above = top - lead;
  const float below = bottom + lead;
  // The lane with less vertical travel wins. With boxes from y 100 to 200 at zoom 1 the lanes are
  // 82 and 218; a wire from y 120 to y 130 travels 86 by the upper lane and 186 by the lower, so
  // it goes above.
  const float lane = std::fabs(end.y - above) + std::fabs(start.y - above) <=
                             std::fabs(end.y - below) + std::fabs(start.y - below)
                         ? above
                         : below;
  return {start,
          {start.x + lead, start.y},
          {start.x + lead, lane},
          {end.x - lead, lane},
          {end.x - lead, end.y},
          end};
}

std::vector<Vec2> modulation_wire_path(Vec2 start, Vec2 end, float zoom,
                                       std::span<const Rect> boxes) {
  std::vector<Vec2> corners = route_modulation_wire(start, end, zoom, boxes);
  // The curve is sampled already; a detour's legs are long and straight.
  if (corners.size() == kit::kCableCurvePoints || corners.size() < 2) return corners;
  // The floor of 0.1 also catches a NaN zoom and keeps a piece at least one point long; zoom 0.5
  // gives pieces of 5.
  const float piece = kModulationDashLength * (std::isfinite(zoom) && zoom > 0.1f ? zoom : 0.1f);
  std::vector<Vec2> path{corners.front()};
  for (std::size_t i = 1; i < corners.size(); ++i) {
    const Vec2 a = corners[i - 1];
    const Vec2 b = corners[i];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    // At most 512 pieces a leg, whatever the points.
    const float wanted = std::isfinite(length) ? std::ceil(length / piece) : 1.0f;
    // Clamped before the cast, since converting a float too large for int is undefined. With
    // pieces of 10, a leg of 95 becomes 10 pieces of 9.5, and a leg of no length still yields one.
    const int pieces = static_cast<int>(std::clamp(wanted, 1.0f, 512.0f));
    // Starts at 1 because the leg's first corner is already in the path.
    for (int k = 1; k <= pieces; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(pieces);
      path.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  return path;
}

std::optional<std::size_t> pick_wire_under_pointer(Vec2 pointer, std::span<const LinkHit> wires,
                                                   float limit) {
  std::optional<std::size_t> best;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const float distance = kit::node_graph_curve_distance(wires[i].points, pointer,
                                                          std::numeric_limits<float>::infinity());
    // Written as a negation so that a NaN distance is rejected too.
    if (!(distance <= limit)) continue;
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<Rect> wire_marker_anchor(Rect clip, std::span<const Rect> boxes,
                                       std::span<const Vec2> points) {
  if (points.empty()) return std::nullopt;
  const std::size_t middle = points.size() / 2;
  // When no point is usable the middle point stays chosen, so a wire with points still gets an
  // anchor. Of two usable points equally far from the middle, the one with the lower index is
  // kept.
  std::size_t chosen = middle;
  std::size_t best_gap = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!marker_point_usable(points[i], clip, boxes)) continue;
    const std::size_t gap = i > middle ? i - middle : middle - i;
    if (gap < best_gap) {
      best_gap = gap;
      chosen = i;
    }
  }
  const Vec2 p = points[chosen];
  // Each edge is clamped by itself, so the box shrinks at the clip's border: with the clip
  // starting at x = 0, a point at x = 2 gives a box from 0 to 8.
  return Rect{{clamp_into(p.x - 6.0f, clip.min.x, clip.max.x),
               clamp_into(p.y - 6.0f, clip.min.y, clip.max.y)},
              {clamp_into(p.x + 6.0f, clip.min.x, clip.max.x),
               clamp_into(p.y + 6.0f, clip.min.y, clip.max.y)}};
}

bool latch_toggle_on_click(bool& flag, ui::Ui& ui, Rect rect, bool enabled) {
  ui::Context& context = ui.ctx();
  const std::optional<Vec2> pointer = context.pointer_position();
  // `enabled` guards only the setting; a flag that is already set is still cleared on release
  // while disabled.
  if (enabled && pointer && rect.contains(*pointer) && app::secondary_pressed_this_frame(context)) {
    flag = true;
  }
  const bool latched = flag;
  if (flag && !context.pointer_down(ui::PointerButton::Secondary)) flag = false;
  return latched;
}

float port_marker_radius(float zoom) {
  const float clamped = std::clamp(4.0f * zoom, 1.1f, 4.0f);
  // The marker may not outgrow this bound, 7.82 times the zoom. It takes over below a zoom of
  // about 0.14: at 0.1 the radius is 0.782, not the 1.1 minimum.
  const float row = 23.0f * 0.34f * zoom;
  return std::isnan(clamped) ? row : std::fmin(row, clamped);
}

void draw_port_marker(ui::Painter& painter, float x, float y, float zoom, Color32 colour,
                      Color32 fill) {
  const float radius = port_marker_radius(zoom);
  painter.circle({x, y}, radius, fill, {});
  painter.circle({x, y}, radius, Color32::transparent(), {1.1f, colour});
}

std::optional<std::size_t> pick_first_curve_near(std::span<const LinkHit> wires, Vec2 pointer,
                                                 float radius) {
  // List order decides, not distance: with a radius of 6, an earlier wire 5 away beats a later one
  // 1 away.
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const float distance = kit::node_graph_curve_distance(wires[i].points, pointer,
                                                          std::numeric_limits<float>::infinity());
    if (distance <= radius) return i;
  }
  return std::nullopt;
}

}  // namespace veltrane::workbench
