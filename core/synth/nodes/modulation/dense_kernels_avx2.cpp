// Compiled with -mavx2 alone; called only where AVX2 is available.
#include <immintrin.h>

#include "core/synth/nodes/modulation/dense_kernels.hpp"

namespace veltrane::synth::modulation_kernels {

void dense_lane_avx2(float* controls, float* bases, const ModulationBounds* bounds,
                     const std::uint64_t* expressions, const double* values,
                     std::size_t length) noexcept {
  // Bounds come as (minimum, maximum) pairs: gather the four minima into the
  // low half and the four maxima into the high half.
  const __m256i split_pairs = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256d zero = _mm256_setzero_pd();
  std::size_t k = 0;
  for (; k + 4 <= length; k += 4) {
    const __m128 base = _mm_loadu_ps(controls + k);
    _mm_storeu_ps(bases + k, base);
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(expressions + k));
    const __m256d value = _mm256_i64gather_pd(values, index, 8);
    const __m256 pair_bounds = _mm256_permutevar8x32_ps(
        _mm256_loadu_ps(reinterpret_cast<const float*>(bounds + k)), split_pairs);
    const __m256d minimum = _mm256_cvtps_pd(_mm256_castps256_ps128(pair_bounds));
    const __m256d maximum = _mm256_cvtps_pd(_mm256_extractf128_ps(pair_bounds, 1));
    __m256d sum = _mm256_add_pd(_mm256_cvtps_pd(base), value);
    sum = _mm256_blendv_pd(sum, minimum, _mm256_cmp_pd(sum, minimum, _CMP_LT_OQ));
    sum = _mm256_blendv_pd(sum, maximum, _mm256_cmp_pd(sum, maximum, _CMP_GT_OQ));
    // A zero value leaves the control's bits untouched, so the mask is taken
    // to single-precision lanes rather than blending widened copies.
    const __m256i zero_wide = _mm256_castpd_si256(_mm256_cmp_pd(value, zero, _CMP_EQ_OQ));
    const __m128 zero_mask = _mm256_castps256_ps128(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(zero_wide, split_pairs)));
    _mm_storeu_ps(controls + k, _mm_blendv_ps(_mm256_cvtpd_ps(sum), base, zero_mask));
  }
  if (k < length) {
    dense_lane_scalar(controls + k, bases + k, bounds + k, expressions + k, values, length - k);
  }
}

}  // namespace veltrane::synth::modulation_kernels
