/*
 * Interpolates delayed samples eight frames per step, then finishes the remaining zero to seven
 * frames in scalar code. The cubic entry points share one register kernel and one scalar kernel
 * with the same order of operations, so a frame's rounding does not depend on which loop reaches
 * it. They differ in where the fraction comes from and in how the result is stored or summed. The
 * diffuser stage uses a linear read and returns its line input in a separate array, leaving the
 * push to the caller. No state is kept between calls.
 */
#include <immintrin.h>

#include <cfloat>

#include "core/fx/units/reverb/room_reads_lanes.hpp"

namespace veltrane::fx {

namespace {

// The cubic through p_minus, p0, p1, p2 at t, as the scalar read orders it.
inline __m256 room_reads_cubic8(const float* w, __m256 t) noexcept {
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 three = _mm256_set1_ps(3.0f);
  // Eight overlapping windows are loaded at once, so lane f holds the four samples of frame f. The
  // older sample p1 is reached at t = 1 and p0 at t = 0.
  const __m256 p2 = _mm256_loadu_ps(w);
  const __m256 p1 = _mm256_loadu_ps(w + 1);
  const __m256 p0 = _mm256_loadu_ps(w + 2);
  const __m256 pm = _mm256_loadu_ps(w + 3);
  const __m256 m0 = _mm256_div_ps(_mm256_sub_ps(p1, pm), two);
  const __m256 m1 = _mm256_div_ps(_mm256_sub_ps(p2, p0), two);
  const __m256 d = _mm256_sub_ps(p1, p0);
  const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(m1, m0), _mm256_mul_ps(two, d));
  const __m256 c2 =
      _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(three, d), _mm256_mul_ps(two, m0)), m1);
  return _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), m0),
                    t),
      p0);
}

inline float room_reads_cubic1(const float* w, float t) noexcept {
  const float p2 = w[0], p1 = w[1], p0 = w[2], pm = w[3];
  const float m0 = (p1 - pm) / 2.0f;
  const float m1 = (p2 - p0) / 2.0f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  return ((c3 * t + c2) * t + m0) * t + p0;
}

// fpclassify's subnormal test: subnormals become +0.
inline __m256 room_reads_flush8(__m256 x) noexcept {
  // The ordered comparison is false for NaN, and a zero fails the second test, so NaN, +0 and -0
  // all pass through with their bits.
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 tiny = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                    _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  return _mm256_andnot_ps(tiny, x);
}

inline float room_reads_flush1(float x) noexcept {
  const float magnitude = x < 0.0f ? -x : x;
  return magnitude < FLT_MIN && x != 0.0f ? 0.0f : x;
}

}  // namespace

void room_cubic_fixed_avx(const float* window, float fraction, std::size_t count,
                          float* out) noexcept {
  const __m256 t = _mm256_set1_ps(fraction);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, room_reads_cubic8(window + i, t));
  for (; i < count; ++i) out[i] = room_reads_cubic1(window + i, fraction);
}

void room_cubic_sum_avx(const float* window, float fraction, float gain, std::size_t count,
                        float* sum) noexcept {
  const __m256 t = _mm256_set1_ps(fraction);
  const __m256 g = _mm256_set1_ps(gain);
  std::size_t i = 0;
  // The sum is read and written in place, so the caller has to fill it before the first tap is
  // added.
  for (; i + 8 <= count; i += 8) {
    const __m256 y = room_reads_cubic8(window + i, t);
    _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), _mm256_mul_ps(g, y)));
  }
  for (; i < count; ++i) sum[i] = sum[i] + gain * room_reads_cubic1(window + i, fraction);
}

void room_cubic_cross_avx(const float* first, float first_fraction, const float* second,
                          float second_fraction, std::size_t count, float* out) noexcept {
  const __m256 t0 = _mm256_set1_ps(first_fraction);
  const __m256 t1 = _mm256_set1_ps(second_fraction);
  const __m256 g0 = _mm256_set1_ps(0.24f);
  const __m256 g1 = _mm256_set1_ps(0.12f);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 a = room_reads_cubic8(first + i, t0);
    const __m256 b = room_reads_cubic8(second + i, t1);
    _mm256_storeu_ps(out + i, _mm256_sub_ps(_mm256_mul_ps(g0, a), _mm256_mul_ps(g1, b)));
  }
  for (; i < count; ++i) {
    out[i] = 0.24f * room_reads_cubic1(first + i, first_fraction) -
             0.12f * room_reads_cubic1(second + i, second_fraction);
  }
}

void room_cubic_each_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out + i, room_reads_cubic8(window + i, _mm256_loadu_ps(fraction + i)));
  }
  for (; i < count; ++i) out[i] = room_reads_cubic1(window + i, fraction[i]);
}

void room_diffuse_avx(const float* window, float fraction, float g, float* u, float* written,
                      std::size_t count) noexcept {
  const __m256 t = _mm256_set1_ps(fraction);
  const __m256 gain = _mm256_set1_ps(g);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // `window` needs count + 1 samples, since the last frame also reads window[count].
    const __m256 y1 = _mm256_loadu_ps(window + i);
    const __m256 y0 = _mm256_loadu_ps(window + i + 1);
    const __m256 d = _mm256_add_ps(y0, _mm256_mul_ps(_mm256_sub_ps(y1, y0), t));
    const __m256 w =
        room_reads_flush8(_mm256_add_ps(_mm256_loadu_ps(u + i), _mm256_mul_ps(gain, d)));
    _mm256_storeu_ps(written + i, w);
    // The output uses the flushed w, the same value the line receives. With u = 1, d = 0.5 and g =
    // 0.5, w = 1.25 and u becomes 0.5 - 0.625 = -0.125.
    _mm256_storeu_ps(u + i, _mm256_sub_ps(d, _mm256_mul_ps(gain, w)));
  }
  for (; i < count; ++i) {
    const float y1 = window[i];
    const float y0 = window[i + 1];
    const float d = y0 + (y1 - y0) * fraction;
    const float w = room_reads_flush1(u[i] + g * d);
    written[i] = w;
    u[i] = d - g * w;
  }
}

}  // namespace veltrane::fx
