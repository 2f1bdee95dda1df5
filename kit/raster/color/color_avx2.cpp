// The AVX2 colour kernels: four pixels a step in 16-bit lanes.
#include "kit/raster/color/color.hpp"
#include "kit/raster/color/color_lanes.hpp"
#include "kit/raster/color/lanes_avx2.hpp"

namespace veltrane::raster {

// Groups of four that are all zero are skipped and all-opaque ones copied; up to three last pixels
// use the scalar over().
void blend_row_over_avx2(std::span<const std::uint32_t> source,
                         std::span<std::uint32_t> destination) {
  lanes::blend_row_over<Avx2Lanes>(source, destination);
}

void blend_row_tinted_over_avx2(std::span<const std::uint32_t> source,
                                std::span<std::uint32_t> destination, std::uint32_t k) {
  lanes::blend_row_tinted_over<Avx2Lanes>(source, destination, k);
}

// Leaves the state where the scalar member would: six pixels advance it by four steps at once,
// then by two single ones.
void blend_span_gradient_over_avx2(std::uint32_t k, GradientState& state,
                                   std::span<std::uint32_t> destination) {
  lanes::blend_span_gradient_over<Avx2Lanes>(k, state, destination);
}

// A solid with alpha 0 is added eight pixels at a time, other translucent ones blend four.
void blend_solid_row_avx2(std::span<std::uint32_t> row, std::uint32_t solid) {
  lanes::blend_solid_row<Avx2Lanes>(row, solid);
}

}  // namespace veltrane::raster
