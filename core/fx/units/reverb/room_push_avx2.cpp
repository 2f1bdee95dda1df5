#include <immintrin.h>

#include "core/fx/units/reverb/room_reads_lanes.hpp"

namespace veltrane::fx {

std::int64_t room_push_run_avx2(float* slot, const float* in, std::size_t run) noexcept {
  // Per lane: minus one for each non-zero sample written, plus one for each
  // non-zero sample replaced (either sign of zero counts as zero).
  __m256i change = _mm256_setzero_si256();
  const __m256 zero = _mm256_setzero_ps();
  std::size_t j = 0;
  for (; j + 8 <= run; j += 8) {
    const __m256 next = _mm256_loadu_ps(in + j);
    const __m256 old = _mm256_loadu_ps(slot + j);
    change = _mm256_add_epi32(change, _mm256_castps_si256(_mm256_cmp_ps(next, zero, _CMP_NEQ_UQ)));
    change = _mm256_sub_epi32(change, _mm256_castps_si256(_mm256_cmp_ps(old, zero, _CMP_NEQ_UQ)));
    _mm256_storeu_ps(slot + j, next);
  }
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), change);
  std::int64_t gained = 0;
  for (const std::int32_t lane : lanes) gained -= lane;
  for (; j < run; ++j) {
    gained += (in[j] != 0.0f ? 1 : 0) - (slot[j] != 0.0f ? 1 : 0);
    slot[j] = in[j];
  }
  return gained;
}

}  // namespace veltrane::fx
