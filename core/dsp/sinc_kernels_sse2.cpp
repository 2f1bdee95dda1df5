// Baseline (SSE2) sinc kernels: two binary64 lanes.
#include <emmintrin.h>

#include "core/dsp/sinc_kernels.hpp"

namespace veltrane::dsp::sinc_kernels {
namespace {

constexpr long kRowStride = 64;
constexpr long kLevelStride = 513 * 64;

struct Rows {
  const float* a;  // (L, P); B follows it, C and D one level further
  __m128d one_minus_t, t, one_minus_u, u;
  bool blend_levels;
};

Rows rows_of(const float* table, const SincAddress& address) {
  Rows rows;
  rows.a = table + (static_cast<long>(address.level) * 513 + address.phase) * kRowStride;
  rows.one_minus_t = _mm_set1_pd(1.0 - address.t);
  rows.t = _mm_set1_pd(address.t);
  rows.one_minus_u = _mm_set1_pd(1.0 - address.u);
  rows.u = _mm_set1_pd(address.u);
  // Without a level blend the coefficient is the same: the zero-weighted
  // level only adds a signed zero, which the reductions cannot observe.
  rows.blend_levels = address.u != 0.0;
  return rows;
}

inline __m128d load2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Coefficients of taps k and k + 1.
inline __m128d coefficients2(const Rows& rows, int k) {
  const float* a = rows.a + k;
  __m128d phase_blend =
      _mm_add_pd(_mm_mul_pd(load2(a), rows.one_minus_t), _mm_mul_pd(load2(a + kRowStride), rows.t));
  if (!rows.blend_levels) return phase_blend;
  const float* c = a + kLevelStride;
  __m128d upper =
      _mm_add_pd(_mm_mul_pd(load2(c), rows.one_minus_t), _mm_mul_pd(load2(c + kRowStride), rows.t));
  return _mm_add_pd(_mm_mul_pd(phase_blend, rows.one_minus_u), _mm_mul_pd(upper, rows.u));
}

inline void store_pair(__m128d left_right, SincPair* out) {
  alignas(16) float values[4];
  _mm_store_ps(values, _mm_cvtpd_ps(left_right));
  out->left = values[0];
  out->right = values[1];
}

void ordered_one(const float* table, const PreparedSincRead& read, SincPair* out) {
  const Rows rows = rows_of(table, read.address);
  __m128d acc = _mm_setzero_pd();  // lanes: left, right
  for (int k = 0; k < 64; k += 2) {
    const __m128d c = coefficients2(rows, k);
    const __m128d pl = _mm_mul_pd(load2(read.left + k), c);
    const __m128d pr = _mm_mul_pd(load2(read.right + k), c);
    acc = _mm_add_pd(acc, _mm_unpacklo_pd(pl, pr));
    acc = _mm_add_pd(acc, _mm_unpackhi_pd(pl, pr));
  }
  store_pair(acc, out);
}

// Lane tree over eight products of one lane pair: ((0+1)+(2+3))+((4+5)+(6+7)).
inline __m128d tree8(const __m128d* p) {
  return _mm_add_pd(_mm_add_pd(_mm_add_pd(p[0], p[1]), _mm_add_pd(p[2], p[3])),
                    _mm_add_pd(_mm_add_pd(p[4], p[5]), _mm_add_pd(p[6], p[7])));
}

void balanced_one(const float* table, const PreparedSincRead& read, SincPair* out) {
  const Rows rows = rows_of(table, read.address);
  // sums[q] holds lanes 2q and 2q + 1 as (left, right) pairs after the tree.
  __m128d pair_sums[4];
  for (int q = 0; q < 4; ++q) {
    __m128d pl[8], pr[8];
    for (int b = 0; b < 8; ++b) {
      const int k = 8 * b + 2 * q;
      const __m128d c = coefficients2(rows, k);
      pl[b] = _mm_mul_pd(load2(read.left + k), c);
      pr[b] = _mm_mul_pd(load2(read.right + k), c);
    }
    const __m128d sl = tree8(pl);
    const __m128d sr = tree8(pr);
    // (s_2q + s_2q+1) for left and right.
    pair_sums[q] = _mm_add_pd(_mm_unpacklo_pd(sl, sr), _mm_unpackhi_pd(sl, sr));
  }
  const __m128d total =
      _mm_add_pd(_mm_add_pd(pair_sums[0], pair_sums[1]), _mm_add_pd(pair_sums[2], pair_sums[3]));
  store_pair(_mm_add_pd(total, _mm_setzero_pd()), out);
}

}  // namespace

void ordered_one_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  ordered_one(table, reads[0], out);
}
void ordered_four_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 4; ++i) ordered_one(table, reads[i], out + i);
}
void ordered_eight_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 8; ++i) ordered_one(table, reads[i], out + i);
}
void balanced_one_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  balanced_one(table, reads[0], out);
}
void balanced_four_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 4; ++i) balanced_one(table, reads[i], out + i);
}
void balanced_eight_sse2(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 8; ++i) balanced_one(table, reads[i], out + i);
}

}  // namespace veltrane::dsp::sinc_kernels
