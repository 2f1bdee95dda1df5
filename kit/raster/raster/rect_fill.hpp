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

// Which way the textured fill went, for tests: copied texel rows or sampled.
enum class RectFillRoute : std::uint8_t { None, RowCopy, Sampled };
RectFillRoute raster_rect_fill_route(const RasterTexture& texture, const TriangleJob& job,
                                     const PixelSurface& surface);

}  // namespace veltrane::raster
