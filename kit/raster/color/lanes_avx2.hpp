// The AVX2 lane type: four pixels a step in 16-bit lanes, as color_lanes.hpp
// asks of a lane type. Included only by files compiled with -mavx2; all
// here has internal linkage, so no copy built with these instructions is
// shared with code built without them.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kit/raster/color/color.hpp"

namespace veltrane::raster {
namespace {

// As the SSE4.1 member: to_byte on eight float channels (two colours).
inline __m256i to_bytes(__m256 value) {
  const __m256 positive = _mm256_max_ps(value, _mm256_setzero_ps());
  const __m256 scaled =
      _mm256_add_ps(_mm256_mul_ps(positive, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
  const __m256i bytes = _mm256_cvttps_epi32(_mm256_min_ps(scaled, _mm256_set1_ps(255.0f)));
  const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(value, _mm256_set1_ps(1.0f), _CMP_GT_OQ));
  return _mm256_blendv_epi8(bytes, _mm256_set1_epi32(255), above);
}

struct Avx2Lanes {
  using Wide = __m256i;
  static constexpr std::size_t kPixels = 4;

  static Wide load(const std::uint32_t* pixels) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
  }
  static void store(std::uint32_t* pixels, Wide v) {
    const __m128i packed =
        _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), packed);
  }
  static Wide splat(std::uint32_t pixel) {
    return _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(pixel)));
  }
  static Wide mul(Wide a, Wide b) { return _mm256_mullo_epi16(a, b); }
  static Wide add(Wide a, Wide b) { return _mm256_add_epi16(a, b); }
  static Wide sub(Wide a, Wide b) { return _mm256_sub_epi16(a, b); }
  static Wide shift8(Wide v) { return _mm256_srli_epi16(v, 8); }
  static Wide constant(int c) { return _mm256_set1_epi16(static_cast<short>(c)); }
  static Wide broadcast_alpha(Wide v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xff), 0xff);
  }
  static constexpr std::size_t kAddPixels = 8;
  static void add_bytes(std::uint32_t* pixels, std::uint32_t solid) {
    auto* at = reinterpret_cast<__m256i*>(pixels);
    _mm256_storeu_si256(
        at, _mm256_adds_epu8(_mm256_loadu_si256(at), _mm256_set1_epi32(static_cast<int>(solid))));
  }
  // Opaque runs: eight pixels a store.
  static constexpr std::size_t kStorePixels = 8;
  static void store_solid(std::uint32_t* pixels, std::uint32_t solid) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels),
                        _mm256_set1_epi32(static_cast<int>(solid)));
  }
  // Each colour is the one before plus the step, in pixel order.
  static Wide gradient(GradientState& state) {
    const __m128 step = _mm_loadu_ps(state.step.c);
    const __m128 c0 = _mm_loadu_ps(state.current.c);
    const __m128 c1 = _mm_add_ps(c0, step);
    const __m128 c2 = _mm_add_ps(c1, step);
    const __m128 c3 = _mm_add_ps(c2, step);
    _mm_storeu_ps(state.current.c, _mm_add_ps(c3, step));
    // packus works within each 128-bit half: [c0 c2] with [c1 c3] gives
    // c0 c1 | c2 c3, the pixel order load() uses.
    const __m256i even = to_bytes(_mm256_set_m128(c2, c0));
    const __m256i odd = to_bytes(_mm256_set_m128(c3, c1));
    return _mm256_packus_epi32(even, odd);
  }
};

}  // namespace
}  // namespace veltrane::raster
