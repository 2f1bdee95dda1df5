// Two doubles a step in SSE2 (every x86-64 processor has it).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace veltrane::math::lanes {
namespace {

// Evaluates the lane operations on two doubles at once, using nothing beyond SSE2, so blends and
// gathers are built from simpler steps. A comparison fills a lane with all ones or all zeros, and
// either, both and select work bitwise on those masks, while any and all read one sign bit a lane.
// The table lookups leave the vector registers: each lane's index is extracted, its entry loaded
// and the results joined again.
struct Sse2Lanes {
  using V = __m128d;
  using M = __m128d;
  static constexpr std::size_t kLanes = 2;

  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  // Reads exactly 8 bytes, the two floats needed; a full 16-byte load would run two floats past
  // them. The double type only carries the bits, and no alignment is required.
  static V load_wide(const float* p) {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
  }
  static void store_narrow(float* p, V v) {
    // Writes the low 8 bytes alone, so the floats after p[1] stay untouched.
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(_mm_cvtpd_ps(v)));
  }
  static V set(double c) { return _mm_set1_pd(c); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V div(V a, V b) { return _mm_div_pd(a, b); }
  // Both lt and gt are false in a lane where either operand is NaN, so a range test made of them
  // needs is_nan as well.
  static M lt(V a, V b) { return _mm_cmplt_pd(a, b); }
  static M gt(V a, V b) { return _mm_cmpgt_pd(a, b); }
  static M is_nan(V a) { return _mm_cmpunord_pd(a, a); }
  static M either(M a, M b) { return _mm_or_pd(a, b); }
  static M both(M a, M b) { return _mm_and_pd(a, b); }
  static bool any(M m) { return _mm_movemask_pd(m) != 0; }
  static bool all(M m) { return _mm_movemask_pd(m) == 3; }
  // Mixes a and b bit by bit, so m must be all ones or all zeros in each lane, as the comparisons
  // make it.
  static V select(M m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static V sign_mask() {
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000u)));
  }
  static V abs(V a) { return _mm_andnot_pd(sign_mask(), a); }
  static V sign(V a) { return _mm_and_pd(sign_mask(), a); }
  static V flip(V a) { return _mm_xor_pd(sign_mask(), a); }
  // A plain or: a's sign bit must be clear, or a positive s would leave the result negative.
  static V with_sign(V a, V s) { return _mm_or_pd(a, s); }
  // 2^52 + the field, less 2^52: the field as a double, exactly.
  static V exponent_field(V a) {
    const __m128i field = _mm_srli_epi64(_mm_castpd_si128(a), 52);
    const __m128i biased = _mm_or_si128(field, _mm_set1_epi64x(0x4330000000000000));
    return _mm_sub_pd(_mm_castsi128_pd(biased), _mm_set1_pd(0x1p52));
  }
  // 12 = 1.5 × 2^3 gives 1.5. A zero gives 1, as the exponent is overwritten whatever it was.
  static V significand(V a) {
    const __m128i bits = _mm_and_si128(_mm_castpd_si128(a), _mm_set1_epi64x(0x000fffffffffffff));
    return _mm_castsi128_pd(_mm_or_si128(bits, _mm_set1_epi64x(0x3ff0000000000000)));
  }
  static V gather(const double* table, V index) {
    alignas(16) double at[2];
    _mm_store_pd(at, index);
    // _mm_set_pd takes the high lane first.
    return _mm_set_pd(table[static_cast<std::size_t>(static_cast<long>(at[1]))],
                      table[static_cast<std::size_t>(static_cast<long>(at[0]))]);
  }
  // The mask also drops the bits of 1.5 × 2^52, and a negative n wraps round: n = -3 with offset 0
  // and mask 127 reads entry 125.
  static V gather_bits(const double* table, V s, std::uint64_t offset, std::uint64_t mask) {
    const __m128i i = _mm_and_si128(
        _mm_add_epi64(_mm_castpd_si128(s), _mm_set1_epi64x(static_cast<long long>(offset))),
        _mm_set1_epi64x(static_cast<long long>(mask)));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(i));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    return _mm_set_pd(table[high], table[low]);
  }
  static void gather_pair_bits(const double* pairs, V s, std::uint64_t offset, std::uint64_t mask,
                               V& hi, V& lo) {
    const __m128i i = _mm_and_si128(
        _mm_add_epi64(_mm_castpd_si128(s), _mm_set1_epi64x(static_cast<long long>(offset))),
        _mm_set1_epi64x(static_cast<long long>(mask)));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(i));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    // i counts pairs, so the table must hold 2 × (mask + 1) doubles. Each load brings one lane's
    // hi and lo together, and the unpacks regroup them by kind.
    const __m128d p0 = _mm_loadu_pd(pairs + 2 * low);
    const __m128d p1 = _mm_loadu_pd(pairs + 2 * high);
    hi = _mm_unpacklo_pd(p0, p1);
    lo = _mm_unpackhi_pd(p0, p1);
  }
  static V pow2_bits(V s, std::uint64_t offset, int shift) {
    const __m128i k = _mm_srli_epi64(
        _mm_add_epi64(_mm_castpd_si128(s), _mm_set1_epi64x(static_cast<long long>(offset))), shift);
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52));
  }
  // k = 3 gives the field 1026, which is 8. The result is a power of two for integers k from -1022
  // to 1023; -1023 gives 0 and 1024 infinity.
  static V pow2(V k) {
    const __m128i bits = _mm_castpd_si128(_mm_add_pd(k, _mm_set1_pd(6755399441055744.0)));
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(bits, _mm_set1_epi64x(1023)), 52));
  }
};

}  // namespace
}  // namespace veltrane::math::lanes
