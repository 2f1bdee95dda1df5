// The span writers and rectangle fills of each colour path, as the triangle
// loop calls them. Every path's members give the scalar members' pixels.
#pragma once

#include "kit/raster/mesh/triangle_job.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/raster/texture/texture_store.hpp"

namespace veltrane::raster {

using TexturedSpanWriter = void (*)(Precision precision, const PixelSurface& surface,
                                    const RasterTexture& texture, const TriangleJob& job);
using SpanWriter = void (*)(Precision precision, const PixelSurface& surface,
                            const TriangleJob& job);
using TexturedRectFill = void (*)(const PixelSurface& surface, const RasterTexture& texture,
                                  const TriangleJob& job);
using RectFill = void (*)(const PixelSurface& surface, const TriangleJob& job);

struct RasterPathMembers {
  TexturedSpanWriter texture_shaded;
  TexturedSpanWriter texture_tinted;
  SpanWriter shade_opaque;
  SpanWriter shade_blend;
  SpanWriter fill_solid;
  SpanWriter blend_solid;
  TexturedRectFill rect_fill;
  RectFill rect_fill_solid;
  RectFill rect_blend_solid;
};

// Only call a path's members on a processor that has its instruction set.
const RasterPathMembers& raster_path_members(ColorPath path);

}  // namespace veltrane::raster
