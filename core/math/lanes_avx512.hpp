// Eight doubles a step in AVX-512F. Included only by files built with
// -mavx512f.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace veltrane::math::lanes {
namespace {

// Evaluates the lane operations on eight doubles at once, under the names ScalarLanes uses.
// Comparisons give a mask of one bit a lane, which either and both combine, any and all test, and
// select applies. The bit-level operations treat a lane's 64 bits as an integer and cast back
// without converting. With no fused_error or gather_pair_bits here, Twice sets kFused and kPairs
// to false for this type.
struct Avx512Lanes {
  using V = __m512d;
  using M = __mmask8;
  static constexpr std::size_t kLanes = 8;

  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V load_wide(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void store_narrow(float* p, V v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
  static V set(double c) { return _mm512_set1_pd(c); }
  static V add(V a, V b) { return _mm512_add_pd(a, b); }
  static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V div(V a, V b) { return _mm512_div_pd(a, b); }
  static M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M is_nan(V a) { return _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q); }
  static M either(M a, M b) { return static_cast<M>(a | b); }
  static M both(M a, M b) { return static_cast<M>(a & b); }
  static bool any(M m) { return m != 0; }
  static bool all(M m) { return m == 0xff; }
  // The blend takes its last operand where the bit is set, hence b before a.
  static V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
  // Kept as an integer vector: the bitwise operations on double vectors need AVX-512DQ, while the
  // epi64 forms need only AVX-512F.
  static __m512i sign_mask() {
    return _mm512_set1_epi64(static_cast<long long>(0x8000000000000000u));
  }
  static V abs(V a) {
    return _mm512_castsi512_pd(_mm512_andnot_epi64(sign_mask(), _mm512_castpd_si512(a)));
  }
  static V sign(V a) {
    return _mm512_castsi512_pd(_mm512_and_epi64(sign_mask(), _mm512_castpd_si512(a)));
  }
  static V flip(V a) {
    return _mm512_castsi512_pd(_mm512_xor_epi64(sign_mask(), _mm512_castpd_si512(a)));
  }
  static V with_sign(V a, V s) {
    return _mm512_castsi512_pd(_mm512_or_epi64(_mm512_castpd_si512(a), _mm512_castpd_si512(s)));
  }
  // a's sign bit must be clear, since the shift keeps it as 2048 in the field: 8.0 gives 1026, but
  // -8.0 would give 3074.
  static V exponent_field(V a) {
    const __m512i field = _mm512_srli_epi64(_mm512_castpd_si512(a), 52);
    const __m512i biased = _mm512_or_epi64(field, _mm512_set1_epi64(0x4330000000000000));
    return _mm512_sub_pd(_mm512_castsi512_pd(biased), _mm512_set1_pd(0x1p52));
  }
  static V significand(V a) {
    const __m512i bits =
        _mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(0x000fffffffffffff));
    return _mm512_castsi512_pd(_mm512_or_epi64(bits, _mm512_set1_epi64(0x3ff0000000000000)));
  }
  // The index passes through a 32-bit integer, and the scale of 8 turns it into a byte offset.
  static V gather(const double* table, V index) {
    return _mm512_i32gather_pd(_mm512_cvttpd_epi32(index), table, 8);
  }
  static V gather_bits(const double* table, V s, std::uint64_t offset, std::uint64_t mask) {
    const __m512i i = _mm512_and_si512(
        _mm512_add_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(static_cast<long long>(offset))),
        _mm512_set1_epi64(static_cast<long long>(mask)));
    return _mm512_i64gather_pd(i, table, 8);
  }
  // With offset 0 and shift 7, n = 300 gives 300 >> 7 = 2 and so 2^2 = 4; the remainder 44 is what
  // gather_bits selects with mask 127.
  static V pow2_bits(V s, std::uint64_t offset, int shift) {
    const __m512i k = _mm512_srli_epi64(
        _mm512_add_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(static_cast<long long>(offset))),
        static_cast<unsigned>(shift));
    return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(k, _mm512_set1_epi64(1023)), 52));
  }
  static V pow2(V k) {
    const __m512i bits = _mm512_castpd_si512(_mm512_add_pd(k, _mm512_set1_pd(6755399441055744.0)));
    return _mm512_castsi512_pd(
        _mm512_slli_epi64(_mm512_add_epi64(bits, _mm512_set1_epi64(1023)), 52));
  }
};

}  // namespace
}  // namespace veltrane::math::lanes
