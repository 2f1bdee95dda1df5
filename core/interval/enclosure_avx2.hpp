// Four enclosures at once in AVX2 registers, for the AVX2 translation units
// only (they are all compiled with -mavx2; nothing here has external linkage).
// The operations mirror the scalar enclosure arithmetic lane by lane and
// record in a mask every lane whose value the scalar code would not reproduce
// (an inverted or NaN pair before rounding, a non-finite or inverted value);
// callers recompute such groups with the scalar kernels.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace veltrane::interval::lanes {
namespace {

// Lower ends and upper ends of four enclosures. Loaded lanes come in the
// order 0, 2, 1, 3, which no operation here depends on.
struct Quad {
  __m256d lower;
  __m256d upper;
};

inline Quad load_quad(const double* pairs) {
  const __m256d a = _mm256_loadu_pd(pairs);      // l0 u0 l1 u1
  const __m256d b = _mm256_loadu_pd(pairs + 4);  // l2 u2 l3 u3
  return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}

inline void store_quad(double* pairs, const Quad& q) {
  _mm256_storeu_pd(pairs, _mm256_unpacklo_pd(q.lower, q.upper));
  _mm256_storeu_pd(pairs + 4, _mm256_unpackhi_pd(q.lower, q.upper));
}

inline Quad broadcast(const double* pair) {
  return {_mm256_set1_pd(pair[0]), _mm256_set1_pd(pair[1])};
}

inline __m256d all_lanes() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }

inline bool all_set(__m256d mask) { return _mm256_movemask_pd(mask) == 0xF; }

inline __m256d finite(__m256d x) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_huge_val()), _CMP_LT_OQ);
}

// Both ends finite (any order).
inline __m256d finite_ends(const Quad& q) {
  return _mm256_and_pd(finite(q.lower), finite(q.upper));
}

// Both ends finite and lower <= upper.
inline __m256d finite_ordered(const Quad& q) {
  return _mm256_and_pd(finite_ends(q), _mm256_cmp_pd(q.lower, q.upper, _CMP_LE_OQ));
}

inline __m256d exact_zero(const Quad& q) {
  const __m256d zero = _mm256_setzero_pd();
  return _mm256_and_pd(_mm256_cmp_pd(q.lower, zero, _CMP_EQ_OQ),
                       _mm256_cmp_pd(q.upper, zero, _CMP_EQ_OQ));
}

// Outward steps on the bit patterns: away from zero is +1, toward zero -1,
// a zero of either sign becomes the smallest subnormal of the wanted sign.
// Exact for finite values; infinite inputs give values the callers reject.
inline __m256d step_down(__m256d x) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256i positive = _mm256_castpd_si256(_mm256_cmp_pd(x, zero, _CMP_GT_OQ));
  const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(x, zero, _CMP_LT_OQ));
  __m256i bits = _mm256_castpd_si256(x);
  bits = _mm256_sub_epi64(_mm256_add_epi64(bits, positive), negative);
  const __m256d stepped = _mm256_castsi256_pd(bits);
  const __m256d tiny_negative =
      _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0x8000000000000001ULL)));
  return _mm256_blendv_pd(stepped, tiny_negative, _mm256_cmp_pd(x, zero, _CMP_EQ_OQ));
}

inline __m256d step_up(__m256d x) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256i positive = _mm256_castpd_si256(_mm256_cmp_pd(x, zero, _CMP_GT_OQ));
  const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(x, zero, _CMP_LT_OQ));
  __m256i bits = _mm256_castpd_si256(x);
  bits = _mm256_add_epi64(_mm256_sub_epi64(bits, positive), negative);
  const __m256d stepped = _mm256_castsi256_pd(bits);
  const __m256d tiny_positive = _mm256_castsi256_pd(_mm256_set1_epi64x(1));
  return _mm256_blendv_pd(stepped, tiny_positive, _mm256_cmp_pd(x, zero, _CMP_EQ_OQ));
}

// Rounds a computed pair outward; lanes whose pair is not ordered (the scalar
// code's whole line) are cleared from `ok`.
inline Quad outward(__m256d lower, __m256d upper, __m256d& ok) {
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(upper, lower, _CMP_GE_OQ));
  return {step_down(lower), step_up(upper)};
}

inline Quad add_outward(const Quad& x, const Quad& y, __m256d& ok) {
  return outward(_mm256_add_pd(x.lower, y.lower), _mm256_add_pd(x.upper, y.upper), ok);
}

// Least and greatest of the four corner products. Operands are finite, so no
// product is NaN; which zero min and max pick does not matter, as both ends
// are stepped and a step treats either zero alike.
inline Quad mul_outward(const Quad& x, const Quad& y, __m256d& ok) {
  const __m256d ac = _mm256_mul_pd(x.lower, y.lower);
  const __m256d ad = _mm256_mul_pd(x.lower, y.upper);
  const __m256d bc = _mm256_mul_pd(x.upper, y.lower);
  const __m256d bd = _mm256_mul_pd(x.upper, y.upper);
  const __m256d lower = _mm256_min_pd(_mm256_min_pd(ac, ad), _mm256_min_pd(bc, bd));
  const __m256d upper = _mm256_max_pd(_mm256_max_pd(ac, ad), _mm256_max_pd(bc, bd));
  return outward(lower, upper, ok);
}

inline Quad select(__m256d mask, const Quad& if_set, const Quad& otherwise) {
  return {_mm256_blendv_pd(otherwise.lower, if_set.lower, mask),
          _mm256_blendv_pd(otherwise.upper, if_set.upper, mask)};
}

// An exactly zero operand gives [+0, +0].
inline Quad mul_zero_aware(const Quad& x, const Quad& y, __m256d& ok) {
  const __m256d zero_lane = _mm256_or_pd(exact_zero(x), exact_zero(y));
  __m256d product_ok = all_lanes();
  const Quad product = mul_outward(x, y, product_ok);
  ok = _mm256_and_pd(ok, _mm256_or_pd(product_ok, zero_lane));
  const Quad zero{_mm256_setzero_pd(), _mm256_setzero_pd()};
  return select(zero_lane, zero, product);
}

// An exactly zero operand returns the other one unchanged.
inline Quad add_zero_aware(const Quad& x, const Quad& y, __m256d& ok) {
  const __m256d x_zero = exact_zero(x);
  const __m256d y_zero = exact_zero(y);
  __m256d sum_ok = all_lanes();
  const Quad sum = add_outward(x, y, sum_ok);
  ok = _mm256_and_pd(ok, _mm256_or_pd(sum_ok, _mm256_or_pd(x_zero, y_zero)));
  return select(x_zero, y, select(y_zero, x, sum));
}

}  // namespace
}  // namespace veltrane::interval::lanes
