#include "kit/raster/surface/span_writers.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"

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

std::uint32_t colour_bytes(const Attribute4& a) {
  return to_byte(a.lane[0]) | (to_byte(a.lane[1]) << 8) | (to_byte(a.lane[2]) << 16) |
         (to_byte(a.lane[3]) << 24);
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

void raster_span_texture_shaded(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job) {
  walk<true, true>(precision, surface, job,
                   [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                       Attribute4 t, const Attribute4& tdx) {
                     for (std::uint32_t& d : pixels) {
                       const std::uint32_t sample =
                           raster_texture_sample(texture, t.lane[0], t.lane[1]);
                       d = over(modulate(sample, colour_bytes(c)), d);
                       add_lanes(c, cdx, 4);
                       add_lanes(t, tdx, 2);
                     }
                   });
}

void raster_span_texture_tinted(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job) {
  walk<false, true>(precision, surface, job,
                    [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&,
                        Attribute4 t, const Attribute4& tdx) {
                      for (std::uint32_t& d : pixels) {
                        const std::uint32_t sample =
                            raster_texture_sample(texture, t.lane[0], t.lane[1]);
                        d = over(modulate(sample, job.colour), d);
                        add_lanes(t, tdx, 2);
                      }
                    });
}

void raster_span_shade_opaque(Precision precision, const PixelSurface& surface,
                              const TriangleJob& job) {
  walk<true, false>(precision, surface, job,
                    [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                        Attribute4, const Attribute4&) {
                      for (std::uint32_t& d : pixels) {
                        d = modulate(job.texel, colour_bytes(c));
                        add_lanes(c, cdx, 4);
                      }
                    });
}

void raster_span_shade_blend(Precision precision, const ColorKernels& kernels,
                             const PixelSurface& surface, const TriangleJob& job) {
  walk<true, false>(precision, surface, job,
                    [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                        Attribute4, const Attribute4&) {
                      GradientState state;
                      for (int i = 0; i < 4; ++i) {
                        state.current.c[i] = c.lane[i];
                        state.step.c[i] = cdx.lane[i];
                      }
                      kernels.blend_span_gradient_over(job.texel, state, pixels);
                    });
}

void raster_span_fill_solid(Precision precision, const PixelSurface& surface,
                            const TriangleJob& job) {
  walk<false, false>(
      precision, surface, job,
      [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&, Attribute4,
          const Attribute4&) { std::fill(pixels.begin(), pixels.end(), job.solid); });
}

void raster_span_blend_solid(Precision precision, const ColorKernels& kernels,
                             const PixelSurface& surface, const TriangleJob& job) {
  walk<false, false>(precision, surface, job,
                     [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&, Attribute4,
                         const Attribute4&) { kernels.blend_solid_row(pixels, job.solid); });
}

}  // namespace veltrane::raster
