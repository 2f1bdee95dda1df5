/*
 * Prepares a triangle for drawing by rows. Corners become fixed-point integers, three edge
 * functions tell on which side of each edge a pixel centre lies, and raster_row_span solves them
 * for the covered part of a row without testing single pixels. raster_triangle_walk bundles the
 * setup with one prepared divisor per edge, so a row needs multiplications instead of divisions.
 * Wide intermediates are checked once during setup, which lets the values inside the clipped box
 * be stepped in 64 bits.
 */
#include "kit/raster/mesh/triangle_setup.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace veltrane::raster {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr i128 kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr i128 kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr double kFixedLimit = 4503599627370496.0;  // 2^52

bool fits(i128 v) { return v >= kI64Min && v <= kI64Max; }

// Truncates toward zero: at a scale of 256, 1.5 becomes 384. raster_fixed_coordinate must convert
// alike, since the mesh comparison relies on it to predict these positions.
std::optional<std::int64_t> to_fixed(float coordinate, std::int64_t scale) {
  if (!std::isfinite(coordinate)) return std::nullopt;
  const double scaled = static_cast<double>(coordinate) * static_cast<double>(scale);
  if (std::fabs(scaled) > kFixedLimit) return std::nullopt;
  return static_cast<std::int64_t>(scaled);
}

// The direction from a to b matters: it sets the sign of the edge function and the tie rule.
struct Edge {
  std::int64_t xa, ya, xb, yb;
};

// Evaluates the edge at the centre (cx, cy) and finds how much it changes per pixel. For an edge
// from (0, 0) to (4, 0), the point (1, 2) gives 0 * 1 + 4 * 2 = 8, positive and so inside. Fails
// when a value inside the box could leave 64 bits.
std::optional<EdgeFunction> edge_function(const Edge& e, std::int64_t cx, std::int64_t cy,
                                          std::int64_t step, std::int64_t columns,
                                          std::int64_t rows) {
  const i128 dy = static_cast<i128>(e.ya) - e.yb;
  const i128 dx = static_cast<i128>(e.xb) - e.xa;
  const i128 step_x = dy * step;
  const i128 step_y = dx * step;
  const i128 value = dy * (static_cast<i128>(cx) - e.xa) + dx * (static_cast<i128>(cy) - e.ya);
  // Checked before the products below, so that those multiply 64-bit factors and cannot overflow
  // 128 bits.
  if (!fits(step_x) || !fits(step_y) || !fits(value)) return std::nullopt;
  const i128 w = std::max<std::int64_t>(columns, 1);
  const i128 h = std::max<std::int64_t>(rows, 1);
  // The function is linear, so its extremes over the box lie at the corners. Taking the full width
  // and height covers one step past the last pixel too, and the extra -1 leaves room for the bias.
  const i128 across = step_x * w;
  const i128 down = step_y * h;
  const i128 smallest = value + std::min<i128>(0, across) + std::min<i128>(0, down) - 1;
  const i128 largest = value + std::max<i128>(0, across) + std::max<i128>(0, down);
  if (!fits(smallest) || !fits(largest)) return std::nullopt;
  EdgeFunction out;
  out.step_x = static_cast<std::int64_t>(step_x);
  out.step_y = static_cast<std::int64_t>(step_y);
  out.value = static_cast<std::int64_t>(value);
  const bool downward = e.yb > e.ya;
  const bool leftward = e.yb == e.ya && e.xb < e.xa;
  // Settles centres that lie exactly on an edge, where the value is 0: with a bias of -1 they fall
  // outside. Two triangles with the same winding run along a shared edge in opposite directions,
  // so one of them keeps such a pixel and the other drops it.
  out.bias = downward || leftward ? 0 : -1;
  return out;
}

// With `low` above `high` this returns `high`, a case std::clamp leaves undefined.
std::int64_t clamp_to(std::int64_t v, std::int64_t low, std::int64_t high) {
  return std::min(std::max(v, low), high);
}

}  // namespace

std::optional<std::array<EdgeFunction, 3>> raster_edge_setup(
    std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t x2,
    std::int64_t y2, std::int64_t centre_x, std::int64_t centre_y, std::int64_t step,
    std::int64_t columns, std::int64_t rows) {
  // Edge k lies opposite corner k, so its value grows toward that corner and serves as the
  // corner's weight in raster_attribute_gradient.
  const Edge edges[3] = {{x1, y1, x2, y2}, {x2, y2, x0, y0}, {x0, y0, x1, y1}};
  std::array<EdgeFunction, 3> out;
  for (int k = 0; k < 3; ++k) {
    const auto e = edge_function(edges[k], centre_x, centre_y, step, columns, rows);
    if (!e) return std::nullopt;
    out[static_cast<std::size_t>(k)] = *e;
  }
  return out;
}

std::optional<TriangleSetup> raster_triangle_setup(Precision precision, const PixelClip& clip,
                                                   Point2 p0, Point2 p1, Point2 p2) {
  const PrecisionScale ps = precision_scale(precision);
  std::int64_t fixed[6];
  const float coordinates[6] = {p0.x, p0.y, p1.x, p1.y, p2.x, p2.y};
  for (int i = 0; i < 6; ++i) {
    const auto f = to_fixed(coordinates[i], ps.scale);
    if (!f) return std::nullopt;
    fixed[i] = *f;
  }
  const std::int64_t X0 = fixed[0], Y0 = fixed[1], X1 = fixed[2], Y1 = fixed[3], X2 = fixed[4],
                     Y2 = fixed[5];
  // Twice the signed area in sub-pixel units. Corners (0, 0), (4, 0), (0, 4) give 16; listed the
  // other way round they give -16 and are rejected, like corners on one line.
  const i128 area = (static_cast<i128>(X1) - X0) * (static_cast<i128>(Y2) - Y0) -
                    (static_cast<i128>(Y1) - Y0) * (static_cast<i128>(X2) - X0);
  if (area < 1) return std::nullopt;
  TriangleSetup s;
  // A box that may be slightly too large but misses no centre. With 8 bits and a half of 128,
  // corners from 300 to 1000 give columns 0 up to 4, exclusive; the centres within are those of
  // columns 1 to 3, and the row spans drop column 0. The shift rounds negative values down.
  s.x_start = (std::min({X0, X1, X2}) - ps.half) >> ps.bits;
  s.x_end = (std::max({X0, X1, X2}) + ps.half) >> ps.bits;
  s.y_start = (std::min({Y0, Y1, Y2}) - ps.half) >> ps.bits;
  s.y_end = (std::max({Y0, Y1, Y2}) + ps.half) >> ps.bits;
  s.x_start = clamp_to(s.x_start, clip.x0, clip.x1);
  s.x_end = clamp_to(s.x_end, clip.x0, clip.x1);
  s.y_start = clamp_to(s.y_start, clip.y0, clip.y1);
  s.y_end = clamp_to(s.y_end, clip.y0, clip.y1);
  if (s.x_end <= s.x_start || s.y_end <= s.y_start) return std::nullopt;
  // Turns an edge value into a weight between 0 and 1 for points inside the triangle.
  s.inv_area = 1.0f / static_cast<float>(area);
  if (std::isinf(s.inv_area) || s.inv_area == 0.0f) return std::nullopt;
  // The clip is in pixels of a surface, so these products stay far inside 64 bits.
  const auto edges = raster_edge_setup(X0, Y0, X1, Y1, X2, Y2, s.x_start * ps.scale + ps.half,
                                       s.y_start * ps.scale + ps.half, ps.scale,
                                       s.x_end - s.x_start, s.y_end - s.y_start);
  if (!edges) return std::nullopt;
  s.edges = *edges;
  return s;
}

ExactDivisor exact_divisor(std::uint64_t d) {
  // An edge whose value does not change along a row has step 0. raster_row_span does not divide
  // for such an edge, so the replacement is never used there.
  if (d == 0) d = 1;
  ExactDivisor out;
  // Powers of two need their own branch: for a divisor of 1 the multiplier below would wrap to 0.
  if ((d & (d - 1)) == 0) {
    out.power_of_two = true;
    out.shift = std::countr_zero(d);
    return out;
  }
  out.power_of_two = false;
  // This is 2^128 / d rounded up. The excess it adds to a quotient is less than 1 / d for a 64-bit
  // dividend, too little to reach the next integer, so the truncated result is exact.
  out.multiplier = ~static_cast<u128>(0) / d + 1;
  return out;
}

std::uint64_t exact_divide(std::uint64_t n, const ExactDivisor& divisor) {
  if (divisor.power_of_two) return n >> divisor.shift;
  // The top 128 bits of the 192-bit product n × multiplier.
  const auto low = static_cast<std::uint64_t>(divisor.multiplier);
  const auto high = static_cast<std::uint64_t>(divisor.multiplier >> 64);
  const u128 partial = static_cast<u128>(n) * low;
  // Adding the high half of the low product keeps its carry. The sum cannot overflow, as (2^64 -
  // 1)^2 + 2^64 - 1 is below 2^128.
  const u128 upper = static_cast<u128>(n) * high + (partial >> 64);
  return static_cast<std::uint64_t>(upper >> 64);
}

// Finds the half-open range of pixels where all three values are at least 0. `values` belong to
// the row's first pixel, and the divisors must be built from the magnitudes of `steps_x`.
std::optional<RowSpan> raster_row_span(const std::array<std::int64_t, 3>& values,
                                       const std::array<std::int64_t, 3>& steps_x,
                                       const std::array<ExactDivisor, 3>& divisors,
                                       std::int64_t length) {
  if (length <= 0) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(length);
  std::uint64_t start = 0;
  std::uint64_t end = n;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int64_t v = values[k];
    const std::int64_t sx = steps_x[k];
    if (v < 0) {
      // Negative at the start and not rising: no pixel of the row is inside this edge.
      if (sx <= 0) return std::nullopt;
      // ceil(-v / sx); -v and sx each fit in 63 bits, so their sum fits in 64.
      const std::uint64_t numerator =
          static_cast<std::uint64_t>(-(v + 1)) + 1 + static_cast<std::uint64_t>(sx) - 1;
      // The first pixel at which the value reaches 0. From -5 in steps of 2 the numerator is 6 and
      // the start is 3: -5, -3, -1, 1.
      start = std::max(start, exact_divide(numerator, divisors[k]));
    } else if (sx < 0) {
      const std::uint64_t last = exact_divide(static_cast<std::uint64_t>(v), divisors[k]);
      // The last pixel inside, plus one. From 5 in steps of -2 the quotient is 2 and the end 3: 5,
      // 3, 1, then -1.
      end = std::min(end, last >= n ? n : last + 1);
    }
  }
  if (start >= end) return std::nullopt;
  return RowSpan{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

// Gives the attributes at the first pixel centre of the box and their change per pixel to the
// right and down. The slopes are differences between neighbouring centres.
AttributeGradient raster_attribute_gradient(const std::array<EdgeFunction, 3>& edges,
                                            const Attribute4& a0, const Attribute4& a1,
                                            const Attribute4& a2, float inv_area) {
  const auto at = [&](std::int64_t e0, std::int64_t e1) {
    const float w0 = static_cast<float>(e0) * inv_area;
    const float w1 = static_cast<float>(e1) * inv_area;
    // The three edge values add up to the area, so the third weight is what remains of 1 and the
    // third edge is not read.
    const float w2 = 1.0f - w0 - w1;
    Attribute4 out;
    for (int i = 0; i < 4; ++i) out.lane[i] = w0 * a0.lane[i] + w1 * a1.lane[i] + w2 * a2.lane[i];
    return out;
  };
  AttributeGradient g;
  g.value = at(edges[0].value, edges[1].value);
  // The integer sums cannot overflow, because edge_function checked at least one step in both
  // directions.
  const Attribute4 right = at(edges[0].value + edges[0].step_x, edges[1].value + edges[1].step_x);
  const Attribute4 down = at(edges[0].value + edges[0].step_y, edges[1].value + edges[1].step_y);
  for (int i = 0; i < 4; ++i) {
    g.ddx.lane[i] = right.lane[i] - g.value.lane[i];
    g.ddy.lane[i] = down.lane[i] - g.value.lane[i];
  }
  return g;
}

std::optional<TriangleWalk> raster_triangle_walk(Precision precision, const PixelClip& clip,
                                                 Point2 p0, Point2 p1, Point2 p2) {
  const auto setup = raster_triangle_setup(precision, clip, p0, p1, p2);
  if (!setup) return std::nullopt;
  TriangleWalk walk;
  walk.setup = *setup;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int64_t sx = setup->edges[k].step_x;
    // Negated as unsigned, since the most negative 64-bit step has no positive signed counterpart.
    // raster_row_span takes the direction from the step's sign.
    walk.divisors[k] =
        exact_divisor(sx < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(sx)
                             : static_cast<std::uint64_t>(sx));
  }
  return walk;
}

}  // namespace veltrane::raster
