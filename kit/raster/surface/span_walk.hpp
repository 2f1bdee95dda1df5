// The row walk every span writer shares, and its small helpers. Included
// by the writers of each instruction set; everything here has internal
// linkage, so no copy built with vector instructions is shared with the
// scalar writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/triangle_job.hpp"
#include "kit/raster/mesh/triangle_setup.hpp"
#include "kit/raster/renderer/raster_types.hpp"

namespace veltrane::raster {
namespace {

Attribute4 lanes_of(const Color4& c) { return {{c.c[0], c.c[1], c.c[2], c.c[3]}}; }
Attribute4 lanes_of(const Point2& p) { return {{p.x, p.y, 0.0f, 0.0f}}; }

// The pixels of one span, checked against the buffer before use.
std::span<std::uint32_t> span_pixels(const PixelSurface& surface, std::int64_t y,
                                     std::int64_t x_begin, std::int64_t x_end) {
  const auto begin =
      static_cast<std::size_t>(y) * surface.width + static_cast<std::size_t>(x_begin);
  const auto count = static_cast<std::size_t>(x_end - x_begin);
  base::ensure(y >= 0 && x_begin >= 0 && begin <= surface.len && count <= surface.len - begin,
               "span inside the surface");
  return {surface.pixels + begin, count};
}

void add_lanes(Attribute4& a, const Attribute4& d, int lanes) {
  for (int i = 0; i < lanes; ++i) a.lane[i] += d.lane[i];
}

Attribute4 start_of_span(const Attribute4& row, const Attribute4& ddx, std::int64_t s, int lanes) {
  Attribute4 out = row;
  const auto offset = static_cast<float>(s);
  for (int i = 0; i < lanes; ++i) out.lane[i] = row.lane[i] + offset * ddx.lane[i];
  return out;
}

// The walk shared by the writers: `pixel(colour, uv)` gives each covered
// pixel's new value from its interpolated colour and texture coordinate.
template <bool kColour, bool kUv, class Write>
void walk(Precision precision, const PixelSurface& surface, const TriangleJob& job, Write&& write) {
  auto w = raster_triangle_walk(precision, job.clip, job.p0, job.p1, job.p2);
  if (!w) return;
  AttributeGradient colour;
  AttributeGradient uv;
  if constexpr (kColour) {
    colour = raster_attribute_gradient(w->setup.edges, lanes_of(job.colour0), lanes_of(job.colour1),
                                       lanes_of(job.colour2), w->setup.inv_area);
  }
  if constexpr (kUv) {
    uv = raster_attribute_gradient(w->setup.edges, lanes_of(job.uv0), lanes_of(job.uv1),
                                   lanes_of(job.uv2), w->setup.inv_area);
  }
  Attribute4 colour_row = colour.value;
  Attribute4 uv_row = uv.value;
  const std::int64_t x_start = w->setup.x_start;
  raster_walk_rows(
      *w,
      [&](std::int64_t y, RowSpan span) {
        auto pixels = span_pixels(surface, y, x_start + span.start, x_start + span.end);
        Attribute4 c = kColour ? start_of_span(colour_row, colour.ddx, span.start, 4) : colour_row;
        Attribute4 t = kUv ? start_of_span(uv_row, uv.ddx, span.start, 2) : uv_row;
        write(pixels, c, colour.ddx, t, uv.ddx);
      },
      [&] {
        if constexpr (kColour) add_lanes(colour_row, colour.ddy, 4);
        if constexpr (kUv) add_lanes(uv_row, uv.ddy, 2);
      });
}

}  // namespace
}  // namespace veltrane::raster
