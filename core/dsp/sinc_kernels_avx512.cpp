// AVX-512F sinc kernels (eight binary64 lanes) and the eight-read addressing
// routine. Compiled with -mavx512f; chosen only when the processor and
// operating system support AVX-512F.
// GCC 12's AVX-512 intrinsics initialise their "undefined" operands from
// themselves, which its own uninitialised-value warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "core/dsp/sinc_kernels.hpp"

namespace veltrane::dsp::sinc_kernels {
namespace {

constexpr long kRowStride = 64;
constexpr long kLevelStride = 513 * 64;

inline __m512d load8(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }

struct Rows {
  const float* a;  // first row of the phase blend; its P + 1 row follows
  __m512d one_minus_t, t, one_minus_u, u;
  bool blend_levels;
};

Rows rows_of(const float* table, const SincAddress& address) {
  Rows rows;
  rows.a = table + (static_cast<long>(address.level) * 513 + address.phase) * kRowStride;
  rows.one_minus_t = _mm512_set1_pd(1.0 - address.t);
  rows.t = _mm512_set1_pd(address.t);
  rows.one_minus_u = _mm512_set1_pd(1.0 - address.u);
  rows.u = _mm512_set1_pd(address.u);
  // A zero-weighted level only adds a signed zero, which no reduction sees.
  rows.blend_levels = address.u != 0.0;
  return rows;
}

inline __m512d coefficients8(const Rows& rows, int k) {
  const float* a = rows.a + k;
  __m512d phase_blend = _mm512_add_pd(_mm512_mul_pd(load8(a), rows.one_minus_t),
                                      _mm512_mul_pd(load8(a + kRowStride), rows.t));
  if (!rows.blend_levels) return phase_blend;
  const float* c = a + kLevelStride;
  __m512d upper = _mm512_add_pd(_mm512_mul_pd(load8(c), rows.one_minus_t),
                                _mm512_mul_pd(load8(c + kRowStride), rows.t));
  return _mm512_add_pd(_mm512_mul_pd(phase_blend, rows.one_minus_u), _mm512_mul_pd(upper, rows.u));
}

// Turns eight reads' runs of eight taps into eight taps' runs of eight reads.
inline void transpose8(const __m512d* in, __m512d* out) {
  __m512d t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_pd(in[2 * i], in[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_pd(in[2 * i], in[2 * i + 1]);
  }
  // t[0]: r0 r1 taps 0,2,4,6; t[1]: r0 r1 taps 1,3,5,7; t[2], t[3]: r2 r3; ...
  const __m512i low_pairs = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i high_pairs = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  __m512d u[8];
  for (int i = 0; i < 2; ++i) {
    // Reads 4i .. 4i + 3, grouped by tap: (0|4), (1|5), (2|6), (3|7).
    const __m512d even_a = t[4 * i], odd_a = t[4 * i + 1];
    const __m512d even_b = t[4 * i + 2], odd_b = t[4 * i + 3];
    u[4 * i + 0] = _mm512_permutex2var_pd(even_a, low_pairs, even_b);
    u[4 * i + 1] = _mm512_permutex2var_pd(odd_a, low_pairs, odd_b);
    u[4 * i + 2] = _mm512_permutex2var_pd(even_a, high_pairs, even_b);
    u[4 * i + 3] = _mm512_permutex2var_pd(odd_a, high_pairs, odd_b);
  }
  for (int j = 0; j < 4; ++j) {
    out[j] = _mm512_shuffle_f64x2(u[j], u[4 + j], _MM_SHUFFLE(1, 0, 1, 0));
    out[j + 4] = _mm512_shuffle_f64x2(u[j], u[4 + j], _MM_SHUFFLE(3, 2, 3, 2));
  }
}

// The single-level coefficient source of a read in the eight-read ordered
// kernel: with u exactly 0 or 1 only one level carries weight.
struct SingleLevel {
  const float* a;
  __m512d one_minus_t, t;
};

// Eight reads, each summing in its own lane in tap order.
void ordered_eight(const float* table, const PreparedSincRead* reads, SincPair* out) {
  Rows rows[8];
  SingleLevel single[8];
  bool any_blend = false;
  for (int r = 0; r < 8; ++r) {
    rows[r] = rows_of(table, reads[r].address);
    const double u = reads[r].address.u;
    single[r].a = u == 1.0 ? rows[r].a + kLevelStride : rows[r].a;
    single[r].one_minus_t = rows[r].one_minus_t;
    single[r].t = rows[r].t;
    any_blend = any_blend || (u != 0.0 && u != 1.0);
  }
  __m512d acc_left = _mm512_setzero_pd();
  __m512d acc_right = _mm512_setzero_pd();
  for (int k = 0; k < 64; k += 8) {
    __m512d pl[8], pr[8], tl[8], tr[8];
    for (int r = 0; r < 8; ++r) {
      __m512d c;
      if (any_blend) {
        c = coefficients8(rows[r], k);
      } else {
        const float* a = single[r].a + k;
        c = _mm512_add_pd(_mm512_mul_pd(load8(a), single[r].one_minus_t),
                          _mm512_mul_pd(load8(a + kRowStride), single[r].t));
      }
      pl[r] = _mm512_mul_pd(load8(reads[r].left + k), c);
      pr[r] = _mm512_mul_pd(load8(reads[r].right + k), c);
    }
    transpose8(pl, tl);
    transpose8(pr, tr);
    for (int j = 0; j < 8; ++j) {
      acc_left = _mm512_add_pd(acc_left, tl[j]);
      acc_right = _mm512_add_pd(acc_right, tr[j]);
    }
  }
  alignas(32) float left[8], right[8];
  _mm256_store_ps(left, _mm512_cvtpd_ps(acc_left));
  _mm256_store_ps(right, _mm512_cvtpd_ps(acc_right));
  for (int r = 0; r < 8; ++r) out[r] = SincPair{left[r], right[r]};
}

inline __m512d tree8(const __m512d* p) {
  return _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(p[0], p[1]), _mm512_add_pd(p[2], p[3])),
                       _mm512_add_pd(_mm512_add_pd(p[4], p[5]), _mm512_add_pd(p[6], p[7])));
}

void balanced_one(const float* table, const PreparedSincRead& read, SincPair* out) {
  const Rows rows = rows_of(table, read.address);
  __m512d pl[8], pr[8];
  for (int b = 0; b < 8; ++b) {
    const __m512d c = coefficients8(rows, 8 * b);
    pl[b] = _mm512_mul_pd(load8(read.left + 8 * b), c);
    pr[b] = _mm512_mul_pd(load8(read.right + 8 * b), c);
  }
  const __m512d sl = tree8(pl);  // lane j holds s_j
  const __m512d sr = tree8(pr);
  // hadd keeps the lower lane as the first operand: (s0+s1, s4+s5, s2+s3, s6+s7).
  const __m256d hl = _mm256_hadd_pd(_mm512_castpd512_pd256(sl), _mm512_extractf64x4_pd(sl, 1));
  const __m256d hr = _mm256_hadd_pd(_mm512_castpd512_pd256(sr), _mm512_extractf64x4_pd(sr, 1));
  const __m128d ql = _mm_add_pd(_mm256_castpd256_pd128(hl), _mm256_extractf128_pd(hl, 1));
  const __m128d qr = _mm_add_pd(_mm256_castpd256_pd128(hr), _mm256_extractf128_pd(hr, 1));
  const __m128d total = _mm_add_pd(_mm_unpacklo_pd(ql, qr), _mm_unpackhi_pd(ql, qr));
  alignas(16) float values[4];
  _mm_store_ps(values, _mm_cvtpd_ps(_mm_add_pd(total, _mm_setzero_pd())));
  out->left = values[0];
  out->right = values[1];
}

}  // namespace

void ordered_eight_avx512(const float* table, const PreparedSincRead* reads, SincPair* out) {
  ordered_eight(table, reads, out);
}
void balanced_one_avx512(const float* table, const PreparedSincRead* reads, SincPair* out) {
  balanced_one(table, reads[0], out);
}
void balanced_four_avx512(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 4; ++i) balanced_one(table, reads[i], out + i);
}
void balanced_eight_avx512(const float* table, const PreparedSincRead* reads, SincPair* out) {
  for (int i = 0; i < 8; ++i) balanced_one(table, reads[i], out + i);
}

void address_eight_avx512(const double* positions, const double* steps, SincAddress* out) {
  const __m512d position = _mm512_loadu_pd(positions);
  const __m512d floor = _mm512_roundscale_pd(position, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  // Positions lie in [0, 2^31), so the 32-bit conversion is exact.
  const __m256i whole = _mm512_cvttpd_epi32(floor);
  const __m512d e = _mm512_mul_pd(_mm512_sub_pd(position, floor), _mm512_set1_pd(512.0));
  const __m512d phase = _mm512_min_pd(
      _mm512_roundscale_pd(e, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm512_set1_pd(511.0));
  const __m512d t = _mm512_sub_pd(e, phase);
  // Steps lie in [0, 2], so s needs no clamp above.
  const __m512d s = _mm512_sub_pd(_mm512_max_pd(_mm512_loadu_pd(steps), _mm512_set1_pd(1.0)),
                                  _mm512_set1_pd(1.0));
  const __m512d f = _mm512_mul_pd(s, _mm512_set1_pd(32.0));
  const __m512d level = _mm512_min_pd(
      _mm512_roundscale_pd(f, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm512_set1_pd(31.0));
  const __m512d u = _mm512_sub_pd(f, level);

  alignas(32) int whole_values[8];
  alignas(32) int phase_values[8];
  alignas(32) int level_values[8];
  alignas(64) double t_values[8];
  alignas(64) double u_values[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(whole_values), whole);
  _mm256_store_si256(reinterpret_cast<__m256i*>(phase_values), _mm512_cvttpd_epi32(phase));
  _mm256_store_si256(reinterpret_cast<__m256i*>(level_values), _mm512_cvttpd_epi32(level));
  _mm512_store_pd(t_values, t);
  _mm512_store_pd(u_values, u);
  for (int i = 0; i < 8; ++i) {
    out[i].start = static_cast<std::int64_t>(whole_values[i]) - 31;
    out[i].level = static_cast<std::uint32_t>(level_values[i]);
    out[i].phase = static_cast<std::uint32_t>(phase_values[i]);
    out[i].t = t_values[i];
    out[i].u = u_values[i];
  }
}

}  // namespace veltrane::dsp::sinc_kernels
