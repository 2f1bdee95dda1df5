// Four doubles a step in AVX2. Included only by files built with -mavx2.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace veltrane::math::lanes {
namespace {

struct Avx2Lanes {
  using V = __m256d;
  using M = __m256d;
  static constexpr std::size_t kLanes = 4;

  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V load_wide(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void store_narrow(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
  static V set(double c) { return _mm256_set1_pd(c); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  static M lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static M gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static M is_nan(V a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
  static M either(M a, M b) { return _mm256_or_pd(a, b); }
  static M both(M a, M b) { return _mm256_and_pd(a, b); }
  static bool any(M m) { return _mm256_movemask_pd(m) != 0; }
  static bool all(M m) { return _mm256_movemask_pd(m) == 15; }
  static V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
  // For a magnitude a (sign clear, perhaps NaN) and 0 <= lo <= hi: the lanes
  // where a is NaN or outside [lo, hi], in one compare of the bits (a
  // magnitude's bits order as its value, NaN above infinity).
  static M outside(V a, double lo, double hi) {
    // a - lo below hi - lo as unsigned bits is the signed compare of both
    // moved by 2^63.
    const std::uint64_t low = std::bit_cast<std::uint64_t>(lo);
    const auto shift = static_cast<long long>(0x8000000000000000ull - low);
    const __m256i moved = _mm256_add_epi64(_mm256_castpd_si256(a), _mm256_set1_epi64x(shift));
    const auto top =
        static_cast<long long>(std::bit_cast<std::uint64_t>(hi) - low + 0x8000000000000000ull);
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(moved, _mm256_set1_epi64x(top)));
  }
  static V sign_mask() {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0x8000000000000000u)));
  }
  // For a in [-0, 2^51): the integer nearest a, ties to even, and +0 for a
  // zero; round_small's value and bits (math_trig.hpp) in two instructions
  // of short latency in place of its sum and difference.
  static V round_nonnegative(V a) {
    return _mm256_max_pd(_mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                         _mm256_setzero_pd());
  }
  static V abs(V a) { return _mm256_andnot_pd(sign_mask(), a); }
  static V sign(V a) { return _mm256_and_pd(sign_mask(), a); }
  static V flip(V a) { return _mm256_xor_pd(sign_mask(), a); }
  static V with_sign(V a, V s) { return _mm256_or_pd(a, s); }
  static V exponent_field(V a) {
    const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(a), 52);
    const __m256i biased = _mm256_or_si256(field, _mm256_set1_epi64x(0x4330000000000000));
    return _mm256_sub_pd(_mm256_castsi256_pd(biased), _mm256_set1_pd(0x1p52));
  }
  static V significand(V a) {
    const __m256i bits =
        _mm256_and_si256(_mm256_castpd_si256(a), _mm256_set1_epi64x(0x000fffffffffffff));
    return _mm256_castsi256_pd(_mm256_or_si256(bits, _mm256_set1_epi64x(0x3ff0000000000000)));
  }
  static V gather(const double* table, V index) {
    // The masked form with every lane set: GCC 12's plain form starts from
    // an undefined register and warns.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, _mm256_cvttpd_epi32(index), all, 8);
  }
  static V gather_bits(const double* table, V s, std::uint64_t offset, std::uint64_t mask) {
    const __m256i i =
        _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(s),
                                          _mm256_set1_epi64x(static_cast<long long>(offset))),
                         _mm256_set1_epi64x(static_cast<long long>(mask)));
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), table, i, all, 8);
  }
  // The pairs' entries at ((bits of s) + offset) & mask: one 16-byte load
  // a lane, the lanes' pairs then transposed.
  static void gather_pair_bits(const double* pairs, V s, std::uint64_t offset, std::uint64_t mask,
                               V& hi, V& lo) {
    const __m256i i =
        _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(s),
                                          _mm256_set1_epi64x(static_cast<long long>(offset))),
                         _mm256_set1_epi64x(static_cast<long long>(mask)));
    const __m128i i01 = _mm256_castsi256_si128(i);
    const __m128i i23 = _mm256_extracti128_si256(i, 1);
    const auto at = [&](long long index) { return _mm_loadu_pd(pairs + 2 * index); };
    const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(at(_mm_cvtsi128_si64(i01))),
                                             at(_mm_cvtsi128_si64(i23)), 1);
    const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(at(_mm_extract_epi64(i01, 1))),
                                             at(_mm_extract_epi64(i23, 1)), 1);
    hi = _mm256_unpacklo_pd(p02, p13);
    lo = _mm256_unpackhi_pd(p02, p13);
  }
  // The exponent's bias joins the offset before the shift: the sum differs
  // from the biased k by multiples of 2^(64 - shift), which the shift by 52
  // drops (shift <= 52).
  static V pow2_bits(V s, std::uint64_t offset, int shift) {
    const std::uint64_t biased = offset + (std::uint64_t{1023} << shift);
    const __m256i k =
        _mm256_srli_epi64(_mm256_add_epi64(_mm256_castpd_si256(s),
                                           _mm256_set1_epi64x(static_cast<long long>(biased))),
                          shift);
    return _mm256_castsi256_pd(_mm256_slli_epi64(k, 52));
  }
  static V pow2(V k) {
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(k, _mm256_set1_pd(6755399441055744.0)));
    return _mm256_castsi256_pd(
        _mm256_slli_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(1023)), 52));
  }
};

#ifdef __FMA__
// Avx2 with the fused multiply-add, for Dekker's products (math_lanes.hpp).
// Included only by files built with -mavx2 -mfma, and called only where the
// processor has it.
struct Avx2FmaLanes : Avx2Lanes {
  static V fused_error(V a, V b, V p) { return _mm256_fmsub_pd(a, b, p); }
  // c - a × b rounded once.
  static V fused_sub(V c, V a, V b) { return _mm256_fnmadd_pd(a, b, c); }
};
#endif

}  // namespace
}  // namespace veltrane::math::lanes
