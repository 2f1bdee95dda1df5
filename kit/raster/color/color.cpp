/*
 * Blends packed 32-bit pixels one at a time and picks the set of row kernels for the processor.
 * The path from detect_color_path() indexes the table in color_kernels(), and callers then blend
 * through the function pointers of the entry they get. The kernels keep no state of their own;
 * only a gradient span carries some, in the caller's GradientState.
 */
#include "kit/raster/color/color.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::raster {

void blend_row_over_scalar(std::span<const std::uint32_t> source,
                           std::span<std::uint32_t> destination) {
  base::ensure(source.size() == destination.size(), "blend_row_over: rows of equal length");
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::uint32_t s = source[i];
    const std::uint32_t a = s >> 24;
    // Both shortcuts give what over() would: alpha 255 returns the source, and alpha 0 keeps the
    // destination in full before adding.
    if (a == 255) {
      destination[i] = s;
    } else if (a == 0) {
      // A source without alpha adds to each channel, saturating.
      std::uint32_t d = destination[i];
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        // The clamp keeps a channel in its byte: 200 + 100 = 300 would otherwise set bit 8, which
        // belongs to the next channel.
        const std::uint32_t sum = channel(s, c) + channel(d, c);
        out |= (sum > 255 ? 255u : sum) << (8 * c);
      }
      destination[i] = out;
    } else {
      destination[i] = over(s, destination[i]);
    }
  }
}

void blend_row_tinted_over_scalar(std::span<const std::uint32_t> source,
                                  std::span<std::uint32_t> destination, std::uint32_t k) {
  base::ensure(source.size() == destination.size(), "blend_row_tinted_over: rows of equal length");
  for (std::size_t i = 0; i < source.size(); ++i) {
    // The tint scales alpha too, so it has to come before over(): an opaque source under a tint
    // alpha of 128 blends with alpha 128.
    destination[i] = over(modulate(source[i], k), destination[i]);
  }
}

void blend_span_gradient_over_scalar(std::uint32_t k, GradientState& state,
                                     std::span<std::uint32_t> destination) {
  for (std::uint32_t& pixel : destination) {
    pixel = over(modulate(pack_bytes(state.current), k), pixel);
    // Repeated addition, as in the vector members; current + i * step could round differently and
    // change bytes.
    for (int c = 0; c < 4; ++c) state.current.c[c] += state.step.c[c];
  }
}

void blend_solid_row_scalar(std::span<std::uint32_t> row, std::uint32_t solid) {
  const std::uint32_t a = solid >> 24;
  if (a == 255) {
    std::fill(row.begin(), row.end(), solid);
    return;
  }
  for (std::uint32_t& d : row) d = over(solid, d);
}

namespace {

constexpr ColorKernels kScalarKernels{blend_row_over_scalar, blend_row_tinted_over_scalar,
                                      blend_span_gradient_over_scalar, blend_solid_row_scalar};
constexpr ColorKernels kSse41Kernels{blend_row_over_sse41, blend_row_tinted_over_scalar,
                                     blend_span_gradient_over_sse41, blend_solid_row_sse41};
constexpr ColorKernels kAvx2Kernels{blend_row_over_avx2, blend_row_tinted_over_avx2,
                                    blend_span_gradient_over_avx2, blend_solid_row_avx2};

}  // namespace

const ColorKernels& color_kernels(ColorPath path) {
  // Indexed by the numeric value of ColorPath, so the order must follow that enum.
  static const std::array<ColorKernels, 3> table{kScalarKernels, kSse41Kernels, kAvx2Kernels};
  const auto index = static_cast<std::size_t>(path);
  base::ensure(index < table.size(), "colour path has kernels");
  return table[index];
}

ColorPath detect_color_path() {
  const cpu::VectorLevel level = cpu::active_vector_level();
  // Highest level first: an Avx2 level also passes the Sse41 test.
  if (level >= cpu::VectorLevel::Avx2) return ColorPath::Avx2;
  if (level >= cpu::VectorLevel::Sse41) return ColorPath::Sse41;
  return ColorPath::Scalar;
}

const char* color_path_name(ColorPath path) {
  switch (path) {
    case ColorPath::Scalar:
      return "scalar";
    case ColorPath::Sse41:
      return "sse4.1";
    case ColorPath::Avx2:
      return "avx2";
  }
  return "scalar";
}

}  // namespace veltrane::raster
