// The six span writers: each sets one classified triangle up in fixed
// point, walks its rows span by span and writes each covered pixel's source
// colour (stored, or blended premultiplied source-over). Each exists at both
// precisions; the shade and solid blends run through the colour path's
// kernels.
#pragma once

#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/triangle_job.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

// Texture sampled per pixel, modulated by the interpolated vertex colour.
void raster_span_texture_shaded(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job);
// Texture sampled per pixel, modulated by the job's one colour.
void raster_span_texture_tinted(Precision precision, const PixelSurface& surface,
                                const RasterTexture& texture, const TriangleJob& job);
// The job's texel modulated by the interpolated colour, stored (all opaque).
void raster_span_shade_opaque(Precision precision, const PixelSurface& surface,
                              const TriangleJob& job);
// The same blended, through the path's gradient kernel.
void raster_span_shade_blend(Precision precision, const ColorKernels& kernels,
                             const PixelSurface& surface, const TriangleJob& job);
// The job's solid colour stored.
void raster_span_fill_solid(Precision precision, const PixelSurface& surface,
                            const TriangleJob& job);
// The job's solid colour blended, through the path's solid row blend.
void raster_span_blend_solid(Precision precision, const ColorKernels& kernels,
                             const PixelSurface& surface, const TriangleJob& job);

// The vector members (span_writers_sse41.cpp, span_writers_avx2.cpp), each
// giving its scalar member's pixels. The shade and solid blends of every
// path are the members above with the path's kernels, and SSE4.1 stores
// solid spans with the scalar member.
void raster_span_texture_shaded_sse41(Precision precision, const PixelSurface& surface,
                                      const RasterTexture& texture, const TriangleJob& job);
void raster_span_texture_tinted_sse41(Precision precision, const PixelSurface& surface,
                                      const RasterTexture& texture, const TriangleJob& job);
void raster_span_shade_opaque_sse41(Precision precision, const PixelSurface& surface,
                                    const TriangleJob& job);
void raster_span_texture_shaded_avx2(Precision precision, const PixelSurface& surface,
                                     const RasterTexture& texture, const TriangleJob& job);
void raster_span_texture_tinted_avx2(Precision precision, const PixelSurface& surface,
                                     const RasterTexture& texture, const TriangleJob& job);
void raster_span_shade_opaque_avx2(Precision precision, const PixelSurface& surface,
                                   const TriangleJob& job);
void raster_span_fill_solid_avx2(Precision precision, const PixelSurface& surface,
                                 const TriangleJob& job);

}  // namespace veltrane::raster
