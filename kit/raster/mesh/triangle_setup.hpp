// The exact arithmetic behind every triangle: fixed-point positions at one
// of two precisions, the clockwise test, pixel bounds inside a clip, the
// inverse area, three edge functions with their fill-rule biases, each
// row's covered columns by exact division, and barycentric interpolation
// of attributes in single precision. Coverage is decided at pixel centres
// with integers only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veltrane::raster {

// Fine: 8 fractional bits; coarse: 2, for meshes too wide for the fine one.
enum class Precision : std::uint8_t { Fine, Coarse };

struct PrecisionScale {
  int bits;
  std::int64_t scale;
  std::int64_t half;
};

constexpr PrecisionScale precision_scale(Precision precision) {
  return precision == Precision::Fine ? PrecisionScale{8, 256, 128} : PrecisionScale{2, 4, 2};
}

struct EdgeFunction {
  std::int64_t step_x = 0;  // per pixel to the right
  std::int64_t step_y = 0;  // per row downward
  std::int64_t value = 0;   // at the centre of the first pixel of the current row
  std::int8_t bias = 0;     // 0 or -1: the fill-rule tie-break
};

struct TriangleSetup {
  // Columns x_start..x_end-1 and rows y_start..y_end-1, inside the clip.
  std::int64_t x_start = 0;
  std::int64_t y_start = 0;
  std::int64_t x_end = 0;
  std::int64_t y_end = 0;
  float inv_area = 0.0f;
  // Ek is the edge opposite vertex k.
  std::array<EdgeFunction, 3> edges;
};

struct PixelClip {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
};

struct Point2 {
  float x = 0.0f;
  float y = 0.0f;
};

// None when the triangle covers no pixel or cannot be computed exactly
// (counter-clockwise or degenerate, non-finite, too far, overflowing).
std::optional<TriangleSetup> raster_triangle_setup(Precision precision, const PixelClip& clip,
                                                   Point2 p0, Point2 p1, Point2 p2);

std::optional<std::array<EdgeFunction, 3>> raster_edge_setup(
    std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t x2,
    std::int64_t y2, std::int64_t centre_x, std::int64_t centre_y, std::int64_t step,
    std::int64_t columns, std::int64_t rows);

// An exact divisor for unsigned 64-bit quotients: a shift for powers of
// two, else the 128-bit multiplier floor((2^128 - 1) / d) + 1.
struct ExactDivisor {
  unsigned __int128 multiplier = 0;
  int shift = 0;
  bool power_of_two = true;
};

ExactDivisor exact_divisor(std::uint64_t d);
std::uint64_t exact_divide(std::uint64_t n, const ExactDivisor& divisor);

struct RowSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The half-open columns [s, e) of a row that the triangle covers, from the
// edge values at the row's first pixel centre with their biases added.
std::optional<RowSpan> raster_row_span(const std::array<std::int64_t, 3>& values,
                                       const std::array<std::int64_t, 3>& steps_x,
                                       const std::array<ExactDivisor, 3>& divisors,
                                       std::int64_t length);

struct Attribute4 {
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct AttributeGradient {
  Attribute4 value;  // at the centre of pixel (x_start, y_start)
  Attribute4 ddx;
  Attribute4 ddy;
};

AttributeGradient raster_attribute_gradient(const std::array<EdgeFunction, 3>& edges,
                                            const Attribute4& a0, const Attribute4& a1,
                                            const Attribute4& a2, float inv_area);

// What every writer walks: the set-up and its three divisors.
struct TriangleWalk {
  TriangleSetup setup;
  std::array<ExactDivisor, 3> divisors;
};

std::optional<TriangleWalk> raster_triangle_walk(Precision precision, const PixelClip& clip,
                                                 Point2 p0, Point2 p1, Point2 p2);

// Calls `row(y, span)` for every row with covered columns, the span's
// columns relative to x_start; then advances the edge values by a row.
// `after_row()` runs after every row, covered or not.
template <class Row, class AfterRow>
void raster_walk_rows(TriangleWalk& walk, Row&& row, AfterRow&& after_row) {
  TriangleSetup& s = walk.setup;
  const std::array<std::int64_t, 3> steps{s.edges[0].step_x, s.edges[1].step_x, s.edges[2].step_x};
  const std::int64_t length = s.x_end - s.x_start;
  for (std::int64_t y = s.y_start; y < s.y_end; ++y) {
    const std::array<std::int64_t, 3> values{s.edges[0].value + s.edges[0].bias,
                                             s.edges[1].value + s.edges[1].bias,
                                             s.edges[2].value + s.edges[2].bias};
    if (const auto span = raster_row_span(values, steps, walk.divisors, length)) row(y, *span);
    after_row();
    for (EdgeFunction& e : s.edges) e.value += e.step_y;
  }
}

}  // namespace veltrane::raster
