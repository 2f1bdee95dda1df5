// AVX2 forms of the packed enclosure kernels: four lanes per group. A group
// runs in vector registers only when its inputs are finite, and its results
// are stored only when the vector code reproduced the scalar kernel on every
// lane; otherwise the scalar kernel recomputes the group from its inputs.
// Compiled with -mavx2 and called only when the processor supports it.
#include "core/interval/enclosure_avx2.hpp"
#include "core/interval/packed_lanes.hpp"

namespace veltrane::interval::lanes {
namespace {

constexpr std::size_t kGroup = 4;

// x - x is zero exactly for finite x (NaN for infinities and NaN).
bool finite_value(double x) { return x - x == 0.0; }
bool finite_pair(const double* pair) { return finite_value(pair[0]) && finite_value(pair[1]); }

// Stores `result` when every lane reproduced the scalar kernel and is finite
// and ordered; returns false (nothing stored) otherwise.
bool store_if_exact(double* dst, const Quad& result, __m256d ok) {
  if (!all_set(_mm256_and_pd(ok, finite_ordered(result)))) return false;
  store_quad(dst, result);
  return true;
}

}  // namespace

void multiply_accumulate_avx2(const double* s, const double* src, double* dst,
                              std::size_t count) noexcept {
  if (!finite_pair(s)) {
    multiply_accumulate_scalar(s, src, dst, count);
    return;
  }
  const Quad scale = broadcast(s);
  std::size_t k = 0;
  for (; k + kGroup <= count; k += kGroup) {
    const double* group_src = src + 2 * k;
    double* group_dst = dst + 2 * k;
    const Quad source = load_quad(group_src);
    const Quad target = load_quad(group_dst);
    if (all_set(exact_zero(source))) continue;
    __m256d ok = _mm256_and_pd(finite_ends(source), finite_ends(target));
    if (all_set(ok)) {
      const Quad product = mul_zero_aware(scale, source, ok);
      const Quad result = add_zero_aware(target, product, ok);
      if (store_if_exact(group_dst, result, ok)) continue;
    }
    multiply_accumulate_scalar(s, group_src, group_dst, kGroup);
  }
  multiply_accumulate_scalar(s, src + 2 * k, dst + 2 * k, count - k);
}

void horner_step_avx2(const double* s, const double* src, double* dst, std::size_t count) noexcept {
  if (!finite_pair(s)) {
    horner_step_scalar(s, src, dst, count);
    return;
  }
  const Quad point = broadcast(s);
  std::size_t k = 0;
  for (; k + kGroup <= count; k += kGroup) {
    const double* group_src = src + 2 * k;
    double* group_dst = dst + 2 * k;
    const Quad source = load_quad(group_src);
    const Quad target = load_quad(group_dst);
    __m256d ok = _mm256_and_pd(finite_ends(source), finite_ends(target));
    if (all_set(ok)) {
      const Quad product = mul_zero_aware(target, point, ok);
      const Quad result = add_zero_aware(product, source, ok);
      if (store_if_exact(group_dst, result, ok)) continue;
    }
    horner_step_scalar(s, group_src, group_dst, kGroup);
  }
  horner_step_scalar(s, src + 2 * k, dst + 2 * k, count - k);
}

void horner_step_multipoint_avx2(const double* x, const double* src, double* dst,
                                 std::size_t count) noexcept {
  std::size_t k = 0;
  for (; k + kGroup <= count; k += kGroup) {
    const double* group_x = x + 2 * k;
    const double* group_src = src + 2 * k;
    double* group_dst = dst + 2 * k;
    const Quad points = load_quad(group_x);
    const Quad source = load_quad(group_src);
    const Quad target = load_quad(group_dst);
    __m256d ok =
        _mm256_and_pd(finite_ends(points), _mm256_and_pd(finite_ends(source), finite_ends(target)));
    if (all_set(ok)) {
      const Quad product = mul_zero_aware(target, points, ok);
      const Quad result = add_zero_aware(product, source, ok);
      if (store_if_exact(group_dst, result, ok)) continue;
    }
    horner_step_multipoint_scalar(group_x, group_src, group_dst, kGroup);
  }
  horner_step_multipoint_scalar(x + 2 * k, src + 2 * k, dst + 2 * k, count - k);
}

void symmetric_accumulate_avx2(double w, const double* a, const double* b, double* dst,
                               std::size_t count) noexcept {
  if (!finite_value(w)) {
    symmetric_accumulate_scalar(w, a, b, dst, count);
    return;
  }
  const __m256d weight = _mm256_set1_pd(w);
  std::size_t k = 0;
  for (; k + kGroup <= count; k += kGroup) {
    const double* group_a = a + 2 * k;
    const double* group_b = b + 2 * k;
    double* group_dst = dst + 2 * k;
    const Quad first = load_quad(group_a);
    const Quad second = load_quad(group_b);
    const Quad target = load_quad(group_dst);
    __m256d ok = _mm256_and_pd(finite_ordered(first),
                               _mm256_and_pd(finite_ordered(second), finite_ordered(target)));
    if (all_set(ok)) {
      const Quad sum = add_zero_aware(first, second, ok);
      // The sum times the finite, nonzero w; a zero sum gives [+0, +0].
      const __m256d p = _mm256_mul_pd(sum.lower, weight);
      const __m256d q = _mm256_mul_pd(sum.upper, weight);
      Quad scaled = outward(_mm256_min_pd(p, q), _mm256_max_pd(p, q), ok);
      const Quad zero{_mm256_setzero_pd(), _mm256_setzero_pd()};
      scaled = select(exact_zero(sum), zero, scaled);
      ok = _mm256_and_pd(ok, finite_ordered(sum));
      const Quad result = add_zero_aware(target, scaled, ok);
      if (store_if_exact(group_dst, result, ok)) continue;
    }
    symmetric_accumulate_scalar(w, group_a, group_b, group_dst, kGroup);
  }
  symmetric_accumulate_scalar(w, a + 2 * k, b + 2 * k, dst + 2 * k, count - k);
}

}  // namespace veltrane::interval::lanes
