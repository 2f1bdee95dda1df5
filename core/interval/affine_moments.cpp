/*
 * Encloses the eight Bernstein-weighted integrals of a cell polynomial over one time piece, in
 * interval arithmetic that rounds outward. Inputs are checked first. A piece spanning exactly 0 to
 * 1 is expanded in powers of t and multiplied with tabulated moments; other pieces are sampled at
 * the rule's eight nodes and scaled by their length. The tables must be built before the first
 * call, and a failed check or an overflow leaves the result marked absent.
 */
#include "core/interval/affine_moments.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/interval/packed_lanes.hpp"

namespace veltrane::interval {
namespace {

using Eight = std::array<Enclosure, 8>;

constexpr std::array<double, 8> kBinomials{1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0};

// The integral over [0, 1] of t^j B_k(t) is (k+1)...(k+j) / (8 x 9 x ... x (8+j)).
struct Ratio {
  std::uint32_t numerator;
  std::uint32_t denominator;
};
// Each entry extends the one before it by a factor, in 32-bit integers; the largest denominator,
// 259459200, fits. For k = 1 and j = 2 it holds 2 x 3 over 8 x 9 x 10, that is 6/720.
constexpr std::array<std::array<Ratio, 8>, 8> kMonomialMoments = [] {
  std::array<std::array<Ratio, 8>, 8> rows{};
  for (std::uint32_t k = 0; k < 8; ++k) {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 8;
    for (std::uint32_t j = 0; j < 8; ++j) {
      if (j > 0) {
        numerator *= k + j;
        denominator *= 8 + j;
      }
      rows[k][j] = {numerator, denominator};
    }
  }
  return rows;
}();
static_assert(kMonomialMoments[0][7].numerator == 5040 &&
              kMonomialMoments[7][7].numerator == 17297280 &&
              kMonomialMoments[3][7].denominator == 259459200);

// The 8-point Gauss-Legendre rule on [0, 1]: bit patterns of the lower and
// upper ends of each node and weight.
struct NodeBits {
  std::uint64_t node_lower, node_upper, weight_lower, weight_upper;
};
constexpr std::array<NodeBits, 8> kGaussBits{{
    {0x3F9454E34F533990, 0x3F9454E34F5339A0, 0x3FA9EA1D04CA0334, 0x3FA9EA1D04CA03B4},
    {0x3FBA06D536D82F84, 0x3FBA06D536D82F88, 0x3FBC76FB531D2B3A, 0x3FBC76FB531D2BEE},
    {0x3FCE5DAD4F9AF698, 0x3FCE5DAD4F9AF69A, 0x3FC413C50A2555F7, 0x3FC413C50A255635},
    {0x3FDA214DAC30E32E, 0x3FDA214DAC30E32F, 0x3FC736360B199340, 0x3FC736360B199346},
    {0x3FE2EF5929E78E68, 0x3FE2EF5929E78E69, 0x3FC736360B199340, 0x3FC736360B199346},
    {0x3FE86894AC194259, 0x3FE86894AC19425A, 0x3FC413C50A2555F7, 0x3FC413C50A255635},
    {0x3FECBF255924FA0F, 0x3FECBF255924FA10, 0x3FBC76FB531D2B3A, 0x3FBC76FB531D2BEE},
    {0x3FEF5D58E5856633, 0x3FEF5D58E5856634, 0x3FA9EA1D04CA0334, 0x3FA9EA1D04CA03B4},
}};

// Outward rounding can push an end past a bound that the true value cannot cross; cutting it back
// tightens the enclosure without losing the value. The caller must know that the value lies in the
// range.
Enclosure clamped(const Enclosure& e, double low, double high) {
  return {std::clamp(e.lower, low, high), std::clamp(e.upper, low, high)};
}

bool finite_ends(const Enclosure& e) { return std::isfinite(e.lower) && std::isfinite(e.upper); }

bool phase_valid(const Enclosure& e) { return finite_ends(e) && e.lower >= 0.0 && e.upper <= 1.0; }

bool all_finite(const Eight& values) {
  return std::all_of(values.begin(), values.end(), finite_ends);
}

Eight zeros() {
  Eight values;
  values.fill(Enclosure{0.0, 0.0});
  return values;
}

// The kernels read lower, upper, lower, upper; this relies on Enclosure being exactly two doubles
// in that order.
const double* pairs(const Enclosure* e) { return reinterpret_cast<const double*>(e); }
double* pairs(Enclosure* e) { return reinterpret_cast<double*>(e); }

// Coefficients, in powers of t, of p(phase_start + dphi t).
Eight compose(const CellPolynomial& cell, const Enclosure& phase_start, const Enclosure& dphi) {
  Eight q = zeros();
  q[0] = point_enclosure(cell.c[7]);
  // Horner's scheme on polynomials: q times (phase_start + dphi t), plus the next coefficient.
  // With c[1] = 3, c[0] = 2, start 0.5 and dphi 0.25, the last step gives 3.5 + 0.75 t. The degree
  // is that of q before the step, so next[j + 1] reaches index 7 at most.
  for (int c = 6, degree = 0; c >= 0; --c, ++degree) {
    Eight next = zeros();
    for (int j = 0; j <= degree; ++j) {
      next[j] = interval_add_zero_aware(next[j], interval_mul_zero_aware(q[j], phase_start));
      next[j + 1] = interval_add_zero_aware(next[j + 1], interval_mul_zero_aware(q[j], dphi));
    }
    q = next;
    q[0] = interval_add_zero_aware(q[0], point_enclosure(cell.c[c]));
  }
  return q;
}

Enclosure composed_bernstein_moment(const Eight& q, const Eight& row) {
  Enclosure sum{0.0, 0.0};
  for (int j = 0; j < 8; ++j) {
    sum = interval_add_zero_aware(sum, interval_mul_zero_aware(q[j], row[j]));
  }
  return sum;
}

// The scalar branch sums over j for one moment at a time; the packed one adds column j to all
// eight moments. Both take j in ascending order, because rounding makes interval sums depend on
// the order.
Eight whole_step_moments(const AffineMomentTables& tables, const Eight& q, bool avx2) {
  if (!avx2) {
    Eight moments;
    for (int k = 0; k < 8; ++k) {
      moments[k] = composed_bernstein_moment(q, tables.bernstein_monomial_moments[k]);
    }
    return moments;
  }
  Eight moments = zeros();
  for (int j = 0; j < 8; ++j) {
    if (is_exact_zero(q[j])) continue;
    Eight column;
    for (int k = 0; k < 8; ++k) column[k] = tables.bernstein_monomial_moments[k][j];
    packed_multiply_accumulate(1, q[j], column, moments);
  }
  return moments;
}

Enclosure horner_value(const CellPolynomial& cell, const Enclosure& phase) {
  Enclosure f = interval_add_zero_aware(interval_mul_zero_aware(point_enclosure(cell.c[7]), phase),
                                        point_enclosure(cell.c[6]));
  for (int j = 5; j >= 0; --j) {
    f = interval_add_zero_aware(interval_mul_zero_aware(f, phase), point_enclosure(cell.c[j]));
  }
  return f;
}

// The scalar node step: powers of the node's time and complement, then its
// eight Bernstein terms weighted by g.
void accumulate_bernstein_node(const Enclosure& g, const Enclosure& t, const Enclosure& s,
                               Eight& acc) {
  Eight t_powers, s_powers;
  t_powers[0] = s_powers[0] = Enclosure{1.0, 1.0};
  for (int k = 1; k < 8; ++k) {
    t_powers[k] = interval_mul_zero_aware(t_powers[k - 1], t);
    s_powers[k] = interval_mul_zero_aware(s_powers[k - 1], s);
  }
  // Groups of four starting at k = 0 and k = 4, the split the AVX2 kernel uses, so that it can
  // hand over a single group.
  accumulate_moment_group(g, t_powers, s_powers, kBinomials, acc, 0);
  accumulate_moment_group(g, t_powers, s_powers, kBinomials, acc, 4);
}

}  // namespace

namespace lanes {

// The AVX2 kernel's fallback for one group. The pointers address whole arrays of eight, not the
// group's own start; k0 alone selects the group.
void moment_group_scalar(const double* g, const double* t_powers, const double* s_powers,
                         const double* binomials, double* acc, unsigned k0) {
  Eight t, s, sums;
  std::array<double, 8> w;
  std::copy_n(reinterpret_cast<const Enclosure*>(t_powers), 8, t.begin());
  std::copy_n(reinterpret_cast<const Enclosure*>(s_powers), 8, s.begin());
  std::copy_n(reinterpret_cast<const Enclosure*>(acc), 8, sums.begin());
  std::copy_n(binomials, 8, w.begin());
  accumulate_moment_group(Enclosure{g[0], g[1]}, t, s, w, sums, k0);
  std::copy_n(sums.begin(), 8, reinterpret_cast<Enclosure*>(acc));
}

}  // namespace lanes

std::array<Enclosure, 8> bernstein_monomial_moment_row(unsigned k) {
  base::ensure(k < 8, "monomial moment row index is at most 7");
  Eight row;
  for (int j = 0; j < 8; ++j) {
    const Ratio& r = kMonomialMoments[k][j];
    const double numerator = r.numerator;
    const double denominator = r.denominator;
    row[j] = interval_div_outward({numerator, numerator}, {denominator, denominator});
  }
  return row;
}

AffineMomentTables build_affine_moment_tables() {
  AffineMomentTables tables;
  for (unsigned k = 0; k < 8; ++k)
    tables.bernstein_monomial_moments[k] = bernstein_monomial_moment_row(k);
  for (int i = 0; i < 8; ++i) {
    const NodeBits& bits = kGaussBits[i];
    tables.gauss_nodes[i] = enclosure_checked(base::double_from_bits(bits.node_lower),
                                              base::double_from_bits(bits.node_upper));
    tables.gauss_weights[i] = enclosure_checked(base::double_from_bits(bits.weight_lower),
                                                base::double_from_bits(bits.weight_upper));
  }
  for (int n = 1; n <= 15; ++n) {
    // Division rounds to nearest, so the true 1/n lies within one step of the computed double;
    // exact cases such as 1/2 are widened too.
    const double reciprocal = 1.0 / n;
    tables.reciprocals[n - 1] = {base::next_down(reciprocal), base::next_up(reciprocal)};
  }
  return tables;
}

AffineCellMoments affine_moments_cell(const AffineMomentTables& tables, const CellPolynomial& cell,
                                      const Enclosure& phase_start, const Enclosure& phase_end,
                                      const Enclosure& time_start, const Enclosure& time_end,
                                      std::uint8_t vectorized) {
  AffineCellMoments result;
  for (double c : cell.c) {
    if (!std::isfinite(c)) return result;
  }
  if (!phase_valid(phase_start) || !phase_valid(phase_end)) return result;
  // Only the exact points 0 and 1 qualify, because the tabulated moments cover the full step; a
  // start known merely as a narrow interval goes to the node rule.
  const bool whole_step = time_start.lower == 0.0 && time_start.upper == 0.0 &&
                          time_end.lower == 1.0 && time_end.upper == 1.0;
  if (!whole_step) {
    if (!phase_valid(time_start) || !phase_valid(time_end)) return result;
    // Rejects only a start that is certainly later than the end. Overlapping enclosures pass, and
    // the clamp of dt cuts a negative lower end to 0.
    if (!(time_start.lower <= time_end.upper)) return result;
  }
  const bool avx2 = vectorized != 0 && lanes::avx2_usable();
  // May be negative, as the phase can run backwards; two phases in [0, 1] differ by at most 1.
  const Enclosure dphi = clamped(interval_sub_outward(phase_end, phase_start), -1.0, 1.0);

  Eight moments;
  if (whole_step) {
    moments = whole_step_moments(tables, compose(cell, phase_start, dphi), avx2);
  } else {
    const Enclosure dt = clamped(interval_sub_outward(time_end, time_start), 0.0, 1.0);
    Eight phases, times, complements;
    for (int i = 0; i < 8; ++i) {
      const Enclosure& u = tables.gauss_nodes[i];
      // Maps the node into the piece: phase 0.2 to 0.6 with u = 0.5 gives 0.4. Time uses the same
      // u, since the phase is affine in time.
      phases[i] =
          clamped(interval_add_zero_aware(phase_start, interval_mul_zero_aware(dphi, u)), 0.0, 1.0);
      times[i] =
          clamped(interval_add_zero_aware(time_start, interval_mul_zero_aware(dt, u)), 0.0, 1.0);
      complements[i] =
          clamped(interval_add_zero_aware({1.0, 1.0}, interval_neg_exact(times[i])), 0.0, 1.0);
    }
    Eight acc = zeros();
    if (avx2) {
      if (!lanes::affine_moments_gauss_avx2(
              cell.c.data(), pairs(phases.data()), pairs(times.data()), pairs(complements.data()),
              pairs(tables.gauss_weights.data()), kBinomials.data(), pairs(acc.data()))) {
        return result;
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        const Enclosure f = horner_value(cell, phases[i]);
        // A polynomial value that overflows makes the result absent; the AVX2 kernel returns false
        // in the same case.
        if (!finite_ends(f)) return result;
        const Enclosure g = interval_mul_zero_aware(tables.gauss_weights[i], f);
        accumulate_bernstein_node(g, times[i], complements[i], acc);
      }
    }
    // The rule integrates over u in [0, 1], so dt is the change of variable. For p = 1 on 0.25 to
    // 0.75 the moments sum to 0.5, as the Bernstein polynomials add up to 1.
    for (int k = 0; k < 8; ++k) moments[k] = interval_mul_zero_aware(dt, acc[k]);
  }
  // One overflowed moment discards all eight, so a present result has finite ends throughout.
  if (!all_finite(moments)) return result;
  result.present = true;
  result.moments = moments;
  return result;
}

}  // namespace veltrane::interval
