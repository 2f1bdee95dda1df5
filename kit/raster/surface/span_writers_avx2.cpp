// The AVX2 span writers: four pixels a step, solid runs eight a store.
#include "kit/raster/color/lanes_avx2.hpp"
#include "kit/raster/surface/span_writers.hpp"
#include "kit/raster/surface/span_writers_lanes.hpp"

namespace veltrane::raster {

// The true flag has the walk step the vertex colour along with the texture coordinates. At four
// pixels a step, a 10-pixel span takes two lane groups and leaves two pixels to the scalar tail.
void raster_span_texture_shaded_avx2(Precision precision, const PixelSurface& surface,
                                     const RasterTexture& texture, const TriangleJob& job) {
  lanes::write_textured<Avx2Lanes, true>(precision, surface, texture, job);
}

// With the flag false, job.colour tints every sample and no colour gradient is evaluated.
void raster_span_texture_tinted_avx2(Precision precision, const PixelSurface& surface,
                                     const RasterTexture& texture, const TriangleJob& job) {
  lanes::write_textured<Avx2Lanes, false>(precision, surface, texture, job);
}

// Overwrites the destination without reading it, so job.texel times the interpolated colour must
// already be the final pixel.
void raster_span_shade_opaque_avx2(Precision precision, const PixelSurface& surface,
                                   const TriangleJob& job) {
  lanes::write_shade_opaque<Avx2Lanes>(precision, surface, job);
}

void raster_span_fill_solid_avx2(Precision precision, const PixelSurface& surface,
                                 const TriangleJob& job) {
  lanes::write_fill_solid<Avx2Lanes>(precision, surface, job);
}

}  // namespace veltrane::raster
