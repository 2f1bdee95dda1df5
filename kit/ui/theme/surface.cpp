/*
 * Paints the parts of a raised surface: a vertical gradient with rounded corners, a light line
 * along the top, a shadow and an edge. The gradient is a mesh of horizontal rows:
 * `kit_gradient_rows` chooses their heights, `kit_corner_inset` pulls in their ends, and
 * neighbouring rows are joined by triangles. Elevation is split in two: `kit_elevation_shadow`
 * only describes the shadow, and `paint_kit_elevation` draws the edge and no shadow, so a caller
 * needs both for the full effect. The two share the same strength clamp and cut-off.
 */
#include "kit/ui/theme/surface.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrane::kit {
namespace {

float clamp_strength(float s) { return std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 1.0f); }

// How far a corner of radius `r` pulls the side in at distance `d` from the edge. For r = 10 and d
// = 2 it is 10 − √(100 − 64) = 4; at d = 0 it is the full 10. The negated tests send NaN to 0.
float corner_part(float d, float r) {
  if (!(r > 0.2f) || !(d < r)) return 0.0f;
  const float inset = r - std::sqrt(std::max(r * r - (r - d) * (r - d), 0.0f));
  return std::max(inset, 0.0f);
}

}  // namespace

float kit_corner_inset(float a, float b, float top_radius, float bottom_radius) {
  const float top = corner_part(a, top_radius);
  if (bottom_radius > 0.2f && b < bottom_radius) {
    const float bottom = corner_part(b, bottom_radius);
    // `std::max` would return a NaN first argument, hiding a usable bottom inset.
    if (std::isnan(top)) return bottom;
    // Where both corners reach the row, the deeper inset wins.
    return std::max(top, bottom);
  }
  return top;
}

void kit_gradient_rows(Rect rect, float top_radius, float bottom_radius, std::vector<float>& rows) {
  rows.clear();
  const float top = rect.min.y;
  const float bottom = rect.max.y;
  constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
  if (top_radius > 0.5f) {
    // Nine rows at equal angles along the arc, so they crowd near the edge, where the outline
    // moves sideways fastest. For radius 10 the first steps lie at 0 and 0.19, the last at 10.
    for (int j = 0; j <= 8; ++j) {
      rows.push_back(top + (1.0f - std::cos(static_cast<float>(j) / 8.0f * kQuarter)) * top_radius);
    }
  } else {
    rows.push_back(top);
  }
  // The straight part between the corners. The limits keep `b` from passing the centre and `c`
  // from falling above `b`, so large radii leave an empty gap, not a negative one.
  const float b = std::min(top + top_radius, rect.center().y);
  const float c = std::max(b, bottom - bottom_radius);
  if (c - b > 1.0f) {
    // The fade is a curve but colours between vertices are interpolated linearly, so a tall middle
    // needs rows of its own to follow it.
    for (int j = 1; j <= 31; ++j) {
      const float f = static_cast<float>(j) / 32.0f;
      rows.push_back(f * c + (1.0f - f) * b);
    }
  }
  if (bottom_radius > 0.5f) {
    for (int j = 0; j <= 8; ++j) {
      rows.push_back(bottom -
                     (1.0f - std::sin(static_cast<float>(j) / 8.0f * kQuarter)) * bottom_radius);
    }
  } else {
    rows.push_back(bottom);
  }
  // Rows of tall top and bottom corners can interleave, and the mesh needs them from top to
  // bottom.
  std::sort(rows.begin(), rows.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Measured from the last row kept, not the last one seen: of 10.00, 10.03 and 10.06, the first
    // and third stay. This avoids sliver triangles.
    if (kept > 0 && rows[i] - rows[kept - 1] < 0.05f) continue;
    rows[kept++] = rows[i];
  }
  rows.resize(kept);
}

void kit_paint_gradient_rect(Painter& painter, Rect rect, CornerRadius radius, Color32 top,
                             Color32 bottom) {
  const float width = rect.width();
  const float height = rect.height();
  if (!(width > 0.5f) || !(height > 0.5f)) return;
  if (top == bottom) {
    painter.rect_filled(rect, radius, top);
    return;
  }
  // Radii are cut to half the shorter side, so opposite corners cannot overlap: a 40 × 20
  // rectangle with radius 16 uses 10.
  const float h = std::max(0.0f, std::min(width, height) / 2.0f);
  const CornerRadius r{std::min(radius.nw, h), std::min(radius.ne, h), std::min(radius.sw, h),
                       std::min(radius.se, h)};
  // Both sides share the rows, so these follow the larger radius of each pair; the insets below
  // still use each corner's own.
  const float r_top = std::max(r.nw, r.ne);
  const float r_bottom = std::max(r.sw, r.se);

  std::vector<float> rows;
  rows.reserve(48);
  kit_gradient_rows(rect, r_top, r_bottom, rows);
  if (rows.size() < 2) {
    painter.rect_filled(rect, radius, top);
    return;
  }

  ui::Mesh mesh;
  mesh.vertices.reserve(rows.size() * 2);
  mesh.indices.reserve((rows.size() - 1) * 6);
  const ui::Vec2 uv = painter.white_uv();
  const float cx = rect.center().x;
  for (float y : rows) {
    const float a = y - rect.min.y;
    const float b = rect.max.y - y;
    // Neither end crosses the other: the left stops at the centre and the right never lies before
    // the left, so a tight row shrinks to a point instead of folding over.
    const float left_x = std::min(cx, rect.min.x + kit_corner_inset(a, b, r.nw, r.sw));
    const float right_x = std::max(left_x, rect.max.x - kit_corner_inset(a, b, r.ne, r.se));
    const double t = height <= 1.0f ? 1.0 : std::clamp(static_cast<double>(a) / height, 0.0, 1.0);
    // Smoothstep, flat at both ends: t = 0.25 gives 0.156, so a channel going from 100 to 200
    // stands at 116 there.
    const double s = t * t * (3.0 - 2.0 * t);
    auto channel = [s](std::uint8_t from, std::uint8_t to) {
      return kit_round_byte(from + (static_cast<double>(to) - from) * s);
    };
    const Color32 color{channel(top.r, bottom.r), channel(top.g, bottom.g),
                        channel(top.b, bottom.b), channel(top.a, bottom.a)};
    mesh.vertices.push_back({{left_x, y}, uv, color});
    mesh.vertices.push_back({{right_x, y}, uv, color});
  }
  for (std::uint32_t k = 0; k + 1 < rows.size(); ++k) {
    const std::uint32_t i = 2 * k;
    // Row k owns vertices 2k (left) and 2k + 1 (right). For k = 0 the band to the next row is
    // split into triangles 0, 1, 3 and 0, 3, 2.
    mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 3, i, i + 3, i + 2});
  }
  painter.mesh(std::move(mesh));
}

void kit_paint_top_sheen(Painter& painter, Rect rect, CornerRadius radius, Color32 color) {
  if (color.a == 0 || !(rect.width() > 4.0f) || !(rect.height() > 3.0f)) return;
  // Starts beyond the corner's curve, and at least 2 in from the side when the corner is square.
  const float left = rect.min.x + std::max(radius.nw, 2.0f);
  const float right = rect.max.x - std::max(radius.ne, 2.0f);
  if (!(right - left > 2.0f)) return;
  // The alpha is about to change, so the premultiplied channels must be undone first; a colour of
  // alpha 200 becomes a line of alpha 110.
  const Color32 straight = kit_to_straight(color);
  const std::uint8_t alpha = kit_round_byte(color.a * 0.55);
  const Color32 sheen = alpha == 255 ? Color32::opaque(straight.r, straight.g, straight.b)
                                     : kit_from_straight(straight.r, straight.g, straight.b,
                                                         std::max<std::uint8_t>(alpha, 1));
  painter.line_segment({left, rect.min.y + 1.0f}, {right, rect.min.y + 1.0f}, {1.0f, sheen});
}

void kit_paint_soft_shadow(Painter& painter, Rect rect, CornerRadius radius,
                           const ui::Shadow& shadow) {
  if (!(rect.width() > 1.0f) || !(rect.height() > 1.0f) || shadow.color.a == 0) return;
  painter.shadow(rect, radius, shadow);
}

std::optional<KitShadowShape> kit_elevation_shadow(Rect rect, std::uint8_t radius, bool dark,
                                                   float strength) {
  const float s = clamp_strength(strength);
  if (s <= 0.01f) return std::nullopt;
  // The offset shrinks only to half while the alpha fades fully. At strength 0.5 the dark shadow
  // has offset 10 × 0.75, rounded to 8, and alpha 48; the light one has 6 and 12.
  const double e = 0.5 + 0.5 * s;
  const float offset = static_cast<float>(std::round((dark ? 10.0 : 8.0) * e));
  const std::uint8_t alpha = kit_round_byte((dark ? 96.0 : 24.0) * s);
  ui::Shadow shadow{
      {0.0f, offset}, dark ? 28.0f : 24.0f, 0.0f, Color32::from_premultiplied(0, 0, 0, alpha)};
  return KitShadowShape{rect, CornerRadius::same(radius), shadow};
}

void paint_kit_elevation(Painter& painter, Rect rect, std::uint8_t radius, const KitTheme& theme,
                         float strength) {
  const float s = clamp_strength(strength);
  if (s <= 0.01f) return;
  const Color32 edge = theme.dark ? kit_color_lerp(theme.border, Color32::white(), 0.07f)
                                  : kit_from_straight(15, 23, 42, 24);
  // Strength scales the edge's own alpha and does not replace it: the light edge's 24 becomes 12
  // at strength 0.5.
  const Color32 faded =
      kit_with_straight_alpha(edge, kit_round_byte(edge.a * static_cast<double>(s)));
  painter.rect_stroke(rect, CornerRadius::same(radius), {1.0f, faded}, ui::StrokeKind::Inside);
  if (!theme.dark) return;
  const float w = std::max(static_cast<float>(radius), 10.0f);
  // The highlight is drawn only if more than 8 remains between its insets: radius 12 needs a width
  // above 32.
  if (!(rect.width() > 2.0f * w + 8.0f)) return;
  const Color32 highlight = kit_from_straight(255, 255, 255, kit_round_byte(16.0 * s));
  painter.line_segment({rect.min.x + w, rect.min.y + 1.0f}, {rect.max.x - w, rect.min.y + 1.0f},
                       {1.0f, highlight});
}

}  // namespace veltrane::kit
