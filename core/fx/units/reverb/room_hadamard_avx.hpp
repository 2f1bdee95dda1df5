// The tank's mixing in one AVX register, for the files built with -mavx
// alone: the baseline files never include it. Internal linkage, so that no
// object shares it with another.
#pragma once

#include <immintrin.h>

namespace veltrane::fx {

// The unnormalised Walsh-Hadamard transform of the eight lanes in natural
// order: strides 1 and 2 inside each half, then 4 across the halves, each
// difference as the sum with the negated lane.
[[gnu::always_inline]] static inline __m256 room_hadamard8(__m256 y) noexcept {
  const __m256 odd = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
  const __m256 upper = _mm256_setr_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f);
  const __m256 lower_half = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
  const __m256 first = _mm256_shuffle_ps(y, y, _MM_SHUFFLE(2, 2, 0, 0));
  const __m256 second = _mm256_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 1, 1));
  const __m256 w = _mm256_add_ps(first, _mm256_xor_ps(second, odd));
  const __m256 low = _mm256_shuffle_ps(w, w, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 high = _mm256_shuffle_ps(w, w, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 v = _mm256_add_ps(low, _mm256_xor_ps(high, upper));
  const __m256 a = _mm256_permute2f128_ps(v, v, 0x00);
  const __m256 b = _mm256_xor_ps(_mm256_permute2f128_ps(v, v, 0x11), lower_half);
  return _mm256_add_ps(a, b);
}

}  // namespace veltrane::fx
