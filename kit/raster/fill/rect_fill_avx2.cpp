// The AVX2 solid rectangle: rows stored eight pixels at a time.
#include "kit/raster/color/color_lanes.hpp"
#include "kit/raster/color/lanes_avx2.hpp"
#include "kit/raster/fill/rect_fill.hpp"

namespace veltrane::raster {

void raster_rect_fill_solid_avx2(const PixelSurface& surface, const TriangleJob& job) {
  raster_rect_fill_solid_rows(
      [](std::span<std::uint32_t> row, std::uint32_t solid) {
        lanes::store_solid_run<Avx2Lanes>(row, solid);
      },
      surface, job);
}

}  // namespace veltrane::raster
