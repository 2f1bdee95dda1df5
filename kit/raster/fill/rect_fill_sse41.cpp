// The SSE4.1 textured rectangle: copied texel rows tinted and blended two
// pixels a step in this file's own row blend.
#include "kit/raster/color/color_lanes.hpp"
#include "kit/raster/color/lanes_sse41.hpp"
#include "kit/raster/fill/rect_fill.hpp"

namespace veltrane::raster {

void raster_rect_fill_sse41(const PixelSurface& surface, const RasterTexture& texture,
                            const TriangleJob& job) {
  raster_rect_fill_rows(
      [](std::span<const std::uint32_t> source, std::span<std::uint32_t> destination,
         std::uint32_t k) { lanes::blend_row_tinted_over<Sse41Lanes>(source, destination, k); },
      surface, texture, job);
}

}  // namespace veltrane::raster
