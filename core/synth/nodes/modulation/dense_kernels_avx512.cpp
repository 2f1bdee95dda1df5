// Compiled with -mavx512f; called only where AVX-512F is available.
// GCC 12 reports its own intrinsics' undefined-register idiom as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "core/synth/nodes/modulation/dense_kernels.hpp"

namespace veltrane::synth::modulation_kernels {

void dense_lane_avx512(float* controls, float* bases, const ModulationBounds* bounds,
                       const std::uint64_t* expressions, const double* values,
                       std::size_t length) noexcept {
  // Bounds come as (minimum, maximum) pairs: minima to the low half, maxima
  // to the high half.
  const __m512i split_pairs =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512d zero = _mm512_setzero_pd();
  std::size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    const __m256 base = _mm256_loadu_ps(controls + k);
    _mm256_storeu_ps(bases + k, base);
    const __m512i index = _mm512_loadu_si512(expressions + k);
    const __m512d value = _mm512_i64gather_pd(index, values, 8);
    const __m512 pair_bounds = _mm512_permutexvar_ps(
        split_pairs, _mm512_loadu_ps(reinterpret_cast<const float*>(bounds + k)));
    const __m512d minimum = _mm512_cvtps_pd(_mm512_castps512_ps256(pair_bounds));
    const __m512d maximum =
        _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(pair_bounds), 1)));
    __m512d sum = _mm512_add_pd(_mm512_cvtps_pd(base), value);
    sum = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(sum, minimum, _CMP_LT_OQ), sum, minimum);
    sum = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(sum, maximum, _CMP_GT_OQ), sum, maximum);
    // A zero value leaves the control's bits untouched.
    const __mmask16 keep = _mm512_cmp_pd_mask(value, zero, _CMP_EQ_OQ);
    const __m512 result = _mm512_mask_blend_ps(keep, _mm512_castps256_ps512(_mm512_cvtpd_ps(sum)),
                                               _mm512_castps256_ps512(base));
    _mm256_storeu_ps(controls + k, _mm512_castps512_ps256(result));
  }
  if (k < length) {
    dense_lane_avx2(controls + k, bases + k, bounds + k, expressions + k, values, length - k);
  }
}

}  // namespace veltrane::synth::modulation_kernels
