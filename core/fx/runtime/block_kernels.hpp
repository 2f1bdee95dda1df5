// The effect runtime's loops over a block of interleaved stereo frames, two
// frames a step in SSE2 (every x86-64 processor has it): the entry's clamp,
// a single weighted input, the clamp of a node's output and the copy out.
// Each lane does the scalar form's operations in its order, so the bits are
// the scalar loop's; a tail shorter than a step runs the scalar form.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/fx/runtime/effect_graph_runtime.hpp"

namespace veltrane::fx::block_kernels {

inline constexpr double kSampleLimit = 1000000.0;

// Limited to the sample limit; a value that is not finite becomes 0.
[[gnu::always_inline]] inline float clamp_sample(double x) noexcept {
  const double limited = std::min(std::max(x, -kSampleLimit), kSampleLimit);
  const bool finite = std::fabs(x) <= std::numeric_limits<double>::max();
  return static_cast<float>(finite ? limited : 0.0);
}

// The clamp of binary32 values: the limit is exactly a binary32 value, so
// limiting in binary32 gives the binary64 clamp's bits.
[[gnu::always_inline]] inline __m128 clamp4(__m128 x) noexcept {
  const __m128 limit = _mm_set1_ps(static_cast<float>(kSampleLimit));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 finite = _mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max()));
  const __m128 limited = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
  return _mm_and_ps(finite, limited);
}

// The clamp of binary64 values, rounded to binary32.
[[gnu::always_inline]] inline __m128 clamp_wide4(__m128d low, __m128d high) noexcept {
  const __m128d limit = _mm_set1_pd(kSampleLimit);
  const __m128d lowest = _mm_set1_pd(-kSampleLimit);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const auto one = [&](__m128d x) {
    const __m128d finite = _mm_cmple_pd(_mm_andnot_pd(sign, x), largest);
    return _mm_and_pd(finite, _mm_min_pd(_mm_max_pd(x, lowest), limit));
  };
  return _mm_movelh_ps(_mm_cvtpd_ps(one(low)), _mm_cvtpd_ps(one(high)));
}

inline float* floats(StereoFrame* frames) noexcept { return frames[0].data(); }
inline const float* floats(const StereoFrame* frames) noexcept { return frames[0].data(); }

// block[f] = the clamped (left[f], right[f]).
inline void entry(const float* left, const float* right, StereoFrame* block,
                  std::size_t frames) noexcept {
  float* out = floats(block);
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 l = clamp4(_mm_loadu_ps(left + f));
    const __m128 r = clamp4(_mm_loadu_ps(right + f));
    _mm_storeu_ps(out + 2 * f, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(out + 2 * f + 4, _mm_unpackhi_ps(l, r));
  }
  for (; f < frames; ++f) block[f] = {clamp_sample(left[f]), clamp_sample(right[f])};
}

// Every channel of the block clamped in place.
inline void clamp(StereoFrame* block, std::size_t frames) noexcept {
  float* x = floats(block);
  const std::size_t count = 2 * frames;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_ps(x + i, clamp4(_mm_loadu_ps(x + i)));
    _mm_storeu_ps(x + i + 4, clamp4(_mm_loadu_ps(x + i + 4)));
  }
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(x + i, clamp4(_mm_loadu_ps(x + i)));
  for (; i < count; ++i) x[i] = clamp_sample(x[i]);
}

// The block's channels back into two spans.
inline void split(const StereoFrame* block, float* left, float* right,
                  std::size_t frames) noexcept {
  const float* x = floats(block);
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 a = _mm_loadu_ps(x + 2 * f);
    const __m128 b = _mm_loadu_ps(x + 2 * f + 4);
    _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; f < frames; ++f) {
    left[f] = block[f][0];
    right[f] = block[f][1];
  }
}

// in[f] = the source as one input of gain exactly 1 sums it (0 + x * 1):
// the source itself, its negative zeros made positive, in binary32.
inline void unit_weighted(const StereoFrame* source, StereoFrame* in, std::size_t frames) noexcept {
  const float* x = floats(source);
  float* y = floats(in);
  const std::size_t count = 2 * frames;
  const __m128 zero = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_ps(y + i, _mm_add_ps(_mm_loadu_ps(x + i), zero));
    _mm_storeu_ps(y + i + 4, _mm_add_ps(_mm_loadu_ps(x + i + 4), zero));
  }
  for (; i < count; ++i) y[i] = x[i] + 0.0f;
}

// in[f] = the source weighted by `gain` as one input's sum (0 + x * gain),
// clamped unless `clamped` says the sum cannot leave the limit.
template <bool kClamp>
inline void weighted(const StereoFrame* source, StereoFrame* in, double gain,
                     std::size_t frames) noexcept {
  const float* x = floats(source);
  float* y = floats(in);
  const std::size_t count = 2 * frames;
  const __m128d g = _mm_set1_pd(gain);
  const __m128d zero = _mm_setzero_pd();
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    const __m128d low = _mm_add_pd(zero, _mm_mul_pd(_mm_cvtps_pd(v), g));
    const __m128d high = _mm_add_pd(zero, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), g));
    if constexpr (kClamp) {
      _mm_storeu_ps(y + i, clamp_wide4(low, high));
    } else {
      _mm_storeu_ps(y + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
  }
  for (; i < count; ++i) {
    const double sum = 0.0 + x[i] * gain;
    y[i] = kClamp ? clamp_sample(sum) : static_cast<float>(sum);
  }
}

// sums[i] += x[i] * gain over interleaved channels.
inline void accumulate(const StereoFrame* source, double* sums, double gain,
                       std::size_t frames) noexcept {
  const float* x = floats(source);
  const std::size_t count = 2 * frames;
  const __m128d g = _mm_set1_pd(gain);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    _mm_storeu_pd(sums + i, _mm_add_pd(_mm_loadu_pd(sums + i), _mm_mul_pd(_mm_cvtps_pd(v), g)));
    _mm_storeu_pd(sums + i + 2, _mm_add_pd(_mm_loadu_pd(sums + i + 2),
                                           _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), g)));
  }
  for (; i < count; ++i) sums[i] += x[i] * gain;
}

// The clamped sums into the block.
inline void clamp_sums(const double* sums, StereoFrame* block, std::size_t frames) noexcept {
  float* y = floats(block);
  const std::size_t count = 2 * frames;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_ps(y + i, clamp_wide4(_mm_loadu_pd(sums + i), _mm_loadu_pd(sums + i + 2)));
  }
  for (; i < count; ++i) y[i] = clamp_sample(sums[i]);
}

// block[f][c] = block[f][c] * first * second[c] in binary64, rounded: the
// gain kind with its settled level and balance factors, the mixer with
// factors of 1 (a product by 1 is exact).
template <bool kSecond>
inline void scale(StereoFrame* block, double first, double second_left, double second_right,
                  std::size_t frames) noexcept {
  float* x = floats(block);
  const std::size_t count = 2 * frames;
  const __m128d a = _mm_set1_pd(first);
  const __m128d b = _mm_set_pd(second_right, second_left);
  std::size_t i = 0;
  const auto one = [&](__m128d v) {
    v = _mm_mul_pd(v, a);
    if constexpr (kSecond) v = _mm_mul_pd(v, b);
    return _mm_cvtpd_ps(v);
  };
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    _mm_storeu_ps(x + i,
                  _mm_movelh_ps(one(_mm_cvtps_pd(v)), one(_mm_cvtps_pd(_mm_movehl_ps(v, v)))));
  }
  for (; i < count; ++i) {
    double v = x[i] * first;
    if constexpr (kSecond) v = v * (i % 2 == 0 ? second_left : second_right);
    x[i] = static_cast<float>(v);
  }
}

// How a settled gain or mixer node forms its input from its one source.
enum class WeightedInput { Unit, Bounded, Clamped };

// A gain or mixer node with one input, settled: the weighted input rounded
// as the node's input, multiplied by `first` then `second` per channel in
// binary64 and rounded, then clamped; in one pass. A product by exactly 1
// is skipped, and so is the clamp when no factor exceeds 1 in magnitude
// (the sources are clamped already), which changes no bit.
template <WeightedInput kInput, bool kFirst, bool kSecond, bool kClamp>
inline void weighted_scale(const StereoFrame* source, StereoFrame* out, double gain,
                           const std::array<double, 2>& first, const std::array<double, 2>& second,
                           std::size_t frames) noexcept {
  const float* x = floats(source);
  float* y = floats(out);
  const std::size_t count = 2 * frames;
  const __m128d g = _mm_set1_pd(gain);
  const __m128d zero = _mm_setzero_pd();
  const __m128d a = _mm_set_pd(first[1], first[0]);
  const __m128d b = _mm_set_pd(second[1], second[0]);
  const auto scaled = [&](__m128d v) {
    if constexpr (kFirst) v = _mm_mul_pd(v, a);
    if constexpr (kSecond) v = _mm_mul_pd(v, b);
    return _mm_cvtpd_ps(v);
  };
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    __m128 in;
    if constexpr (kInput == WeightedInput::Unit) {
      // 0 + x * 1 is x, with -0 made +0, as x + 0 in binary32 gives.
      in = _mm_add_ps(v, _mm_setzero_ps());
    } else {
      const __m128d low = _mm_add_pd(zero, _mm_mul_pd(_mm_cvtps_pd(v), g));
      const __m128d high = _mm_add_pd(zero, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), g));
      if constexpr (kInput == WeightedInput::Clamped) {
        in = clamp_wide4(low, high);
      } else {
        in = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
      }
    }
    __m128 result = in;
    if constexpr (kFirst || kSecond) {
      result = _mm_movelh_ps(scaled(_mm_cvtps_pd(in)), scaled(_mm_cvtps_pd(_mm_movehl_ps(in, in))));
    }
    if constexpr (kClamp) result = clamp4(result);
    _mm_storeu_ps(y + i, result);
  }
  for (; i < count; ++i) {
    const double sum = 0.0 + x[i] * gain;
    const float in = kInput == WeightedInput::Clamped ? clamp_sample(sum) : static_cast<float>(sum);
    double v = in;
    if constexpr (kFirst) v = v * first[i % 2];
    if constexpr (kSecond) v = v * second[i % 2];
    y[i] = clamp_sample(static_cast<float>(v));
  }
}

}  // namespace veltrane::fx::block_kernels
