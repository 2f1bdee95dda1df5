// The acoustic room's tank loop in AVX registers. It runs first without the
// subnormal flushes of its one-pole recurrences (the lines' bass and treble
// states, the wet high cut, the input low cuts, the ducker's envelope) and
// of the lines' feeds, keeping only the smallest magnitude it meets: a flush
// changes nothing unless a value is below FLT_MIN, so where none is, the
// stretch has the exact loop's bits with fewer operations and shorter
// chains. Where one is, the stretch runs again through the exact loop.
#include <immintrin.h>

#include <cfloat>
#include <cstring>

#include "core/fx/units/reverb/room_hadamard_avx.hpp"
#include "core/fx/units/reverb/room_tank_lanes.hpp"

namespace veltrane::fx {

namespace {

constexpr float kRoomAcousticNorm = 0.35355338f;
constexpr float kRoomAcousticShare = 0.67f;

// The stretch without the recurrences' flushes, its feeds written as rows
// (line k at `rows[k]`); false (with nothing but the scratch outputs and
// the rows written) where a recurrence met a subnormal.
template <bool kLowCut, bool kDuck>
bool room_acoustic_unflushed(RoomTankLanes& s, float* const* rows) noexcept {
  const std::size_t count = s.count;
  // The frames past the last whole eight: each one's two distinct diffused
  // inputs, for the lines of sign +1 and of sign -1, as the exact loop forms
  // them lane by lane.
  const std::size_t whole = count & ~std::size_t{7};
  float inputs[2 * 64 + 16];
  {
    // Eight frames a step, the last step over copies padded with zeros;
    // each pair lane is (d0 + sign * d1) * norm * share as the exact loop
    // forms it.
    const __m256 norm = _mm256_set1_ps(kRoomAcousticNorm);
    const __m256 share = _mm256_set1_ps(kRoomAcousticShare);
    const __m256 pair_signs = _mm256_setr_ps(1, -1, 1, -1, 1, -1, 1, -1);
    for (std::size_t i = whole; i < count; i += 8) {
      __m256 x;
      __m256 y;
      if (i + 8 <= count) {
        x = _mm256_loadu_ps(s.d0 + i);
        y = _mm256_loadu_ps(s.d1 + i);
      } else {
        float d0[8] = {};
        float d1[8] = {};
        for (std::size_t j = i; j < count; ++j) {
          d0[j - i] = s.d0[j];
          d1[j - i] = s.d1[j];
        }
        x = _mm256_loadu_ps(d0);
        y = _mm256_loadu_ps(d1);
      }
      const auto form = [&](__m256 xx, __m256 yy) {
        return _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(xx, _mm256_mul_ps(pair_signs, yy)), norm),
                             share);
      };
      // Frames 0, 1, 4, 5 and 2, 3, 6, 7 of the step, each twice.
      const __m256 lo = form(_mm256_unpacklo_ps(x, x), _mm256_unpacklo_ps(y, y));
      const __m256 hi = form(_mm256_unpackhi_ps(x, x), _mm256_unpackhi_ps(y, y));
      _mm256_storeu_ps(inputs + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
      _mm256_storeu_ps(inputs + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
  }
  __m256 sb = _mm256_loadu_ps(s.sb);
  __m256 st = _mm256_loadu_ps(s.st);
  const __m256 gain_high = _mm256_loadu_ps(s.gain_high);
  const __m256 gain_mid = _mm256_loadu_ps(s.gain_mid);
  const __m256 gain_low = _mm256_loadu_ps(s.gain_low);
  const __m256 bass = _mm256_set1_ps(s.bass);
  const __m256 treble = _mm256_set1_ps(s.treble);
  const __m256 norm = _mm256_set1_ps(kRoomAcousticNorm);
  // The sign pattern 1, -1, 1, -1, -1, 1, -1, 1 as picks from a (+1, -1) pair.
  const __m256i signs = _mm256_setr_epi32(0, 1, 0, 1, 1, 0, 1, 0);
  __m128 high_cut = _mm_setr_ps(s.high_cut[0], s.high_cut[1], 0.0f, 0.0f);
  const __m128 high_cut_coefficient = _mm_set1_ps(s.high_cut_coefficient);
  __m128 low_cut = _mm_setr_ps(s.low_cut[0], s.low_cut[1], 0.0f, 0.0f);
  const __m128 low_cut_coefficient = _mm_set1_ps(s.low_cut_coefficient);
  // The envelope in a register's first lane, its step chosen without a
  // branch (the comparison flips with the signal).
  __m128 envelope = _mm_set_ss(s.envelope);
  const __m128 attack = _mm_set_ss(s.attack);
  const __m128 release = _mm_set_ss(s.release);
  // The smallest magnitudes met, below FLT_MIN where a flush might have
  // acted (exact zeros too, which only send the stretch to the exact loop).
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m128 sign4 = _mm_set1_ps(-0.0f);
  __m256 least = _mm256_set1_ps(FLT_MAX);
  __m128 least_pairs = _mm_set1_ps(FLT_MAX);
  __m128 least_envelope = _mm_set_ss(FLT_MAX);
  float wet[2 * 64];
  for (std::size_t i = 0; i < count; ++i) {
    {
      const __m128 in = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.wet + 2 * i)));
      high_cut = _mm_add_ps(high_cut, _mm_mul_ps(high_cut_coefficient, _mm_sub_ps(in, high_cut)));
      least_pairs = _mm_min_ps(_mm_andnot_ps(sign4, high_cut), least_pairs);
      _mm_store_sd(reinterpret_cast<double*>(wet + 2 * i), _mm_castps_pd(high_cut));
    }
    if constexpr (kLowCut) {
      const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.dry + 2 * i)));
      low_cut = _mm_add_ps(low_cut, _mm_mul_ps(low_cut_coefficient, _mm_sub_ps(v, low_cut)));
      least_pairs = _mm_min_ps(_mm_andnot_ps(sign4, low_cut), least_pairs);
      _mm_store_sd(reinterpret_cast<double*>(s.cut_out + 2 * i),
                   _mm_castps_pd(_mm_sub_ps(v, low_cut)));
    }
    if constexpr (kDuck) {
      const __m128 soft = _mm_load_ss(s.soft + i);
      const __m128 c = _mm_blendv_ps(release, attack, _mm_cmpgt_ss(soft, envelope));
      envelope = _mm_add_ss(envelope, _mm_mul_ss(c, _mm_sub_ss(soft, envelope)));
      least_envelope = _mm_min_ss(_mm_andnot_ps(sign4, envelope), least_envelope);
      _mm_store_ss(s.envelope_out + i, envelope);
    }
    const __m256 r = _mm256_loadu_ps(s.reads + 8 * i);
    const __m256 vb = _mm256_mul_ps(_mm256_sub_ps(r, sb), bass);
    const __m256 lb = _mm256_add_ps(sb, vb);
    sb = _mm256_add_ps(lb, vb);
    const __m256 vt = _mm256_mul_ps(_mm256_sub_ps(r, st), treble);
    const __m256 lt = _mm256_add_ps(st, vt);
    st = _mm256_add_ps(lt, vt);
    least = _mm256_min_ps(_mm256_andnot_ps(sign, sb), least);
    least = _mm256_min_ps(_mm256_andnot_ps(sign, st), least);
    _mm256_storeu_ps(s.fed + 8 * i, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(gain_high, r),
                                                                _mm256_mul_ps(gain_mid, lt)),
                                                  _mm256_mul_ps(gain_low, lb)));
  }
  // The lines' feeds in a pass of their own, off the recurrences' chains:
  // the mixing of each frame's filtered reads plus its diffused input,
  // eight frames a step in rows, where each stride of the transform is a
  // sum and a sum with the negated row, lane by lane as room_hadamard8
  // forms them.
  {
    const __m256 share = _mm256_set1_ps(kRoomAcousticShare);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minus_one = _mm256_set1_ps(-1.0f);
    constexpr bool kPlus[8] = {true, false, true, false, false, true, false, true};
    for (std::size_t i = 0; i < whole; i += 8) {
      __m256 r[8];
      for (std::size_t f = 0; f < 8; ++f) r[f] = _mm256_loadu_ps(s.fed + 8 * (i + f));
      room_transpose8(r);
      __m256 w[8];
      for (std::size_t k = 0; k < 8; k += 2) {
        w[k] = _mm256_add_ps(r[k], r[k + 1]);
        w[k + 1] = _mm256_add_ps(r[k], _mm256_xor_ps(r[k + 1], sign));
      }
      constexpr std::size_t kFirsts[4] = {0, 1, 4, 5};
      for (const std::size_t k : kFirsts) {
        r[k] = _mm256_add_ps(w[k], w[k + 2]);
        r[k + 2] = _mm256_add_ps(w[k], _mm256_xor_ps(w[k + 2], sign));
      }
      const __m256 d0 = _mm256_loadu_ps(s.d0 + i);
      const __m256 d1 = _mm256_loadu_ps(s.d1 + i);
      const __m256 plus =
          _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(d0, _mm256_mul_ps(one, d1)), norm), share);
      const __m256 minus = _mm256_mul_ps(
          _mm256_mul_ps(_mm256_add_ps(d0, _mm256_mul_ps(minus_one, d1)), norm), share);
      for (std::size_t k = 0; k < 4; ++k) {
        const __m256 mixed[2] = {_mm256_add_ps(r[k], r[k + 4]),
                                 _mm256_add_ps(r[k], _mm256_xor_ps(r[k + 4], sign))};
        for (std::size_t h = 0; h < 2; ++h) {
          const std::size_t line = k + 4 * h;
          const __m256 fed =
              _mm256_add_ps(_mm256_mul_ps(mixed[h], norm), kPlus[line] ? plus : minus);
          least = _mm256_min_ps(_mm256_andnot_ps(sign, fed), least);
          _mm256_storeu_ps(rows[line] + i, fed);
        }
      }
    }
  }
  for (std::size_t i = whole; i < count; ++i) {
    const __m256 mixed = room_hadamard8(_mm256_loadu_ps(s.fed + 8 * i));
    const __m256 pair =
        _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(inputs + 2 * i)));
    const __m256 input = _mm256_permutevar_ps(pair, signs);
    const __m256 fed = _mm256_add_ps(_mm256_mul_ps(mixed, norm), input);
    least = _mm256_min_ps(_mm256_andnot_ps(sign, fed), least);
    float lanes[8];
    _mm256_storeu_ps(lanes, fed);
    for (std::size_t k = 0; k < 8; ++k) rows[k][i] = lanes[k];
  }
  // A NaN never lowers the minimum (the new value is the first operand);
  // the flush leaves it as it is. Lanes 2 and 3 of the pairs are unused.
  if (_mm256_movemask_ps(_mm256_cmp_ps(least, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ)) != 0 ||
      (_mm_movemask_ps(_mm_cmplt_ps(least_pairs, _mm_set1_ps(FLT_MIN))) & 3) != 0 ||
      _mm_comilt_ss(least_envelope, _mm_set_ss(FLT_MIN))) {
    return false;
  }
  std::memcpy(s.wet, wet, 2 * count * sizeof(float));
  _mm256_storeu_ps(s.sb, sb);
  _mm256_storeu_ps(s.st, st);
  s.high_cut[0] = _mm_cvtss_f32(high_cut);
  s.high_cut[1] = _mm_cvtss_f32(_mm_shuffle_ps(high_cut, high_cut, _MM_SHUFFLE(1, 1, 1, 1)));
  s.low_cut[0] = _mm_cvtss_f32(low_cut);
  s.low_cut[1] = _mm_cvtss_f32(_mm_shuffle_ps(low_cut, low_cut, _MM_SHUFFLE(1, 1, 1, 1)));
  s.envelope = _mm_cvtss_f32(envelope);
  return true;
}

}  // namespace

bool room_acoustic_tank_avx(RoomTankLanes& lanes, float* const* rows) noexcept {
  bool done = false;
  if (lanes.count <= 64) {
    if (lanes.low_cut_on) {
      done = lanes.duck ? room_acoustic_unflushed<true, true>(lanes, rows)
                        : room_acoustic_unflushed<true, false>(lanes, rows);
    } else {
      done = lanes.duck ? room_acoustic_unflushed<false, true>(lanes, rows)
                        : room_acoustic_unflushed<false, false>(lanes, rows);
    }
  }
  if (!done) room_tank_avx(lanes);
  return done;
}

namespace {

// `room_width` on the lanes of a left and a right register.
inline void room_acoustic_width8(__m256& left, __m256& right, __m256 width) noexcept {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 mid = _mm256_mul_ps(_mm256_add_ps(left, right), half);
  const __m256 side = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(left, right), half), width);
  left = _mm256_add_ps(mid, side);
  right = _mm256_sub_ps(mid, side);
}

inline void room_acoustic_width1(float& left, float& right, float width) noexcept {
  const float mid = (left + right) * 0.5f;
  const float side = (left - right) * 0.5f * width;
  left = mid + side;
  right = mid - side;
}

// Eight interleaved pairs at `pairs` into their left and right lanes.
inline void room_acoustic_split8(const float* pairs, __m256& left, __m256& right) noexcept {
  const __m256 a = _mm256_loadu_ps(pairs);
  const __m256 b = _mm256_loadu_ps(pairs + 8);
  const __m256 low = _mm256_permute2f128_ps(a, b, 0x20);
  const __m256 high = _mm256_permute2f128_ps(a, b, 0x31);
  left = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
  right = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

}  // namespace

void room_acoustic_wet_avx(const float* x, const float* early_left, const float* early_right,
                           const float* cross_left, const float* cross_right,
                           const float* const* rows, float reflection_width, float tail_width,
                           float late_mix, std::size_t count, float* wet, float* soft) noexcept {
  constexpr float kSigns[8] = {1, -1, 1, -1, -1, 1, -1, 1};
  const __m256 norm = _mm256_set1_ps(kRoomAcousticNorm);
  const __m256 reflection = _mm256_set1_ps(reflection_width);
  const __m256 tail = _mm256_set1_ps(tail_width);
  const __m256 late_share = _mm256_set1_ps(late_mix);
  const __m256 early_share = _mm256_set1_ps(1.0f - late_mix);
  const __m256 direct = _mm256_set1_ps(0.89f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 knee = _mm256_set1_ps(0.125f);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 el = _mm256_add_ps(_mm256_mul_ps(direct, _mm256_loadu_ps(early_left + i)),
                              _mm256_loadu_ps(cross_left + i));
    __m256 er = _mm256_add_ps(_mm256_mul_ps(direct, _mm256_loadu_ps(early_right + i)),
                              _mm256_loadu_ps(cross_right + i));
    if (reflection_width != 1.0f) room_acoustic_width8(el, er, reflection);
    // The late pair: the sum and the signed difference of the reads in
    // line order, normalised.
    __m256 ll = _mm256_setzero_ps();
    __m256 lr = _mm256_setzero_ps();
    for (std::size_t k = 0; k < 8; ++k) {
      const __m256 r = _mm256_loadu_ps(rows[k] + i);
      ll = _mm256_add_ps(ll, r);
      lr = _mm256_add_ps(lr, _mm256_mul_ps(_mm256_set1_ps(kSigns[k]), r));
    }
    ll = _mm256_mul_ps(ll, norm);
    lr = _mm256_mul_ps(lr, norm);
    if (tail_width != 1.0f) room_acoustic_width8(ll, lr, tail);
    const __m256 wl = _mm256_add_ps(_mm256_mul_ps(ll, late_share), _mm256_mul_ps(el, early_share));
    const __m256 wr = _mm256_add_ps(_mm256_mul_ps(lr, late_share), _mm256_mul_ps(er, early_share));
    const __m256 lo = _mm256_unpacklo_ps(wl, wr);
    const __m256 hi = _mm256_unpackhi_ps(wl, wr);
    _mm256_storeu_ps(wet + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(wet + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    // The louder channel's magnitude, the right one where the left is NaN.
    __m256 l;
    __m256 r;
    room_acoustic_split8(x + 2 * i, l, r);
    l = _mm256_andnot_ps(sign, l);
    r = _mm256_andnot_ps(sign, r);
    const __m256 m = _mm256_blendv_ps(_mm256_max_ps(r, l), r, _mm256_cmp_ps(l, l, _CMP_UNORD_Q));
    _mm256_storeu_ps(soft + i, _mm256_div_ps(m, _mm256_add_ps(knee, m)));
  }
  for (; i < count; ++i) {
    float el = 0.89f * early_left[i] + cross_left[i];
    float er = 0.89f * early_right[i] + cross_right[i];
    if (reflection_width != 1.0f) room_acoustic_width1(el, er, reflection_width);
    float ll = 0.0f;
    float lr = 0.0f;
    for (std::size_t k = 0; k < 8; ++k) {
      ll += rows[k][i];
      lr += kSigns[k] * rows[k][i];
    }
    ll *= kRoomAcousticNorm;
    lr *= kRoomAcousticNorm;
    if (tail_width != 1.0f) room_acoustic_width1(ll, lr, tail_width);
    wet[2 * i] = ll * late_mix + el * (1.0f - late_mix);
    wet[2 * i + 1] = lr * late_mix + er * (1.0f - late_mix);
    const float l = __builtin_fabsf(x[2 * i]);
    const float r = __builtin_fabsf(x[2 * i + 1]);
    const float m = l != l ? r : r != r ? l : (l < r ? r : l);
    soft[i] = m / (0.125f + m);
  }
}

void room_acoustic_mix_avx(float* x, const float* high_cut, const float* envelope, float amount,
                           float mix, std::size_t count) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(amount);
  const __m256 dry = _mm256_set1_ps(1.0f - mix);
  const __m256 wet = _mm256_set1_ps(mix);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 gain =
        _mm256_div_ps(one, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(envelope + i), scale), one));
    // Each frame's gain in both lanes of its pair.
    const __m256 lo = _mm256_unpacklo_ps(gain, gain);
    const __m256 hi = _mm256_unpackhi_ps(gain, gain);
    const __m256 pairs[2] = {_mm256_permute2f128_ps(lo, hi, 0x20),
                             _mm256_permute2f128_ps(lo, hi, 0x31)};
    for (std::size_t h = 0; h < 2; ++h) {
      float* at = x + 2 * i + 8 * h;
      const __m256 ducked = _mm256_mul_ps(_mm256_loadu_ps(high_cut + 2 * i + 8 * h), pairs[h]);
      _mm256_storeu_ps(
          at, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(at), dry), _mm256_mul_ps(ducked, wet)));
    }
  }
  for (; i < count; ++i) {
    const float gain = 1.0f / (envelope[i] * amount + 1.0f);
    x[2 * i] = x[2 * i] * (1.0f - mix) + high_cut[2 * i] * gain * mix;
    x[2 * i + 1] = x[2 * i + 1] * (1.0f - mix) + high_cut[2 * i + 1] * gain * mix;
  }
}

}  // namespace veltrane::fx
