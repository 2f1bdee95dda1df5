// Rectangle fills for pairs of triangles that form one axis-aligned
// rectangle: no edge functions, and a straight tinted copy of texel rows
// where the texture maps one texel onto one pixel at texel centres.
// A pixel is drawn when its centre lies in (min, max] on both axes, as the
// two triangles' fill rule gives.
#pragma once

#include "kit/raster/color/color.hpp"
#include "kit/raster/mesh/triangle_job.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

// over(modulate(texel at the pixel, colour), destination).
void raster_rect_fill(const ColorKernels& kernels, const PixelSurface& surface,
                      const RasterTexture& texture, const TriangleJob& job);
// Every pixel set to solid.
void raster_rect_fill_solid(const PixelSurface& surface, const TriangleJob& job);
// Every pixel d becomes over(solid, d).
void raster_rect_blend_solid(const ColorKernels& kernels, const PixelSurface& surface,
                             const TriangleJob& job);

// The fills with a path's own row operations: `rows` tints and blends one
// copied texel row onto one surface row (blend_row_tinted_over's contract),
// `store` sets a row to one colour. The sampled fallback is the same on
// every path.
using SolidRowStore = void (*)(std::span<std::uint32_t> row, std::uint32_t solid);
void raster_rect_fill_rows(BlendRowTintedOver rows, const PixelSurface& surface,
                           const RasterTexture& texture, const TriangleJob& job);
void raster_rect_fill_solid_rows(SolidRowStore store, const PixelSurface& surface,
                                 const TriangleJob& job);

// The vector members: SSE4.1 blends its copied rows inline (it has no tinted
// row kernel), AVX2 stores solid rows eight pixels at a time.
void raster_rect_fill_sse41(const PixelSurface& surface, const RasterTexture& texture,
                            const TriangleJob& job);
void raster_rect_fill_solid_avx2(const PixelSurface& surface, const TriangleJob& job);

// Which way the textured fill went, for tests: copied texel rows or sampled.
enum class RectFillRoute : std::uint8_t { None, RowCopy, Sampled };
RectFillRoute raster_rect_fill_route(const RasterTexture& texture, const TriangleJob& job,
                                     const PixelSurface& surface);

}  // namespace veltrane::raster
