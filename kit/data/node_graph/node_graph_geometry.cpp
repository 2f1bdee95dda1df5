/*
 * Computes positions and colours for node graphs without drawing anything. Five base colours,
 * taken from a context's style or passed in directly, are mixed in integers into the full palette.
 * Cables become plain point lists, either a sampled cubic or straight legs cut into steps, and the
 * distance function measures against either kind. The view fit yields nothing when the viewport or
 * the content bounds cannot give a usable scale.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/style.hpp"

namespace veltrane::kit {
namespace {

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, std::uint32_t w) {
  // Adding 127 before the division rounds to the nearest value. With w 16, a 0 and b 255 the sum
  // is 4207, which gives 16.
  return static_cast<std::uint8_t>((w * b + (255u - w) * a + 127u) / 255u);
}

bool finite_point(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

Color32 data_kit_mix(Color32 a, Color32 b, std::uint8_t w) {
  return Color32::opaque(mix_channel(a.r, b.r, w), mix_channel(a.g, b.g, w),
                         mix_channel(a.b, b.b, w));
}

DataKitPalette data_kit_palette(Color32 base, Color32 text, Color32 weak, Color32 border,
                                Color32 selection) {
  DataKitPalette p;
  p.background = base;
  p.node_fill = data_kit_mix(base, text, 16);
  // Mixed from the node fill just computed, so that assignment has to stay ahead of this one.
  p.node_fill_accent = data_kit_mix(p.node_fill, selection, 14);
  p.text = text;
  p.text_weak = weak;
  p.label = data_kit_mix(weak, text, 160);
  p.border = data_kit_mix(border, text, 20);
  p.border_accent = data_kit_mix(selection, text, 64);
  return p;
}

DataKitPalette data_kit_palette_from_ctx(const ui::Context& context) {
  const ui::Visuals& v = context.style()->visuals;
  return data_kit_palette(v.panel_fill, v.text_color(), v.weak_text_color,
                          v.widgets.noninteractive.bg_stroke.color, v.selection.bg_fill);
}

Rect node_graph_port_rect(Rect node, const NodePortMetrics& metrics, std::uint32_t index,
                          PortSide side, float zoom) {
  const float w = metrics.port_width * zoom;
  const float half = w / 2.0f;
  const float pad = std::min(4.0f * zoom, 4.0f);
  const float cx = side == PortSide::Input ? node.min.x + half : node.max.x - half;
  // With pitch 20, offset 30, index 1 and zoom 1 the centre lies 60 below the node's top and the
  // rect spans 50 to 70, exactly where the next row's rect begins.
  const float cy =
      ((static_cast<float>(index) + 0.5f) * metrics.row_pitch + metrics.row_offset) * zoom +
      node.min.y;
  const float half_row = metrics.row_pitch * zoom / 2.0f;
  return {{cx - half - pad, cy - half_row}, {cx + half + pad, cy + half_row}};
}

std::optional<ViewFit> node_graph_fit_view(Rect viewport, Rect content) {
  // Negated so that NaN bounds are refused along with empty or inverted ones.
  if (!(content.min.x < content.max.x && content.min.y < content.max.y)) return std::nullopt;
  if (!finite_point(viewport.min) || !finite_point(viewport.max)) return std::nullopt;
  const float vw = viewport.width();
  const float vh = viewport.height();
  if (!(vw > 36.0f && vh > 36.0f)) return std::nullopt;
  const float cw = content.width();
  const float ch = content.height();
  const float sx = (vw - 36.0f) / cw;
  const float sy = (vh - 36.0f) / ch;
  // A NaN in one axis leaves the other axis to decide; std::min already keeps `sx` when `sy` is
  // NaN. With both NaN the value passes through the clamp and is refused below.
  float scale = std::isnan(sx) ? sy : std::min(sx, sy);
  // Never zero (the view inverts it), never above 2.
  scale = std::clamp(scale, std::numeric_limits<float>::min(), 2.0f);
  if (std::isnan(scale)) return std::nullopt;
  ViewFit fit;
  fit.scale = scale;
  // Centres the scaled content. A 436 × 236 viewport and 100 × 100 content at the origin give
  // scales 4 and 2, so 2 is used, with offsets 118 and 18.
  fit.offset_x = (vw - cw * scale) / 2.0f - content.min.x * scale;
  fit.offset_y = (vh - ch * scale) / 2.0f - content.min.y * scale;
  return fit;
}

std::vector<Vec2> node_graph_cable_curve(Vec2 from, Vec2 to) {
  // Half the horizontal distance, held to 45..180: a span of 200 gives 100, while vertically
  // aligned ends still get 45 and the cable bows out sideways.
  const float handle = std::clamp(std::fabs(to.x - from.x) / 2.0f, 45.0f, 180.0f);
  const Vec2 p0 = from;
  const Vec2 p1{from.x + handle, from.y};
  const Vec2 p2{to.x - handle, to.y};
  const Vec2 p3 = to;
  std::vector<Vec2> points;
  points.reserve(kCableCurvePoints);
  for (std::size_t i = 0; i < kCableCurvePoints; ++i) {
    // The divisor is kCableCurvePoints - 1, so t reaches exactly 1 and the curve ends on `to`;
    // change both together.
    const float t = static_cast<float>(i) / 32.0f;
    const float u = 1.0f - t;
    const float b0 = u * u * u;
    const float b1 = 3.0f * u * u * t;
    const float b2 = 3.0f * u * t * t;
    const float b3 = t * t * t;
    points.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                      b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
  }
  return points;
}

std::vector<Vec2> node_graph_route_points(const std::vector<Vec2>& corners,
                                          std::optional<Vec2> final_point) {
  std::vector<Vec2> points;
  if (corners.size() >= 2) points.reserve(8 * (corners.size() - 1) + 1);
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    const Vec2 a = corners[i];
    const Vec2 b = corners[i + 1];
    // Stops short of corner b, which the next leg emits as its first point, so no corner is
    // doubled. The last corner appears only through `final_point`: three corners and a final point
    // give 17 points.
    for (int k = 0; k < 8; ++k) {
      const float f = static_cast<float>(k) / 8.0f;
      points.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
    }
  }
  if (final_point) points.push_back(*final_point);
  return points;
}

float node_graph_curve_distance(const std::vector<Vec2>& points, Vec2 query, float start) {
  float best = start;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec2 a = points[i];
    const float dx = points[i + 1].x - a.x;
    const float dy = points[i + 1].y - a.y;
    const float px = query.x - a.x;
    const float py = query.y - a.y;
    // A zero-length segment measures to its point instead of dividing by zero.
    const float t =
        std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-12f), 0.0f, 1.0f);
    const float ex = px - t * dx;
    const float ey = py - t * dy;
    const float d = std::sqrt(ex * ex + ey * ey);
    // A NaN distance leaves `best` alone, and a NaN `start` gives way to the first real distance.
    // With fewer than two points `start` comes back unchanged.
    if (d < best || std::isnan(best)) best = std::isnan(d) ? best : d;
  }
  return best;
}

}  // namespace veltrane::kit
