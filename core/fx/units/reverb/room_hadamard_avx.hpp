// The tank's mixing in one AVX register and the 8x8 transpose of the rooms'
// rows and frames, for the files built with -mavx alone: the baseline files
// never include it. Internal linkage, so that no object shares it with another.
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

// The 8x8 transpose of eight registers in place.
[[gnu::always_inline]] static inline void room_transpose8(__m256 (&r)[8]) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

}  // namespace veltrane::fx
