// The binary32 sine's block in AVX2 lanes with the scalar form's short
// reduction (math.cpp): each lane takes the scalar form's operations in its
// order, both series evaluated and each lane's chosen by its quadrant's
// parity, the quadrant read from the rounding sum's low bits (the integer
// the scalar form converts). A lane the scalar form hands to the full
// function (outside the range, NaN, or a value near a binary32 rounding
// boundary) takes the full function's lanes, whose bits are the scalar
// full function's. Included only by files built with -mavx2.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_sin_short.hpp"
#include "core/math/math_trig.hpp"

namespace veltrane::math::lanes {
namespace {

template <class L>
[[gnu::always_inline]] inline __m256d sin_short_group(__m256d v) {
  using namespace sin_short;
  const __m256d a = L::abs(v);
  __m256d full = _mm256_or_pd(_mm256_cmp_pd(a, _mm256_set1_pd(kFirst), _CMP_NGE_UQ),
                              _mm256_cmp_pd(a, _mm256_set1_pd(kLast), _CMP_NLE_UQ));
  const __m256d t =
      _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kTwoOverPi)), _mm256_set1_pd(kRound));
  const __m256d k = _mm256_sub_pd(t, _mm256_set1_pd(kRound));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(k, _mm256_set1_pd(kHalfPi1))),
                                  _mm256_mul_pd(k, _mm256_set1_pd(kHalfPi2)));
  // t lies in [2^52, 2^53), one unit an ulp: its low bits are k's modulo 4.
  const __m256i bits = _mm256_castpd_si256(t);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i two = _mm256_set1_epi64x(2);
  const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(bits, one), one));
  const __m256d negate = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(bits, two), two));
  const auto set = [](double c) { return _mm256_set1_pd(c); };
  const auto add = [](__m256d x, __m256d y) { return _mm256_add_pd(x, y); };
  const auto mul = [](__m256d x, __m256d y) { return _mm256_mul_pd(x, y); };
  const __m256d z = mul(r, r);
  const __m256d z2 = mul(z, z);
  const __m256d z4 = mul(z2, z2);
  const __m256d cos_low = add(add(set(-0.5), mul(z, set(1.0 / 24.0))),
                              mul(z2, add(set(-1.0 / 720.0), mul(z, set(1.0 / 40320.0)))));
  const __m256d cos_high = add(add(set(-1.0 / 3628800.0), mul(z, set(1.0 / 479001600.0))),
                               mul(z2, set(-1.0 / 87178291200.0)));
  const __m256d cos_y = add(set(1.0), mul(z, add(cos_low, mul(z4, cos_high))));
  const __m256d sin_low = add(add(set(-1.0 / 6.0), mul(z, set(1.0 / 120.0))),
                              mul(z2, add(set(-1.0 / 5040.0), mul(z, set(1.0 / 362880.0)))));
  const __m256d sin_high = add(set(-1.0 / 39916800.0), mul(z, set(1.0 / 6227020800.0)));
  const __m256d sin_y = add(r, mul(mul(r, z), add(sin_low, mul(z4, sin_high))));
  __m256d y = _mm256_blendv_pd(sin_y, cos_y, odd);
  y = _mm256_blendv_pd(y, L::flip(y), negate);
  // Within the margin of a boundary: low in [boundary - margin, boundary + margin].
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(y),
                                       _mm256_set1_epi64x(static_cast<long long>(kLowMask)));
  const __m256i near = _mm256_and_si256(
      _mm256_cmpgt_epi64(low, _mm256_set1_epi64x(static_cast<long long>(kBoundary - kMargin - 1))),
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(kBoundary + kMargin + 1)), low));
  full = _mm256_or_pd(full, _mm256_castsi256_pd(near));
  if (_mm256_movemask_pd(full) != 0) y = _mm256_blendv_pd(y, sin<L>(v), full);
  return y;
}

// binary32 values four a step; a block longer than a step ends with its
// last whole step as block_f32 does. A block of at most one step, most
// often values its caller has just stored one by one, is built in a
// register from single loads (a wide load of several narrower stores still
// in flight waits for them to retire), padded with its first value (a
// padding of zeros would send the step to the full function).
template <class L>
void sin_short_block_f32(const float* in, float* out, std::size_t count) {
  if (count == 0) return;
  if (count <= 4) {
    const auto at = [&](std::size_t j) { return in[j < count ? j : 0]; };
    const __m256d v = _mm256_cvtps_pd(_mm_setr_ps(at(0), at(1), at(2), at(3)));
    alignas(16) float tail[4];
    L::store_narrow(tail, sin_short_group<L>(v));
    for (std::size_t j = 0; j < count; ++j) out[j] = tail[j];
    return;
  }
  const std::size_t last = count - 4;
  const __m256d last_group = L::load_wide(in + last);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    L::store_narrow(out + i, sin_short_group<L>(L::load_wide(in + i)));
  }
  if (i < count) L::store_narrow(out + last, sin_short_group<L>(last_group));
}

// `block_forms<L>()` with the binary32 sine's short form.
template <class L>
constexpr BlockForms block_forms_with_short_sin() {
  BlockForms forms = block_forms<L>();
  forms.f32[static_cast<std::size_t>(Function::Sin)] = sin_short_block_f32<L>;
  return forms;
}

}  // namespace
}  // namespace veltrane::math::lanes
