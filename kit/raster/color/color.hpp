// Premultiplied 8-bit colour arithmetic shared by the kernels and the
// rasterisers, and the colour kernels of each colour path. Every channel,
// alpha included, goes through the same arithmetic, so the kernels serve
// either byte order. All paths give the same pixels.
//
// The scalar formulas below have internal linkage: the files of each
// instruction set include them too, and a shared inline copy compiled with
// AVX2 must never be the one a scalar caller links against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/raster/renderer/raster_types.hpp"

namespace veltrane::raster {

// t / 255 rounded to nearest for 0 <= t <= 65025 (no exact halves occur).
static constexpr std::uint32_t div255(std::uint32_t t) {
  return ((t + 128) + ((t + 128) >> 8)) >> 8;
}

static constexpr std::uint32_t channel(std::uint32_t pixel, int index) {
  return (pixel >> (8 * index)) & 0xffu;
}

// Premultiplied source-over with saturation, on all four bytes.
static constexpr std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t a = src >> 24;
  if (a == 255) return src;
  const std::uint32_t inverse = 255 - a;
  std::uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    std::uint32_t value = channel(src, c) + div255(channel(dst, c) * inverse);
    if (value > 255) value = 255;
    out |= value << (8 * c);
  }
  return out;
}

static constexpr std::uint32_t modulate(std::uint32_t x, std::uint32_t k) {
  std::uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= div255(channel(x, c) * channel(k, c)) << (8 * c);
  return out;
}

// A float colour channel (0..1) to a byte: add 0.5 and truncate.
static constexpr std::uint32_t to_byte(float value) {
  if (value > 1.0f) return 255;
  const float positive = value > 0.0f ? value : 0.0f;  // NaN gives 0
  const float scaled = positive * 255.0f + 0.5f;
  return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

struct Color4 {
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

static inline std::uint32_t pack_bytes(const Color4& colour) {
  return to_byte(colour.c[0]) | (to_byte(colour.c[1]) << 8) | (to_byte(colour.c[2]) << 16) |
         (to_byte(colour.c[3]) << 24);
}

// The current colour of a gradient span and its step per pixel, in the
// pixels' byte order.
struct GradientState {
  Color4 step;
  Color4 current;
};

// over() of each source pixel onto the destination pixel at the same
// position; the rows have the same length.
using BlendRowOver = void (*)(std::span<const std::uint32_t> source,
                              std::span<std::uint32_t> destination);
// over(modulate(source pixel, k), destination pixel); equal lengths.
using BlendRowTintedOver = void (*)(std::span<const std::uint32_t> source,
                                    std::span<std::uint32_t> destination, std::uint32_t k);
// over(modulate(colour of pixel i, k), destination pixel i) for every pixel
// of `destination`, advancing the state's colour after each.
using BlendSpanGradientOver = void (*)(std::uint32_t k, GradientState& state,
                                       std::span<std::uint32_t> destination);

// Every pixel of `row` becomes over(solid, pixel): stored when solid is
// opaque, a saturating add when its alpha is 0.
using BlendSolidRow = void (*)(std::span<std::uint32_t> row, std::uint32_t solid);

struct ColorKernels {
  BlendRowOver blend_row_over;
  BlendRowTintedOver blend_row_tinted_over;
  BlendSpanGradientOver blend_span_gradient_over;
  BlendSolidRow blend_solid_row;
};

void blend_row_over_scalar(std::span<const std::uint32_t> source,
                           std::span<std::uint32_t> destination);
void blend_row_tinted_over_scalar(std::span<const std::uint32_t> source,
                                  std::span<std::uint32_t> destination, std::uint32_t k);
void blend_span_gradient_over_scalar(std::uint32_t k, GradientState& state,
                                     std::span<std::uint32_t> destination);
void blend_solid_row_scalar(std::span<std::uint32_t> row, std::uint32_t solid);

// The SSE4.1 members (two pixels a step) and the AVX2 members (four); each
// gives the scalar member's bytes. SSE4.1 has no tinted row blend of its own.
void blend_row_over_sse41(std::span<const std::uint32_t> source,
                          std::span<std::uint32_t> destination);
void blend_span_gradient_over_sse41(std::uint32_t k, GradientState& state,
                                    std::span<std::uint32_t> destination);
void blend_solid_row_sse41(std::span<std::uint32_t> row, std::uint32_t solid);
void blend_row_over_avx2(std::span<const std::uint32_t> source,
                         std::span<std::uint32_t> destination);
void blend_row_tinted_over_avx2(std::span<const std::uint32_t> source,
                                std::span<std::uint32_t> destination, std::uint32_t k);
void blend_span_gradient_over_avx2(std::uint32_t k, GradientState& state,
                                   std::span<std::uint32_t> destination);
void blend_solid_row_avx2(std::span<std::uint32_t> row, std::uint32_t solid);

// The members of each path. Only call a path's members on a processor that
// has its instruction set (detect_color_path() chooses one it has).
const ColorKernels& color_kernels(ColorPath path);

// The path for the active vector level, read once per call: AVX2 at Avx2 or
// above, SSE4.1 at Sse41 or Avx, scalar otherwise.
ColorPath detect_color_path();

const char* color_path_name(ColorPath path);

}  // namespace veltrane::raster
