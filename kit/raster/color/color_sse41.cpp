// The SSE4.1 colour kernels: two pixels a step in 16-bit lanes.
#include "kit/raster/color/color.hpp"
#include "kit/raster/color/color_lanes.hpp"
#include "kit/raster/color/lanes_sse41.hpp"

namespace veltrane::raster {

// Works on pairs of pixels; with an odd length the last pixel goes through the scalar over().
void blend_row_over_sse41(std::span<const std::uint32_t> source,
                          std::span<std::uint32_t> destination) {
  lanes::blend_row_over<Sse41Lanes>(source, destination);
}

// Each pair advances the state by two steps, so a following span can carry on from it.
void blend_span_gradient_over_sse41(std::uint32_t k, GradientState& state,
                                    std::span<std::uint32_t> destination) {
  lanes::blend_span_gradient_over<Sse41Lanes>(k, state, destination);
}

// An alpha of 0 takes four pixels a step instead of two.
void blend_solid_row_sse41(std::span<std::uint32_t> row, std::uint32_t solid) {
  lanes::blend_solid_row<Sse41Lanes>(row, solid);
}

}  // namespace veltrane::raster
