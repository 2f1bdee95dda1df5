// The SSE4.1 span writers: two pixels a step.
#include "kit/raster/color/lanes_sse41.hpp"
#include "kit/raster/surface/span_writers.hpp"
#include "kit/raster/surface/span_writers_lanes.hpp"

namespace veltrane::raster {

// A 5-pixel span takes two lane steps and one scalar pixel. Texels are still fetched one by one,
// so only the modulation and the blend run in the lanes.
void raster_span_texture_shaded_sse41(Precision precision, const PixelSurface& surface,
                                      const RasterTexture& texture, const TriangleJob& job) {
  lanes::write_textured<Sse41Lanes, true>(precision, surface, texture, job);
}

// Splats job.colour once per span instead of stepping a gradient; the blend over the destination
// is the same.
void raster_span_texture_tinted_sse41(Precision precision, const PixelSurface& surface,
                                      const RasterTexture& texture, const TriangleJob& job) {
  lanes::write_textured<Sse41Lanes, false>(precision, surface, texture, job);
}

// Needs no blend, because the product replaces the pixel.
void raster_span_shade_opaque_sse41(Precision precision, const PixelSurface& surface,
                                    const TriangleJob& job) {
  lanes::write_shade_opaque<Sse41Lanes>(precision, surface, job);
}

}  // namespace veltrane::raster
