// The transient shaper's block passes in AVX registers: each lane takes the
// frame form's steps in its order (no fused multiply-add), so every lane
// gives the scalar bits.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/fx/units/dynamics/transient_shaper_lanes.hpp"

namespace veltrane::fx {
namespace {

// The frames a block's passes take at once (the packed powers' indices
// are 16 bits).
constexpr std::size_t kShaperAvxStretch = 256;

__m128 shaper_avx_pair(const std::array<float, 2>& pair) noexcept {
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair.data())));
}

void shaper_avx_store_pair(std::array<float, 2>& pair, __m128 v) noexcept {
  _mm_store_sd(reinterpret_cast<double*>(pair.data()), _mm_castps_pd(v));
}

// `yes` where a compare's mask lane is set, else `no`. Written as bitwise
// operations rather than a blend: compiled for AVX alone, a blend of a
// compare becomes a branch per lane.
__m256d shaper_avx_select(__m256d mask, __m256d yes, __m256d no) noexcept {
  return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no));
}

struct ShaperAvxFollowers {
  __m128 h, fast, slow;
};

// Both channels of each follower in the low two lanes of one register.
// Without kFlush the test for values the flush changes is left to the caller.
template <bool kLowCut, bool kFlush>
ShaperAvxFollowers shaper_avx_follow(ShaperAvxFollowers s, const float* x, std::size_t count,
                                     double low_cut, double fast_coefficient,
                                     double slow_coefficient, float* fast, float* slow,
                                     float* high) noexcept {
  const __m128d lc = _mm_set1_pd(low_cut);
  const __m128d fc = _mm_set1_pd(fast_coefficient);
  const __m128d sc = _mm_set1_pd(slow_coefficient);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const auto flush = [](__m128 v) {
    if constexpr (kFlush) {
      const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
      return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MIN)), v);
    } else {
      return v;
    }
  };
  __m128 h = s.h, f = s.fast, sl = s.slow;
  for (std::size_t i = 0; i < count; ++i) {
    const __m128 in = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + 2 * i)));
    __m128 d = in;
    if constexpr (kLowCut) {
      h = flush(_mm_cvtpd_ps(
          _mm_add_pd(_mm_cvtps_pd(h), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(in, h)), lc))));
      d = _mm_sub_ps(in, h);
      _mm_store_sd(reinterpret_cast<double*>(high + 2 * i), _mm_castps_pd(h));
    }
    const __m128 magnitude = _mm_andnot_ps(sign, d);
    f = flush(_mm_cvtpd_ps(
        _mm_add_pd(_mm_cvtps_pd(f), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(magnitude, f)), fc))));
    sl = flush(_mm_cvtpd_ps(
        _mm_add_pd(_mm_cvtps_pd(sl), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(magnitude, sl)), sc))));
    _mm_store_sd(reinterpret_cast<double*>(fast + 2 * i), _mm_castps_pd(f));
    _mm_store_sd(reinterpret_cast<double*>(slow + 2 * i), _mm_castps_pd(sl));
  }
  return {h, f, sl};
}

// What one pass over a stretch's followers tells: whether a state took a
// value the flush changes (so the stretch must run again with it), and whether
// every frame's two channels have the same bits. `count` floats of each,
// a multiple of 8.
struct ShaperAvxScan {
  bool needs_flush;
  bool mirrored;
};

ShaperAvxScan shaper_avx_scan(const float* fast, const float* slow, const float* high,
                              std::size_t count) noexcept {
  const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 smallest = _mm256_set1_ps(FLT_MIN);
  const __m256 zero = _mm256_setzero_ps();
  // Every value the flush would change: a subnormal, or -0 (the sign bit of
  // a lane is what counts).
  const auto flushed = [&](__m256 a) {
    return _mm256_or_ps(
        _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(a, magnitude_mask), smallest, _CMP_LT_OQ),
                      _mm256_cmp_ps(a, zero, _CMP_NEQ_UQ)),
        _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ), a));
  };
  const auto swapped = [](__m256 a) { return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)); };
  __m256 tiny = zero;
  __m256 differ = zero;
  for (std::size_t i = 0; i < count; i += 8) {
    const __m256 a = _mm256_loadu_ps(fast + i);
    const __m256 b = _mm256_loadu_ps(slow + i);
    tiny = _mm256_or_ps(tiny, _mm256_or_ps(flushed(a), flushed(b)));
    if (high != nullptr) tiny = _mm256_or_ps(tiny, flushed(_mm256_loadu_ps(high + i)));
    differ = _mm256_or_ps(differ,
                          _mm256_or_ps(_mm256_xor_ps(a, swapped(a)), _mm256_xor_ps(b, swapped(b))));
  }
  const __m256i bits = _mm256_castps_si256(differ);
  return {_mm256_movemask_ps(tiny) != 0, _mm256_testz_si256(bits, bits) != 0};
}

struct ShaperAvxExponents {
  __m256d link, two, offset, zero, one, sign, twenty, attack_gain, sustain_gain;
  ShaperAvxExponents(double l, double a, double s)
      : link(_mm256_set1_pd(l)),
        two(_mm256_set1_pd(2.0)),
        offset(_mm256_set1_pd(1e-4)),
        zero(_mm256_setzero_pd()),
        one(_mm256_set1_pd(1.0)),
        sign(_mm256_set1_pd(-0.0)),
        twenty(_mm256_set1_pd(20.0)),
        attack_gain(_mm256_set1_pd(a)),
        sustain_gain(_mm256_set1_pd(s)) {}
  // Four lanes: each follower and its linked value (binary32).
  __m256d operator()(__m128 fast, __m128 linked_fast, __m128 slow,
                     __m128 linked_slow) const noexcept {
    const __m256d fa = _mm256_add_pd(
        _mm256_cvtps_pd(fast), _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(linked_fast, fast)), link));
    const __m256d sl = _mm256_add_pd(
        _mm256_cvtps_pd(slow), _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(linked_slow, slow)), link));
    return from_levels(fa, sl);
  }
  // Where every frame's channels agree and the link is finite, a linked
  // level is its own (plus a zero whose sign no gain can show).
  __m256d mirrored(__m128 fast, __m128 slow) const noexcept {
    return from_levels(_mm256_cvtps_pd(fast), _mm256_cvtps_pd(slow));
  }
  __m256d from_levels(__m256d fa, __m256d sl) const noexcept {
    const __m256d r = _mm256_div_pd(_mm256_mul_pd(two, _mm256_sub_pd(fa, sl)),
                                    _mm256_add_pd(_mm256_add_pd(fa, sl), offset));
    const __m256d attack = _mm256_min_pd(one, _mm256_max_pd(zero, r));
    const __m256d sustain = _mm256_min_pd(one, _mm256_max_pd(zero, _mm256_xor_pd(r, sign)));
    return _mm256_div_pd(
        _mm256_add_pd(_mm256_mul_pd(attack, attack_gain), _mm256_mul_pd(sustain, sustain_gain)),
        twenty);
  }
};

// Interleaved exponents, two frames a step.
void shaper_avx_exponents_lanes(const float* fast, const float* slow, std::size_t count,
                                const ShaperAvxExponents& e, double* out) noexcept {
  std::size_t f = 0;
  for (; f + 2 <= count; f += 2) {
    const __m128 fp = _mm_loadu_ps(fast + 2 * f);
    const __m128 sp = _mm_loadu_ps(slow + 2 * f);
    const __m128 lf = _mm_max_ps(_mm_movehdup_ps(fp), _mm_moveldup_ps(fp));
    const __m128 ls = _mm_max_ps(_mm_movehdup_ps(sp), _mm_moveldup_ps(sp));
    _mm256_storeu_pd(out + 2 * f, e(fp, lf, sp, ls));
  }
  if (f < count) {
    const __m128 fp = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(fast + 2 * f)));
    const __m128 sp = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(slow + 2 * f)));
    const __m128 lf = _mm_max_ps(_mm_movehdup_ps(fp), _mm_moveldup_ps(fp));
    const __m128 ls = _mm_max_ps(_mm_movehdup_ps(sp), _mm_moveldup_ps(sp));
    _mm_storeu_pd(out + 2 * f, _mm256_castpd256_pd128(e(fp, lf, sp, ls)));
  }
}

// The left exponents only, four frames a step, where every frame's two
// channels' followers have the same bits.
template <bool kFiniteLink>
void shaper_avx_exponents_mirrored(const float* fast, const float* slow, std::size_t count,
                                   const ShaperAvxExponents& e, double* out) noexcept {
  const auto lefts = [](const float* p) {
    return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
  };
  const auto exponents = [&](__m128 fp, __m128 sp) {
    if constexpr (kFiniteLink) {
      return e.mirrored(fp, sp);
    } else {
      return e(fp, _mm_max_ps(fp, fp), sp, _mm_max_ps(sp, sp));
    }
  };
  std::size_t f = 0;
  for (; f + 4 <= count; f += 4) {
    _mm256_storeu_pd(out + f, exponents(lefts(fast + 2 * f), lefts(slow + 2 * f)));
  }
  for (; f < count; ++f) {
    _mm_store_sd(out + f, _mm256_castpd256_pd128(exponents(_mm_broadcast_ss(fast + 2 * f),
                                                           _mm_broadcast_ss(slow + 2 * f))));
  }
}

// 10 to each exponent in place: the ones with a known power take it at
// once, the others go to one pass of the engine's pow, packed without a
// branch per exponent. With kPairs the exponents are frames' left and right
// side by side, and a right one equal to its left takes the left's power,
// as the frame form shares one gain between linked channels.
template <bool kPairs>
void shaper_avx_powers(double* exponents, std::size_t n, const std::array<double, 4>& saturated,
                       math::MathIsa isa) noexcept {
  alignas(32) std::array<double, 2 * kShaperAvxStretch + 4> packed;
  std::array<std::uint16_t, 2 * kShaperAvxStretch + 4> index;
  std::array<std::uint16_t, kShaperAvxStretch + 4> shared;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d attack = _mm256_set1_pd(saturated[0]);
  const __m256d sustain = _mm256_set1_pd(saturated[1]);
  const __m256d attack_power = _mm256_set1_pd(saturated[2]);
  const __m256d sustain_power = _mm256_set1_pd(saturated[3]);
  const __m256d one = _mm256_set1_pd(1.0);
  std::size_t k = 0;
  std::size_t copies = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d e = _mm256_loadu_pd(exponents + i);
    const __m256d is_zero = _mm256_cmp_pd(e, zero, _CMP_EQ_OQ);
    const __m256d is_attack = _mm256_cmp_pd(e, attack, _CMP_EQ_OQ);
    const __m256d is_sustain = _mm256_cmp_pd(e, sustain, _CMP_EQ_OQ);
    // The first test that holds decides, as in the scalar order.
    __m256d known = shaper_avx_select(is_sustain, sustain_power, e);
    known = shaper_avx_select(is_attack, attack_power, known);
    known = shaper_avx_select(is_zero, one, known);
    _mm256_storeu_pd(exponents + i, known);
    int special = _mm256_movemask_pd(_mm256_or_pd(is_zero, _mm256_or_pd(is_attack, is_sustain)));
    if constexpr (kPairs) {
      const int same =
          _mm256_movemask_pd(_mm256_cmp_pd(e, _mm256_permute_pd(e, 0x5), _CMP_EQ_OQ)) & 0xa;
      special |= same;
      shared[copies] = static_cast<std::uint16_t>(i + 1);
      copies += (same >> 1) & 1;
      shared[copies] = static_cast<std::uint16_t>(i + 3);
      copies += (same >> 3) & 1;
    }
    const __m128d low = _mm256_castpd256_pd128(e);
    const __m128d high = _mm256_extractf128_pd(e, 1);
    _mm_store_sd(packed.data() + k, low);
    index[k] = static_cast<std::uint16_t>(i);
    k += (special & 1) ^ 1;
    _mm_storeh_pd(packed.data() + k, low);
    index[k] = static_cast<std::uint16_t>(i + 1);
    k += ((special >> 1) & 1) ^ 1;
    _mm_store_sd(packed.data() + k, high);
    index[k] = static_cast<std::uint16_t>(i + 2);
    k += ((special >> 2) & 1) ^ 1;
    _mm_storeh_pd(packed.data() + k, high);
    index[k] = static_cast<std::uint16_t>(i + 3);
    k += ((special >> 3) & 1) ^ 1;
  }
  double left = 0.0;
  for (; i < n; ++i) {
    const double e = exponents[i];
    if (kPairs && i % 2 == 1 && e == left) {
      shared[copies++] = static_cast<std::uint16_t>(i);
    } else if (e == 0.0) {
      exponents[i] = 1.0;
    } else if (e == saturated[0]) {
      exponents[i] = saturated[2];
    } else if (e == saturated[1]) {
      exponents[i] = saturated[3];
    } else {
      packed[k] = e;
      index[k] = static_cast<std::uint16_t>(i);
      ++k;
    }
    left = e;
  }
  if (k != 0) {
    const std::span<double> powers(packed.data(), k);
    math::pow_block(isa, 10.0, powers, powers);
    for (std::size_t j = 0; j < k; ++j) exponents[index[j]] = packed[j];
  }
  for (std::size_t j = 0; j < copies; ++j) exponents[shared[j]] = exponents[shared[j] - 1];
}

// Two frames a step; `gains` interleaved, or one per frame when mirrored.
template <bool kMirrored>
void shaper_avx_mix(float* x, std::size_t count, const double* gains, double output_gain,
                    double mix) noexcept {
  const __m256d output = _mm256_set1_pd(output_gain);
  const __m256d dry = _mm256_set1_pd(1.0 - mix);
  const __m256d wet = _mm256_set1_pd(mix);
  std::size_t f = 0;
  for (; f + 2 <= count; f += 2) {
    __m256d g;
    if constexpr (kMirrored) {
      const __m128d pair = _mm_loadu_pd(gains + f);
      g = _mm256_set_m128d(_mm_unpackhi_pd(pair, pair), _mm_unpacklo_pd(pair, pair));
    } else {
      g = _mm256_loadu_pd(gains + 2 * f);
    }
    const __m256d gain = _mm256_mul_pd(g, output);
    const __m256d in = _mm256_cvtps_pd(_mm_loadu_ps(x + 2 * f));
    const __m256d y =
        _mm256_add_pd(_mm256_mul_pd(in, dry), _mm256_mul_pd(_mm256_mul_pd(in, gain), wet));
    _mm_storeu_ps(x + 2 * f, _mm256_cvtpd_ps(y));
  }
  if (f < count) {
    const __m128d g = kMirrored ? _mm_set1_pd(gains[f]) : _mm_loadu_pd(gains + 2 * f);
    const __m128d gain = _mm_mul_pd(g, _mm256_castpd256_pd128(output));
    const __m128d in =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + 2 * f))));
    const __m128d y = _mm_add_pd(_mm_mul_pd(in, _mm256_castpd256_pd128(dry)),
                                 _mm_mul_pd(_mm_mul_pd(in, gain), _mm256_castpd256_pd128(wet)));
    _mm_store_sd(reinterpret_cast<double*>(x + 2 * f), _mm_castps_pd(_mm_cvtpd_ps(y)));
  }
}

}  // namespace

void transient_shaper_block_avx(TransientShaper& unit, float* interleaved, std::size_t frames,
                                const TransientShaperBlock& block) noexcept {
  const ShaperAvxExponents exponents(block.link, block.attack_gain, block.sustain_gain);
  const bool low_cut = unit.low_cut_coefficient != 0.0;
  const bool finite_link = std::isfinite(block.link);
  for (std::size_t at = 0; at < frames; at += kShaperAvxStretch) {
    const std::size_t count = std::min(kShaperAvxStretch, frames - at);
    float* x = interleaved + 2 * at;
    alignas(32) std::array<float, 2 * kShaperAvxStretch> fast;
    alignas(32) std::array<float, 2 * kShaperAvxStretch> slow;
    alignas(32) std::array<float, 2 * kShaperAvxStretch> high;
    const ShaperAvxFollowers start = {shaper_avx_pair(unit.high_pass), shaper_avx_pair(unit.fast),
                                      shaper_avx_pair(unit.slow)};
    const auto follow = [&]<bool kFlush>() {
      if (low_cut) {
        return shaper_avx_follow<true, kFlush>(start, x, count, unit.low_cut_coefficient,
                                               unit.fast_coefficient, unit.slow_coefficient,
                                               fast.data(), slow.data(), high.data());
      }
      return shaper_avx_follow<false, kFlush>(start, x, count, 0.0, unit.fast_coefficient,
                                              unit.slow_coefficient, fast.data(), slow.data(),
                                              high.data());
    };
    // The followers run without their flush first: a state that falls
    // subnormal is rare (a long silence), and then the stretch runs again
    // with it from the same start.
    ShaperAvxFollowers end = follow.template operator()<false>();
    // Zeros up to a whole register after the stretch: the flush keeps them
    // and they are like each other.
    const std::size_t padded = (2 * count + 7) / 8 * 8;
    for (std::size_t i = 2 * count; i < padded; i += 2) {
      _mm_store_sd(reinterpret_cast<double*>(fast.data() + i), _mm_setzero_pd());
      _mm_store_sd(reinterpret_cast<double*>(slow.data() + i), _mm_setzero_pd());
      _mm_store_sd(reinterpret_cast<double*>(high.data() + i), _mm_setzero_pd());
    }
    ShaperAvxScan scan =
        shaper_avx_scan(fast.data(), slow.data(), low_cut ? high.data() : nullptr, padded);
    if (scan.needs_flush) {
      end = follow.template operator()<true>();
      scan = shaper_avx_scan(fast.data(), slow.data(), nullptr, padded);
    }
    shaper_avx_store_pair(unit.high_pass, end.h);
    shaper_avx_store_pair(unit.fast, end.fast);
    shaper_avx_store_pair(unit.slow, end.slow);
    if (block.mix == 0.0) continue;
    alignas(32) std::array<double, 2 * kShaperAvxStretch> gains;
    if (scan.mirrored) {
      if (finite_link) {
        shaper_avx_exponents_mirrored<true>(fast.data(), slow.data(), count, exponents,
                                            gains.data());
      } else {
        shaper_avx_exponents_mirrored<false>(fast.data(), slow.data(), count, exponents,
                                             gains.data());
      }
      shaper_avx_powers<false>(gains.data(), count, block.saturated, block.isa);
      shaper_avx_mix<true>(x, count, gains.data(), unit.output_gain, block.mix);
    } else {
      shaper_avx_exponents_lanes(fast.data(), slow.data(), count, exponents, gains.data());
      shaper_avx_powers<true>(gains.data(), 2 * count, block.saturated, block.isa);
      shaper_avx_mix<false>(x, count, gains.data(), unit.output_gain, block.mix);
    }
  }
}

}  // namespace veltrane::fx
