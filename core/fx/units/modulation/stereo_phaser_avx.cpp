#include <immintrin.h>

#include "core/fx/units/modulation/stereo_phaser_lanes.hpp"

namespace veltrane::fx {

void stereo_phaser_ramp_avx(const double* start, const double* increment, std::size_t frames,
                            double* k, double* cosine) noexcept {
  constexpr std::size_t kVectors = kStereoPhaserLanes / 4;
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d now[kVectors], step[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    now[v] = _mm256_loadu_pd(start + 4 * v);
    step[v] = _mm256_loadu_pd(increment + 4 * v);
  }
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      now[v] = _mm256_add_pd(now[v], step[v]);
      _mm256_storeu_pd(k + kStereoPhaserLanes * f + 4 * v, now[v]);
      _mm256_storeu_pd(
          cosine + kStereoPhaserLanes * f + 4 * v,
          _mm256_sqrt_pd(_mm256_mul_pd(_mm256_add_pd(one, now[v]), _mm256_sub_pd(one, now[v]))));
    }
  }
}

}  // namespace veltrane::fx
