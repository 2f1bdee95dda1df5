/*
 * Sums eight complex power series side by side in interval arithmetic and stops once the unsummed
 * rest is provably small enough. The main routine turns each term into the next by a real factor
 * times i, adds it to running sums, and hands both to the finishing routine after each step. That
 * routine bounds the rest by a geometric series and returns either widened sums or nothing, in
 * which case the loop goes on to the next term. No state outlives a call.
 */
#include "core/interval/bernstein_fourier.hpp"

#include <cmath>

#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

constexpr std::uint32_t kLastTerm = 127;

// Encloses |v| for every v in the value, so a range across zero gets the lower end 0: {-3, 2}
// becomes {0, 3}.
Enclosure magnitude(const Enclosure& value) noexcept {
  if (value.lower >= 0.0) return value;
  if (value.upper <= 0.0) return {-value.upper, -value.lower};
  return {0.0, -value.lower < value.upper ? value.upper : -value.lower};
}

bool finite_ends(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

// The radius check of a finished part: 0 for a point, else the larger
// distance from the midpoint to an end, rounded up.
bool radius_within(const Enclosure& value, double tolerance) noexcept {
  if (value.lower == value.upper) return 0.0 <= tolerance;
  // Halving each end before adding keeps the midpoint from overflowing when both ends are huge.
  const double mid = 0.5 * value.upper + 0.5 * value.lower;
  const double below = base::next_up(mid - value.lower);
  const double above = base::next_up(value.upper - mid);
  if (!std::isfinite(mid) || !std::isfinite(below) || !std::isfinite(above)) return false;
  return (below < above ? above : below) <= tolerance;
}

}  // namespace

// A ratio at a later step m > k has size |z| (m + j) / (m (m + 8)), which stays within h / (k + 1)
// because j is at most 7. With h = 2 and k = 3, rho is about 0.5 and the tail about g. The inputs
// stay untouched, so after an empty result the caller can add a term and try again.
std::optional<BernsteinFourierSums> bernstein_fourier_finish(const BernsteinFourierSums& terms,
                                                             const BernsteinFourierSums& sums,
                                                             double h, std::uint32_t k,
                                                             double tolerance) noexcept {
  const double next = static_cast<double>(k) + 1.0;
  const double rho = interval_div_outward({h, h}, {next, next}).upper;
  // The geometric bound needs a ratio below one, so there is no result until k + 1 exceeds h.
  if (!std::isfinite(rho) || !(rho >= 0.0) || !(rho < 1.0)) return std::nullopt;
  const Enclosure c = interval_sub_outward({1.0, 1.0}, {rho, rho});
  if (!(c.lower > 0.0)) return std::nullopt;
  BernsteinFourierSums finished;
  for (std::size_t j = 0; j < 8; ++j) {
    // Every later term ratio is at most rho in size, so the rest of the series
    // is at most |T_j| rho / (1 - rho); |re| + |im| bounds |T_j|.
    const double g = interval_add_zero_aware(magnitude(terms[j].re), magnitude(terms[j].im)).upper;
    const double tail = interval_div_outward(interval_mul_outward({g, g}, {rho, rho}), c).upper;
    if (!std::isfinite(tail) || !(tail >= 0.0)) return std::nullopt;
    // Only the modulus of the rest is known, not its direction, so it widens both parts to both
    // sides.
    const Enclosure re = interval_add_outward(sums[j].re, {-tail, tail});
    const Enclosure im = interval_add_outward(sums[j].im, {-tail, tail});
    if (!finite_ends(re) || !finite_ends(im)) return std::nullopt;
    if (!radius_within(re, tolerance) || !radius_within(im, tolerance)) return std::nullopt;
    finished[j] = {re, im};
  }
  return finished;
}

// The count is 0 for rejected input or an exact zero, 1 when the leading term is enough, and
// otherwise one more than the index of the last term worked on, on failure too.
BernsteinFourierResult bernstein_fourier_moments(const Enclosure& z, double tolerance) noexcept {
  if (!std::isfinite(z.lower) || !std::isfinite(z.upper) || !std::isfinite(tolerance) ||
      !(tolerance > 0.0)) {
    return {std::nullopt, 0};
  }
  BernsteinFourierSums terms;
  // Each B_j integrates to 1/8, which binary64 holds exactly. For z = 0 these are already the
  // moments, with no tail to add.
  for (ComplexEnclosure& term : terms) term = {{0.125, 0.125}, {0.0, 0.0}};
  if (is_exact_zero(z)) return {terms, 0};
  double h;
  if (z.lower >= 0.0) {
    h = z.upper;
  } else if (z.upper <= 0.0) {
    h = -z.lower;
  } else {
    h = -z.lower < z.upper ? z.upper : -z.lower;
  }
  BernsteinFourierSums sums = terms;
  if (auto finished = bernstein_fourier_finish(terms, sums, h, 0, tolerance)) {
    return {finished, 1};
  }
  for (std::uint32_t k = 1; k <= kLastTerm; ++k) {
    const double denominator = static_cast<double>(k) * static_cast<double>(k + 8);
    for (std::uint32_t j = 0; j < 8; ++j) {
      // Term ratio of 1F1(j + 1; 9; i z): i z (k + j) / (k (k + 8)).
      const double numerator = static_cast<double>(k + j);
      const Enclosure u = interval_div_outward({numerator, numerator}, {denominator, denominator});
      const Enclosure s = is_exact_zero(u) ? Enclosure{0.0, 0.0} : interval_mul_outward(z, u);
      // Multiplying by i s sends (re, im) to (-s im, s re), and negating q swaps its ends. Both
      // products must exist before the term is overwritten. For z = 1, k = 1, j = 0 the factor is
      // 1/9, so 1/8 becomes i/72.
      const Enclosure p = interval_mul_zero_aware(terms[j].re, s);
      const Enclosure q = interval_mul_zero_aware(terms[j].im, s);
      if (!finite_ends(p) || !is_finite_ordered(q)) return {std::nullopt, k + 1};
      terms[j] = {{-q.upper, -q.lower}, p};
      sums[j] = {interval_add_zero_aware(sums[j].re, terms[j].re),
                 interval_add_zero_aware(sums[j].im, terms[j].im)};
      if (!finite_ends(sums[j].re) || !finite_ends(sums[j].im)) return {std::nullopt, k + 1};
    }
    if (auto finished = bernstein_fourier_finish(terms, sums, h, k, tolerance)) {
      return {finished, k + 1};
    }
  }
  return {std::nullopt, kLastTerm + 1};
}

}  // namespace veltrane::interval
