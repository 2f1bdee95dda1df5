// AVX2 kernels of the sub-step affine moments: the eight nodes' values and
// powers as eight-lane packed Horner steps, then each node's Bernstein terms
// in two groups of four moments. A group whose inputs or results are not all
// finite and ordered is recomputed by the scalar group formula, so the
// results equal the scalar kernel's. Compiled with -mavx2 and called only
// when the processor supports it.
#include "core/interval/enclosure_avx2.hpp"
#include "core/interval/packed_lanes.hpp"

namespace veltrane::interval::lanes {
namespace {

constexpr std::size_t kNodes = 8;
constexpr std::size_t kPairs = 2 * kNodes;

void fill_points(double* lanes, double value) {
  for (std::size_t i = 0; i < kPairs; ++i) lanes[i] = value;
}

void copy_pairs(const double* from, double* to) {
  for (std::size_t i = 0; i < kPairs; ++i) to[i] = from[i];
}

bool all_finite(const double* lanes) {
  for (std::size_t i = 0; i < kPairs; ++i) {
    if (!(lanes[i] - lanes[i] == 0.0)) return false;
  }
  return true;
}

// powers[k] holds the k-th power of every node's value: the packed product
// of the previous power with the node values and a zero addend.
void packed_powers(const double* values, double (&powers)[kNodes][kPairs]) {
  double zero[kPairs];
  fill_points(zero, 0.0);
  fill_points(powers[0], 1.0);
  for (std::size_t k = 1; k < kNodes; ++k) {
    copy_pairs(powers[k - 1], powers[k]);
    horner_step_multipoint_avx2(values, zero, powers[k], kNodes);
  }
}

}  // namespace

void accumulate_bernstein_rows_avx2(const double* g, const double* t_powers, const double* s_powers,
                                    const double* binomials, double* acc) {
  const Quad scale = broadcast(g);
  for (unsigned k0 = 0; k0 < 8; k0 += 4) {
    // Lane k pairs t^k with s^(7-k) and the binomial C(7, k).
    double s_reversed[8], weights[8];
    for (unsigned m = 0; m < 4; ++m) {
      s_reversed[2 * m] = s_powers[2 * (7 - k0 - m)];
      s_reversed[2 * m + 1] = s_powers[2 * (7 - k0 - m) + 1];
      weights[2 * m] = weights[2 * m + 1] = binomials[k0 + m];
    }
    const Quad t = load_quad(t_powers + 2 * k0);
    const Quad s = load_quad(s_reversed);
    const Quad w = load_quad(weights);
    const Quad sums = load_quad(acc + 2 * k0);
    __m256d ok = _mm256_and_pd(_mm256_and_pd(finite_ordered(scale), finite_ordered(t)),
                               _mm256_and_pd(finite_ordered(s), finite_ordered(sums)));
    if (all_set(ok)) {
      const Quad power_product = mul_zero_aware(t, s, ok);
      ok = _mm256_and_pd(ok, finite_ordered(power_product));
      const Quad weighted = mul_zero_aware(w, power_product, ok);
      ok = _mm256_and_pd(ok, finite_ordered(weighted));
      const Quad term = mul_zero_aware(scale, weighted, ok);
      ok = _mm256_and_pd(ok, finite_ordered(term));
      const Quad result = add_zero_aware(sums, term, ok);
      ok = _mm256_and_pd(ok, finite_ordered(result));
      if (all_set(ok)) {
        store_quad(acc + 2 * k0, result);
        continue;
      }
    }
    moment_group_scalar(g, t_powers, s_powers, binomials, acc, k0);
  }
}

bool affine_moments_gauss_avx2(const double* coefficients, const double* phases,
                               const double* times, const double* complements,
                               const double* weights, const double* binomials, double* acc) {
  // Every lane starts at [c7, c7] and is fed [c, c] for c = c6 .. c0.
  double values[kPairs];
  double feed[kPairs];
  fill_points(values, coefficients[7]);
  for (int j = 6; j >= 0; --j) {
    fill_points(feed, coefficients[j]);
    horner_step_multipoint_avx2(phases, feed, values, kNodes);
  }
  if (!all_finite(values)) return false;

  double t_powers[kNodes][kPairs];
  double s_powers[kNodes][kPairs];
  packed_powers(times, t_powers);
  packed_powers(complements, s_powers);
  double zero[kPairs];
  fill_points(zero, 0.0);
  double g[kPairs];
  copy_pairs(values, g);
  horner_step_multipoint_avx2(weights, zero, g, kNodes);

  for (std::size_t i = 0; i < kNodes; ++i) {
    double node_t[kPairs], node_s[kPairs];
    for (std::size_t k = 0; k < kNodes; ++k) {
      node_t[2 * k] = t_powers[k][2 * i];
      node_t[2 * k + 1] = t_powers[k][2 * i + 1];
      node_s[2 * k] = s_powers[k][2 * i];
      node_s[2 * k + 1] = s_powers[k][2 * i + 1];
    }
    accumulate_bernstein_rows_avx2(g + 2 * i, node_t, node_s, binomials, acc);
  }
  return true;
}

}  // namespace veltrane::interval::lanes
