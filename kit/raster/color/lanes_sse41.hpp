// The SSE4.1 lane type: two pixels a step in 16-bit lanes, as color_lanes.hpp
// asks of a lane type. Included only by files compiled with -msse4.1; all
// here has internal linkage, so no copy built with these instructions is
// shared with code built without them.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kit/raster/color/color.hpp"

namespace veltrane::raster {
namespace {

// One colour's four float channels as to_byte gives them, in 32-bit lanes:
// the clamp to 255 before truncation is the scalar "scaled >= 255", and a
// channel above 1 is 255 in the scalar order. max() takes the channel first,
// so a NaN channel becomes 0.
inline __m128i to_bytes(__m128 value) {
  const __m128 positive = _mm_max_ps(value, _mm_setzero_ps());
  const __m128 scaled = _mm_add_ps(_mm_mul_ps(positive, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  const __m128i bytes = _mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(255.0f)));
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(value, _mm_set1_ps(1.0f)));
  return _mm_blendv_epi8(bytes, _mm_set1_epi32(255), above);
}

struct Sse41Lanes {
  using Wide = __m128i;
  static constexpr std::size_t kPixels = 2;

  static Wide load(const std::uint32_t* pixels) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels)));
  }
  static void store(std::uint32_t* pixels, Wide v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(v, v));
  }
  static Wide splat(std::uint32_t pixel) {
    return _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(pixel)));
  }
  static Wide mul(Wide a, Wide b) { return _mm_mullo_epi16(a, b); }
  static Wide add(Wide a, Wide b) { return _mm_add_epi16(a, b); }
  static Wide sub(Wide a, Wide b) { return _mm_sub_epi16(a, b); }
  static Wide shift8(Wide v) { return _mm_srli_epi16(v, 8); }
  static Wide constant(int c) { return _mm_set1_epi16(static_cast<short>(c)); }
  static Wide broadcast_alpha(Wide v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xff), 0xff);
  }
  static constexpr std::size_t kAddPixels = 4;
  static void add_bytes(std::uint32_t* pixels, std::uint32_t solid) {
    auto* at = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(at,
                     _mm_adds_epu8(_mm_loadu_si128(at), _mm_set1_epi32(static_cast<int>(solid))));
  }
  static Wide gradient(GradientState& state) {
    const __m128 step = _mm_loadu_ps(state.step.c);
    const __m128 first = _mm_loadu_ps(state.current.c);
    const __m128 second = _mm_add_ps(first, step);
    _mm_storeu_ps(state.current.c, _mm_add_ps(second, step));
    return _mm_packus_epi32(to_bytes(first), to_bytes(second));
  }
};

}  // namespace
}  // namespace veltrane::raster
