/*
 * Turns a stretch of phases into shaped LFO values in three passes: angles, cosines in place, then
 * shaping with a transpose. The first two passes keep each LFO copy contiguous in one local
 * buffer, a stretch length apart, and the last interleaves them by frame. Work runs in groups of
 * four frames, so the angle and shaping passes cover a padded count while a short stretch's
 * cosines cover just the real frames.
 */
#include <immintrin.h>

#include <span>

#include "core/fx/units/modulation/harmonic_tremolo_lanes.hpp"

namespace veltrane::fx {

namespace {

// One LFO copy's angles over `padded` frames (a multiple of four), four
// frames a step, each lane in `motion_waveform_angle`'s order after the
// phase and its offsets are summed as the frame function sums them.
template <bool kReciprocal, int kCopy>
void tremolo_angles_avx(const HarmonicTremoloWave& wave, const double* phases, std::size_t padded,
                        double* angles) noexcept {
  const __m256d s = _mm256_set1_pd(wave.symmetry);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d rest = _mm256_set1_pd(1 - wave.symmetry);
  const __m256d inverse_s = _mm256_set1_pd(wave.inverse_symmetry);
  const __m256d inverse_rest = _mm256_set1_pd(wave.inverse_rest);
  const __m256d two_pi = _mm256_set1_pd(6.283185307179586);
  const __m256d band = _mm256_set1_pd(wave.band);
  const __m256d stereo = _mm256_set1_pd(wave.stereo);
  for (std::size_t i = 0; i < padded; i += 4) {
    __m256d v = _mm256_loadu_pd(phases + i);
    // Band goes in before stereo: floating-point sums depend on their order, and copy 3 must round
    // as (p + band) + stereo.
    if constexpr (kCopy == 1 || kCopy == 3) v = _mm256_add_pd(v, band);
    if constexpr (kCopy == 2 || kCopy == 3) v = _mm256_add_pd(v, stereo);
    // The floor wraps negative offsets too: -0.25 becomes 0.75.
    const __m256d x = _mm256_sub_pd(v, _mm256_floor_pd(v));
    __m256d rising;
    __m256d falling;
    if constexpr (kReciprocal) {
      rising = _mm256_mul_pd(_mm256_mul_pd(half, x), inverse_s);
      falling = _mm256_add_pd(
          half, _mm256_mul_pd(_mm256_mul_pd(half, _mm256_sub_pd(x, s)), inverse_rest));
    } else {
      // With s = 0.25, x = 0.125 rises to 0.5 * 0.125 / 0.25 = 0.25, and x = 0.625 falls to 0.5 +
      // 0.5 * 0.375 / 0.75 = 0.75.
      rising = _mm256_div_pd(_mm256_mul_pd(half, x), s);
      falling = _mm256_add_pd(half, _mm256_div_pd(_mm256_mul_pd(half, _mm256_sub_pd(x, s)), rest));
    }
    // Both halves are computed and one is kept per lane. At symmetry 0 the comparison is false
    // throughout, so the rising half's division by zero is dropped.
    const __m256d u = _mm256_blendv_pd(falling, rising, _mm256_cmp_pd(x, s, _CMP_LT_OQ));
    _mm256_storeu_pd(angles + i, _mm256_mul_pd(two_pi, u));
  }
}

template <bool kReciprocal>
void tremolo_all_angles_avx(const HarmonicTremoloWave& wave, const double* phases,
                            std::size_t padded, double* angles) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  tremolo_angles_avx<kReciprocal, 0>(wave, phases, padded, angles);
  tremolo_angles_avx<kReciprocal, 1>(wave, phases, padded, angles + kS);
  tremolo_angles_avx<kReciprocal, 2>(wave, phases, padded, angles + 2 * kS);
  tremolo_angles_avx<kReciprocal, 3>(wave, phases, padded, angles + 3 * kS);
}

// `motion_waveform_shape` in each lane.
__m256d tremolo_shape_avx(__m256d c, __m256d shape) noexcept {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), c);
  const __m256d bend = _mm256_div_pd(
      _mm256_mul_pd(_mm256_set1_pd(7.0), c),
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(6.0), magnitude), _mm256_set1_pd(1.0)));
  // The bend's denominator is at least 1, and 0 and ±1 map to themselves. For c = 0.5 the bend is
  // 3.5 / 4 = 0.875, so a shape of 0.5 gives 0.6875.
  return _mm256_add_pd(c, _mm256_mul_pd(shape, _mm256_sub_pd(bend, c)));
}

}  // namespace

// `count` is at most one stretch. `phases` must be readable, and `shaped` writable at four values
// a frame, up to the next multiple of four: 5 frames read 8 phases and write 32 values.
void harmonic_tremolo_waves_avx(const HarmonicTremoloWave& wave, const double* phases,
                                std::size_t count, math::MathIsa isa, double* shaped) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  const std::size_t padded = (count + 3) & ~std::size_t{3};
  // Each copy's angles side by side, then their cosines in place.
  alignas(32) double values[4 * kS];
  // A zero inverse marks a divisor without an exact reciprocal, so both must be nonzero to replace
  // the divisions.
  if (wave.inverse_symmetry != 0 && wave.inverse_rest != 0) {
    tremolo_all_angles_avx<true>(wave, phases, padded, values);
  } else {
    tremolo_all_angles_avx<false>(wave, phases, padded, values);
  }
  // A full stretch leaves no gaps between the copies, so one call takes them all.
  if (count == kS) {
    math::cos_block(isa, std::span<const double>(values, 4 * kS),
                    std::span<double>(values, 4 * kS));
  } else {
    // A short stretch leaves unset gaps between copies, hence a call for each. Padding lanes keep
    // their angles, so the shaped values past `count` frames carry no meaning.
    for (std::size_t k = 0; k < 4; ++k) {
      const std::span<double> copy(values + k * kS, count);
      math::cos_block(isa, copy, copy);
    }
  }
  // Shaped, and turned to four copies a frame.
  const __m256d shape = _mm256_set1_pd(wave.shape);
  for (std::size_t i = 0; i < padded; i += 4) {
    const __m256d w0 = tremolo_shape_avx(_mm256_load_pd(values + i), shape);
    const __m256d w1 = tremolo_shape_avx(_mm256_load_pd(values + kS + i), shape);
    const __m256d w2 = tremolo_shape_avx(_mm256_load_pd(values + 2 * kS + i), shape);
    const __m256d w3 = tremolo_shape_avx(_mm256_load_pd(values + 3 * kS + i), shape);
    // The unpacks pair copies 0 with 1 and 2 with 3, frames 0 and 2 in the low form, 1 and 3 in
    // the high.
    const __m256d t0 = _mm256_unpacklo_pd(w0, w1);
    const __m256d t1 = _mm256_unpackhi_pd(w0, w1);
    const __m256d t2 = _mm256_unpacklo_pd(w2, w3);
    const __m256d t3 = _mm256_unpackhi_pd(w2, w3);
    // Selector 0x20 joins the low halves for frames 0 and 1, and 0x31 the high halves for frames 2
    // and 3, each as left low, left high, right low, right high.
    _mm256_storeu_pd(shaped + 4 * i, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(shaped + 4 * i + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(shaped + 4 * i + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(shaped + 4 * i + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
}

}  // namespace veltrane::fx
