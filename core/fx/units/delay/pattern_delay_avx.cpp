#include <immintrin.h>

#include <array>
#include <cmath>

#include "core/fx/units/delay/pattern_delay_taps.hpp"

namespace veltrane::fx {
namespace {

inline __m256 pattern_avx_cubic8(const float* window, __m256 t) noexcept {
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 p2 = _mm256_loadu_ps(window);
  const __m256 p1 = _mm256_loadu_ps(window + 1);
  const __m256 p0 = _mm256_loadu_ps(window + 2);
  const __m256 pm = _mm256_loadu_ps(window + 3);
  const __m256 m0 = _mm256_div_ps(_mm256_sub_ps(p1, pm), two);
  const __m256 m1 = _mm256_div_ps(_mm256_sub_ps(p2, p0), two);
  const __m256 d = _mm256_sub_ps(p1, p0);
  const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(m1, m0), _mm256_mul_ps(two, d));
  const __m256 c2 = _mm256_sub_ps(
      _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), d), _mm256_mul_ps(two, m0)), m1);
  return _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), m0),
                    t),
      p0);
}

}  // namespace

void pattern_tap_sum_avx(const PatternTapStretch& tap, float* wet_left, float* wet_right) noexcept {
  const float spread = std::fabs(tap.pan);
  const float keep = 1.0f - spread;
  const float level = tap.level;
  const float t = tap.fraction;
  const bool to_left = tap.pan < 0.0f;
  const __m256 vt = _mm256_set1_ps(t);
  const __m256 vlevel = _mm256_set1_ps(level);
  const __m256 vspread = _mm256_set1_ps(spread);
  const __m256 vkeep = _mm256_set1_ps(keep);
  const __m256 root = _mm256_set1_ps(0.70710677f);
  std::size_t i = 0;
  for (; i + 8 <= tap.count; i += 8) {
    const __m256 h = pattern_avx_cubic8(tap.left + i, vt);
    const __m256 g = pattern_avx_cubic8(tap.right + i, vt);
    const __m256 mono = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(h, g), root), vspread);
    __m256 hl = _mm256_mul_ps(h, vkeep);
    __m256 gr = _mm256_mul_ps(g, vkeep);
    if (to_left) {
      hl = _mm256_add_ps(hl, mono);
    } else {
      gr = _mm256_add_ps(gr, mono);
    }
    _mm256_storeu_ps(wet_left + i,
                     _mm256_add_ps(_mm256_loadu_ps(wet_left + i), _mm256_mul_ps(hl, vlevel)));
    _mm256_storeu_ps(wet_right + i,
                     _mm256_add_ps(_mm256_loadu_ps(wet_right + i), _mm256_mul_ps(gr, vlevel)));
  }
  for (; i < tap.count; ++i) {
    std::array<float, 2> read;
    for (std::size_t side = 0; side < 2; ++side) {
      const float* window = (side == 0 ? tap.left : tap.right) + i;
      const float p2 = window[0], p1 = window[1], p0 = window[2], pm = window[3];
      const float m0 = (p1 - pm) / 2.0f;
      const float m1 = (p2 - p0) / 2.0f;
      const float c3 = m1 + m0 - 2.0f * (p1 - p0);
      const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
      read[side] = ((c3 * t + c2) * t + m0) * t + p0;
    }
    const float h = read[0];
    const float g = read[1];
    const float mono = (h + g) * 0.70710677f * spread;
    if (to_left) {
      wet_left[i] += (h * keep + mono) * level;
      wet_right[i] += g * keep * level;
    } else {
      wet_left[i] += h * keep * level;
      wet_right[i] += (g * keep + mono) * level;
    }
  }
  _mm256_zeroupper();
}

}  // namespace veltrane::fx
