// AVX sinc kernels: four binary64 lanes. Compiled with -mavx; chosen only
// when the processor and operating system support AVX.
#include <immintrin.h>

#include "core/dsp/sinc_kernels.hpp"

namespace veltrane::dsp::sinc_kernels {
namespace {

// Floats from one phase's row to the next; a row holds 64 taps.
constexpr long kRowStride = 64;
// Floats from a row to the same phase one level up: 513 rows of 64, or 32832.
constexpr long kLevelStride = 513 * 64;

// The blend weights are copied into every lane once per read, then reused for all 64 taps.
struct Rows {
  const float* a;  // (L, P); B follows it, C and D one level further
  __m256d one_minus_t, t, one_minus_u, u;
  bool blend_levels;
};

// Level 2, phase 5 starts at (2 * 513 + 5) * 64 = 65984. Row P + 1 is read even when t is 0, so
// phase must not exceed 511; level must not exceed 31 unless u is 0.
inline Rows rows_of(const float* table, const SincAddress& address) {
  Rows rows;
  rows.a = table + (static_cast<long>(address.level) * 513 + address.phase) * kRowStride;
  rows.one_minus_t = _mm256_set1_pd(1.0 - address.t);
  rows.t = _mm256_set1_pd(address.t);
  rows.one_minus_u = _mm256_set1_pd(1.0 - address.u);
  rows.u = _mm256_set1_pd(address.u);
  // A zero-weighted level only adds a signed zero, which no reduction sees.
  rows.blend_levels = address.u != 0.0;
  return rows;
}

// A window can start at any sample, so the load is unaligned. Widening to binary64 is exact.
inline __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// Coefficients of taps k .. k + 3.
inline __m256d coefficients4(const Rows& rows, int k) {
  const float* a = rows.a + k;
  // Multiply and add stay separate: a fused form would round once instead of twice and no longer
  // match the SSE2 bits.
  __m256d phase_blend = _mm256_add_pd(_mm256_mul_pd(load4(a), rows.one_minus_t),
                                      _mm256_mul_pd(load4(a + kRowStride), rows.t));
  // Returning here also avoids touching the level above, which does not exist for the last level.
  if (!rows.blend_levels) return phase_blend;
  const float* c = a + kLevelStride;
  __m256d upper = _mm256_add_pd(_mm256_mul_pd(load4(c), rows.one_minus_t),
                                _mm256_mul_pd(load4(c + kRowStride), rows.t));
  return _mm256_add_pd(_mm256_mul_pd(phase_blend, rows.one_minus_u), _mm256_mul_pd(upper, rows.u));
}

// The only rounding to binary32, done after all sums are finished in binary64.
inline void store_pair(__m128d left_right, SincPair* out) {
  alignas(16) float values[4];
  _mm_store_ps(values, _mm_cvtpd_ps(left_right));
  out->left = values[0];
  out->right = values[1];
}

// Products are formed four at a time but added one tap at a time, since floating-point addition
// gives different bits in another order.
void ordered_one(const float* table, const PreparedSincRead& read, SincPair* out) {
  const Rows rows = rows_of(table, read.address);
  // Starting from +0 means that products of -0 still sum to +0, so a skipped zero-weighted level
  // cannot show in the result.
  __m128d acc = _mm_setzero_pd();  // lanes: left, right
  for (int k = 0; k < 64; k += 4) {
    const __m256d c = coefficients4(rows, k);
    const __m256d pl = _mm256_mul_pd(load4(read.left + k), c);
    const __m256d pr = _mm256_mul_pd(load4(read.right + k), c);
    // Unpacking works inside each 128-bit half: even becomes (l0, r0, l2, r2) and odd (l1, r1, l3,
    // r3).
    const __m256d even = _mm256_unpacklo_pd(pl, pr);  // taps k, k + 2
    const __m256d odd = _mm256_unpackhi_pd(pl, pr);   // taps k + 1, k + 3
    // Low even, low odd, high even, high odd is tap order k, k + 1, k + 2, k + 3; swapping any two
    // changes the rounding.
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(even));
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(odd));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(even, 1));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(odd, 1));
  }
  store_pair(acc, out);
}

// Turns four reads' runs of four taps into four taps' runs of four reads.
inline void transpose4(const __m256d* in, __m256d* out) {
  const __m256d t0 = _mm256_unpacklo_pd(in[0], in[1]);
  const __m256d t1 = _mm256_unpackhi_pd(in[0], in[1]);
  const __m256d t2 = _mm256_unpacklo_pd(in[2], in[3]);
  const __m256d t3 = _mm256_unpackhi_pd(in[2], in[3]);
  // 0x20 joins the low halves, giving taps 0 and 1 for reads 0 to 3; 0x31 joins the high halves,
  // giving taps 2 and 3.
  out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Four reads, each summing in its own lane in tap order.
void ordered_four(const float* table, const PreparedSincRead* reads, SincPair* out) {
  // Reads may differ in level, phase and weights, so each has its own rows.
  Rows rows[4];
  for (int r = 0; r < 4; ++r) rows[r] = rows_of(table, reads[r].address);
  __m256d acc_left = _mm256_setzero_pd();
  __m256d acc_right = _mm256_setzero_pd();
  for (int k = 0; k < 64; k += 4) {
    __m256d pl[4], pr[4], tl[4], tr[4];
    for (int r = 0; r < 4; ++r) {
      const __m256d c = coefficients4(rows[r], k);
      pl[r] = _mm256_mul_pd(load4(reads[r].left + k), c);
      pr[r] = _mm256_mul_pd(load4(reads[r].right + k), c);
    }
    transpose4(pl, tl);
    transpose4(pr, tr);
    // Each lane goes through the same additions as ordered_one, so the four results match single
    // reads bit for bit.
    for (int j = 0; j < 4; ++j) {
      acc_left = _mm256_add_pd(acc_left, tl[j]);
      acc_right = _mm256_add_pd(acc_right, tr[j]);
    }
  }
  alignas(16) float left[4], right[4];
  _mm_store_ps(left, _mm256_cvtpd_ps(acc_left));
  _mm_store_ps(right, _mm256_cvtpd_ps(acc_right));
  for (int r = 0; r < 4; ++r) out[r] = SincPair{left[r], right[r]};
}

// Lane tree over eight blocks: ((0+1)+(2+3))+((4+5)+(6+7)).
inline __m256d tree8(const __m256d* p) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p[0], p[1]), _mm256_add_pd(p[2], p[3])),
                       _mm256_add_pd(_mm256_add_pd(p[4], p[5]), _mm256_add_pd(p[6], p[7])));
}

// Tap k belongs to block k / 8 and lane k % 8. Tap 13, for example, is in block 1, lane 5, so it
// is handled in half 1 with k = 12.
void balanced_one(const float* table, const PreparedSincRead& read, SincPair* out) {
  const Rows rows = rows_of(table, read.address);
  __m256d lane_sums_left[2], lane_sums_right[2];  // lanes j = 0..3 and 4..7
  for (int half = 0; half < 2; ++half) {
    __m256d pl[8], pr[8];
    for (int b = 0; b < 8; ++b) {
      const int k = 8 * b + 4 * half;
      const __m256d c = coefficients4(rows, k);
      pl[b] = _mm256_mul_pd(load4(read.left + k), c);
      pr[b] = _mm256_mul_pd(load4(read.right + k), c);
    }
    lane_sums_left[half] = tree8(pl);
    lane_sums_right[half] = tree8(pr);
  }
  // hadd keeps the lower lane as the first operand: (s0+s1, s4+s5, s2+s3, s6+s7).
  const __m256d hl = _mm256_hadd_pd(lane_sums_left[0], lane_sums_left[1]);
  const __m256d hr = _mm256_hadd_pd(lane_sums_right[0], lane_sums_right[1]);
  // ((s0+s1)+(s2+s3), (s4+s5)+(s6+s7)) per channel.
  const __m128d ql = _mm_add_pd(_mm256_castpd256_pd128(hl), _mm256_extractf128_pd(hl, 1));
  const __m128d qr = _mm_add_pd(_mm256_castpd256_pd128(hr), _mm256_extractf128_pd(hr, 1));
  // Joins lanes 0 to 3 with lanes 4 to 7, left and right side by side.
  const __m128d total = _mm_add_pd(_mm_unpacklo_pd(ql, qr), _mm_unpackhi_pd(ql, qr));
  // The tree has no zero start, so adding +0 here turns a total of -0 into +0.
  store_pair(_mm_add_pd(total, _mm_setzero_pd()), out);
}

}  // namespace

void ordered_one_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  ordered_one(table, reads[0], out);
}
void ordered_four_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  ordered_four(table, reads, out);
}
void ordered_eight_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  ordered_four(table, reads, out);
  ordered_four(table, reads + 4, out + 4);
}
void balanced_one_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  balanced_one(table, reads[0], out);
}
// The lanes are already filled by one read's own taps, so reads are taken in turn.
void balanced_four_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 4; ++i) balanced_one(table, reads[i], out + i);
}
void balanced_eight_avx(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 8; ++i) balanced_one(table, reads[i], out + i);
}

}  // namespace veltrane::dsp::sinc_kernels
