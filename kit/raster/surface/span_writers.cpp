/*
 * Writes triangles into a pixel surface. The shared walk template finds each row's span, checks it
 * against the buffer and hands it to a lambda with the colour and texture coordinate at its start
 * and their steps per pixel. Each writer here supplies just that lambda, and its two template
 * flags choose which attributes are interpolated at all. Nothing is kept between calls, and a
 * triangle for which the walk setup gives no result writes nothing.
 */
#include "kit/raster/surface/span_writers.hpp"

#include <algorithm>

#include "kit/raster/surface/span_walk.hpp"

namespace veltrane::raster {
namespace {

// Lane 0 goes into the lowest byte and alpha into the top one, as in the pixel format: lanes
// converting to 255, 0, 0, 255 give 0xFF0000FF.
std::uint32_t colour_bytes(const Attribute4& a) {
  return to_byte(a.lane[0]) | (to_byte(a.lane[1]) << 8) | (to_byte(a.lane[2]) << 16) |
         (to_byte(a.lane[3]) << 24);
}

}  // namespace

void raster_span_texture_shaded(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job) {
  walk<true, true>(precision, surface, job,
                   [&](std::span<std::uint32_t> pixels, Attribute4 c, const Attribute4& cdx,
                       Attribute4 t, const Attribute4& tdx) {
                     // `c` and `t` are copies, so stepping them along the span leaves the row's
                     // start values alone and rounding errors do not build up from row to row.
                     for (std::uint32_t& d : pixels) {
                       const std::uint32_t sample =
                           raster_texture_sample(texture, t.lane[0], t.lane[1]);
                       d = over(modulate(sample, colour_bytes(c)), d);
                       add_lanes(c, cdx, 4);
                       // Only lanes 0 and 1 carry the texture coordinate; the other two stay 0.
                       add_lanes(t, tdx, 2);
                     }
                   });
}

void raster_span_texture_tinted(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job) {
  // With the colour flag off no colour gradient is set up, and the unnamed colour arguments hold
  // nothing of use.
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
                        // The old pixel is never read, so this is only right where the product is
                        // opaque; otherwise what lies beneath would be lost.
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
                      // The kernel steps the colour itself, so it gets the value at the span's
                      // first pixel and the change per pixel.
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
  // Neither attribute is needed, so only the triangle's edges are walked.
  walk<false, false>(
      precision, surface, job,
      [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&, Attribute4,
          const Attribute4&) { std::fill(pixels.begin(), pixels.end(), job.solid); });
}

void raster_span_blend_solid(Precision precision, const ColorKernels& kernels,
                             const PixelSurface& surface, const TriangleJob& job) {
  // The kernel blends a whole span per call, and the table passed in decides which instruction set
  // does it.
  walk<false, false>(precision, surface, job,
                     [&](std::span<std::uint32_t> pixels, Attribute4, const Attribute4&, Attribute4,
                         const Attribute4&) { kernels.blend_solid_row(pixels, job.solid); });
}

}  // namespace veltrane::raster
