// The bound's sums with one AVX2 lane per phase; taps stay in order.
#include <immintrin.h>

#include "core/fx/units/limiter/true_peak_sums.hpp"

namespace veltrane::fx::true_peak_kernels {

// `previous` must not exceed 129, since the first loop has no other bound. At 0 the P1 and Q1 sums
// stay zero, at 129 the P2 and Q2 sums do.
void sums_avx2(const float* table, const float* entries, std::size_t previous, TruePeakSums* out) {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    __m256 p1 = _mm256_setzero_ps();
    __m256 q1 = _mm256_setzero_ps();
    __m256 p2 = _mm256_setzero_ps();
    __m256 q2 = _mm256_setzero_ps();
    for (std::size_t k = 0; k < previous; ++k) {
      const float* e = entries + 4 * k;
      const __m256 taps = _mm256_loadu_ps(table + 8 * k);
      // An entry holds both channels' x, then both channels' x O, so x (1 - O) is a difference:
      // 0.8 and 0.2 give 0.6.
      const __m256 rest = _mm256_set1_ps(e[ch] - e[ch + 2]);
      const __m256 share = _mm256_set1_ps(e[ch + 2]);
      // Product and sum round separately; a fused multiply-add would round once and could change
      // the last bit.
      p1 = _mm256_add_ps(p1, _mm256_mul_ps(taps, rest));
      q1 = _mm256_add_ps(q1, _mm256_mul_ps(taps, share));
    }
    // k runs on from `previous`, so tap k still meets entry k.
    for (std::size_t k = previous; k < 129; ++k) {
      const float* e = entries + 4 * k;
      const __m256 taps = _mm256_loadu_ps(table + 8 * k);
      const __m256 rest = _mm256_set1_ps(e[ch] - e[ch + 2]);
      const __m256 share = _mm256_set1_ps(e[ch + 2]);
      p2 = _mm256_add_ps(p2, _mm256_mul_ps(taps, rest));
      q2 = _mm256_add_ps(q2, _mm256_mul_ps(taps, share));
    }
    _mm256_storeu_ps(out->p1[ch], p1);
    _mm256_storeu_ps(out->q1[ch], q1);
    _mm256_storeu_ps(out->p2[ch], p2);
    _mm256_storeu_ps(out->q2[ch], q2);
  }
}

}  // namespace veltrane::fx::true_peak_kernels
