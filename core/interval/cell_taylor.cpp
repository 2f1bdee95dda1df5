/*
 * Re-expands polynomials around a point or range and bounds what a truncated composed series
 * leaves out, in outward-rounded interval arithmetic. Two routines give the Taylor coefficients of
 * a degree-7 polynomial and of a Bernstein basis function. The third bounds all terms from order
 * 24 on of T(S(t)) times up to three factors: it replaces coefficients by magnitudes, finds a
 * radius in plain arithmetic and evaluates a rigorous bound at a few radii near it. The helpers
 * for radii and powers work on any magnitudes, and the power cache is the only state carried
 * between calls.
 */
#include "core/interval/cell_taylor.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

using base::next_down;
using base::next_up;

constexpr Enclosure kZero{0.0, 0.0};
constexpr Enclosure kOne{1.0, 1.0};
constexpr double kLargestRadius = 1073741824.0;  // 2^30
// Must agree with the degree test in composed_tail_bound and with the power taken by
// tail_ratio_power_24, which both fix the first omitted order at 24.
constexpr double kTailOrder = 24.0;
// Binomial coefficients of 7, the leading constants of the basis functions.
constexpr std::array<double, 8> kBinomials{1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0};

bool finite_ends(const Enclosure& e) { return std::isfinite(e.lower) && std::isfinite(e.upper); }

bool in_unit(const Enclosure& x) { return finite_ends(x) && x.lower >= 0.0 && x.upper <= 1.0; }

double magnitude(const Enclosure& e) { return std::max(std::fabs(e.lower), std::fabs(e.upper)); }

template <std::size_t Size>
std::size_t degree_of(const std::array<Enclosure, Size>& list) {
  for (std::size_t i = Size; i-- > 1;) {
    if (!is_exact_zero(list[i])) return i;
  }
  return 0;
}

template <std::size_t Size>
std::array<double, Size> enclosure_magnitudes(const std::array<Enclosure, Size>& list) {
  std::array<double, Size> out;
  for (std::size_t i = 0; i < Size; ++i) out[i] = magnitude(list[i]);
  return out;
}

// Plain binary64 Horner, highest coefficient first; `weighted` uses i c_i.
template <std::size_t Size>
double plain_series(const std::array<double, Size>& c, double x, bool weighted) {
  double value = 0.0;
  for (std::size_t i = Size; i-- > 0;) value = value * x + (weighted ? i * c[i] : c[i]);
  return value;
}

// (x, e) with r = 2^e, 0 <= e <= 30.
std::optional<int> power_of_two_exponent(double r) {
  if (!(r >= 1.0 && r <= kLargestRadius)) return std::nullopt;
  int exponent = 0;
  const double mantissa = std::frexp(r, &exponent);
  if (mantissa != 0.5) return std::nullopt;
  return exponent - 1;
}

struct Magnitudes {
  std::array<double, 8> tau;
  std::array<double, 20> sigma;
  std::array<std::array<double, 20>, 3> alpha;
  std::size_t factor_count;
};

// The majorant is T(S(r)) A_1(r) ... A_m(r) on magnitudes, times q^24 / (1 - q) with q = h / r. At
// h = 1, r = 2 that last factor is 2^-23.
std::optional<double> tail_bound_at_radius(const Magnitudes& mag, double h, double r,
                                           TailPowerCache* cache) {
  const Enclosure q = interval_div_outward({h, h}, {r, r});
  if (!finite_ends(q) || !(q.upper < 1.0)) return std::nullopt;
  const Enclosure d = interval_sub_outward(kOne, q);
  if (!(d.lower > 0.0)) return std::nullopt;
  const Enclosure q24 = tail_ratio_power_24(h, r, cache);
  const Enclosure sr = magnitude_series_at_radius(mag.sigma, r);
  Enclosure ar = magnitude_series_at_radius(mag.alpha[0], r);
  for (std::size_t j = 1; j < mag.factor_count; ++j) {
    ar = interval_mul_zero_aware(ar, magnitude_series_at_radius(mag.alpha[j], r));
  }
  Enclosure tr = point_enclosure(mag.tau[7]);
  // Horner's rule for T, with the enclosure of S(r) as its argument.
  for (int i = 6; i >= 0; --i) {
    tr = interval_add_zero_aware(interval_mul_zero_aware(tr, sr), point_enclosure(mag.tau[i]));
  }
  const Enclosure tail = interval_div_outward(q24, d);
  const Enclosure b = interval_mul_zero_aware(interval_mul_zero_aware(tr, tail), ar);
  if (!finite_ends(sr) || !finite_ends(tr) || !std::isfinite(b.lower)) return std::nullopt;
  if (!(b.upper >= 0.0) || !std::isfinite(b.upper)) return std::nullopt;
  return b.upper;
}

}  // namespace

// Plain repeated multiplication; n = 0 gives exactly one.
Enclosure ratio_power(const Enclosure& q, unsigned n) noexcept {
  Enclosure power = kOne;
  for (unsigned i = 0; i < n; ++i) power = interval_mul_zero_aware(power, q);
  return power;
}

// The first usable h becomes the cache's key for good. A call with another h computes its power
// directly and leaves the entries alone, so an entry never mixes two values of h. Entries are
// indexed by the exponent of r, so a radius that is not a power of two bypasses the cache as well.
Enclosure tail_ratio_power_24(double h, double r, TailPowerCache* cache) noexcept {
  const Enclosure q = interval_div_outward({h, h}, {r, r});
  const std::optional<int> exponent = power_of_two_exponent(r);
  if (cache == nullptr || !(h > 0.0) || !std::isfinite(h) || !(h < r) || !exponent) {
    return ratio_power(q, 24);
  }
  if (!cache->initialised) {
    cache->initialised = true;
    cache->key = h;
  }
  if (cache->key != h) return ratio_power(q, 24);
  TailPowerCache::Entry& entry = cache->entries[*exponent];
  if (!entry.set) {
    entry.power = ratio_power(q, 24);
    entry.set = true;
  }
  return entry.power;
}

// Smallest power of two, at least 1, that is strictly greater than h: 0.3 gives 1, 1 gives 2 and 5
// gives 8. The first test also rejects NaN and keeps the result at 2^30 or below.
std::optional<double> starting_radius(double h) noexcept {
  if (!(h < kLargestRadius)) return std::nullopt;
  if (h < 1.0) return 1.0;
  double r = 1.0;
  while (!(h < r)) r *= 2.0;
  return r;
}

// Horner's rule with each product rounded outward. Lower end goes with lower end, so the
// magnitudes and r must not be negative.
Enclosure magnitude_series_at_radius(std::span<const double> magnitudes, double r) noexcept {
  Enclosure sum = kZero;
  for (std::size_t i = magnitudes.size(); i-- > 0;) {
    // Leading zero coefficients skip the rounding step, which would otherwise turn an exact zero
    // into a tiny range around it.
    if (!is_exact_zero(sum)) sum = {next_down(sum.lower * r), next_up(sum.upper * r)};
    sum = interval_add_zero_aware(sum, point_enclosure(magnitudes[i]));
  }
  return sum;
}

// Coefficient i of the result encloses p^(i)(x) / i!. For 1 + 2x + 3x^2 at x = 0.5 the loop
// reaches 3, then (3.5, 3), then (2.75, 5, 3).
CellTaylorModel cell_taylor_bounds(const CellPolynomial& cell, const Enclosure& x) noexcept {
  CellTaylorModel model;
  if (!std::all_of(cell.c.begin(), cell.c.end(), [](double c) { return std::isfinite(c); })) {
    return model;
  }
  if (!std::isfinite(x.lower) || !std::isfinite(x.upper) || x.lower < 0.0 || x.upper > 1.0) {
    return model;
  }
  // Around zero the Taylor coefficients are the given ones, so they are returned as exact points.
  if (is_exact_zero(x)) {
    for (int i = 0; i < 8; ++i) model.coefficients[i] = {cell.c[i], cell.c[i]};
    model.present = true;
    return model;
  }
  // Horner's rule on the Taylor coefficients: q(x) becomes x q(x) + c.
  std::array<Enclosure, 8> w;
  w.fill(kZero);
  w[0] = {cell.c[7], cell.c[7]};
  for (int c = 6, degree = 0; c >= 0; --c, ++degree) {
    // Runs downwards because w[i] needs the value of w[i - 1] from before this step.
    for (int i = degree + 1; i >= 1; --i) {
      w[i] = interval_add_zero_aware(w[i - 1], interval_mul_zero_aware(w[i], x));
    }
    w[0] = interval_add_zero_aware({cell.c[c], cell.c[c]}, interval_mul_zero_aware(w[0], x));
  }
  if (!std::all_of(w.begin(), w.end(), finite_ends)) return model;
  model.coefficients = w;
  model.present = true;
  return model;
}

// Builds the function as its binomial times seven linear factors in t: k of them x + t and the
// other 7 - k of them (1 - x) - t. After m factors the degree is m, so the ninth coefficient gets
// no contribution. For k = 7 at x = 0 the product is t^7.
std::optional<std::array<Enclosure, 9>> bernstein_basis_taylor(unsigned k,
                                                               const Enclosure& x) noexcept {
  if (k > 7 || !in_unit(x)) return std::nullopt;
  std::array<Enclosure, 9> p;
  p.fill(kZero);
  p[0] = {kBinomials[k], kBinomials[k]};
  const Enclosure complement = interval_sub_outward(kOne, x);
  for (unsigned m = 0; m < 7; ++m) {
    const Enclosure l0 = m < k ? x : complement;
    const Enclosure l1 = m < k ? kOne : Enclosure{-1.0, -1.0};
    std::array<Enclosure, 9> next;
    for (int i = 0; i < 9; ++i) {
      Enclosure sum = kZero;
      // The slope l1 raises the power by one and the constant l0 keeps it. A separate `next` is
      // needed because both sums read old coefficients.
      if (i >= 1) sum = interval_add_zero_aware(sum, interval_mul_zero_aware(p[i - 1], l1));
      sum = interval_add_zero_aware(sum, interval_mul_zero_aware(p[i], l0));
      next[i] = sum;
    }
    p = next;
  }
  return p;
}

// The inner series must have an exactly zero constant term and h must be positive; otherwise the
// result is absent.
TailBound composed_tail_bound(const std::array<Enclosure, 8>& t, const TaylorSeries& s,
                              std::span<const TaylorSeries> factors, double h,
                              TailPowerCache* cache) noexcept {
  if (!std::all_of(t.begin(), t.end(), finite_ends) ||
      !std::all_of(s.begin(), s.end(), finite_ends) || factors.empty() || factors.size() > 3 ||
      !is_exact_zero(s[0]) || !(h > 0.0) || !std::isfinite(h)) {
    return {};
  }
  for (const TaylorSeries& factor : factors) {
    if (!std::all_of(factor.begin(), factor.end(), finite_ends)) return {};
  }
  const auto all_zero = [](const auto& list) {
    return std::all_of(list.begin(), list.end(),
                       [](const Enclosure& e) { return is_exact_zero(e); });
  };
  // Degrees multiply under composition and add under products. T of degree 3, S of degree 5 and
  // one factor of degree 4 give 19, so the tail is exactly zero and no radius is tried.
  std::size_t degree = degree_of(t) * degree_of(s);
  bool zero = all_zero(t);
  for (const TaylorSeries& factor : factors) {
    degree += degree_of(factor);
    zero = zero || all_zero(factor);
  }
  // F is then a polynomial with nothing at order 24 or above.
  if (zero || degree <= 23) return {true, 0.0, 0};

  Magnitudes mag;
  mag.tau = enclosure_magnitudes(t);
  mag.sigma = enclosure_magnitudes(s);
  mag.factor_count = factors.size();
  for (std::size_t j = 0; j < factors.size(); ++j) mag.alpha[j] = enclosure_magnitudes(factors[j]);

  const std::optional<double> r0 = starting_radius(h);
  if (!r0) return {};
  // Double the radius while the majorant's logarithmic growth stays below the
  // order, where a larger circle still pays off.
  double w = *r0;
  while (w < kLargestRadius) {
    const double x = 2.0 * w;
    const double sx = plain_series(mag.sigma, x, false);
    const double sx_weighted = plain_series(mag.sigma, x, true);
    const double tx = plain_series(mag.tau, sx, false);
    const double tx_weighted = plain_series(mag.tau, sx, true);
    // By the chain rule the growth of T(S(x)) is the growth of S at x times that of T at S(x). For
    // S = t^2 and T = t^3 this is 2 * 3 = 6, as for t^6.
    double growth = sx > 0.0 && tx > 0.0 ? (sx_weighted / sx) * (tx_weighted / tx) : 0.0;
    for (std::size_t j = 0; j < mag.factor_count; ++j) {
      const double a = plain_series(mag.alpha[j], x, false);
      if (a > 0.0) growth += plain_series(mag.alpha[j], x, true) / a;
    }
    // On overflow the search stops at the last radius whose estimates were finite.
    if (!std::isfinite(sx) || !std::isfinite(tx) || !std::isfinite(growth) || growth > kTailOrder) {
      break;
    }
    w = x;
  }

  const std::array<double, 5> candidates{*r0, std::max(w / 2.0, *r0), w,
                                         std::min(2.0 * w, kLargestRadius),
                                         std::min(4.0 * w, kLargestRadius)};
  TailBound result;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double r = candidates[i];
    if (std::find(candidates.begin(), candidates.begin() + i, r) != candidates.begin() + i) {
      continue;
    }
    // Counts each distinct radius evaluated, including those that give no bound.
    ++result.radii_tried;
    const std::optional<double> bound = tail_bound_at_radius(mag, h, r, cache);
    if (!bound) continue;
    // The first bound must be taken whatever its size, since the initial value is zero and would
    // win each comparison.
    if (!result.present || *bound < result.bound) result.bound = *bound;
    result.present = true;
  }
  return result;
}

}  // namespace veltrane::interval
