/*
 * Bounds the high-order part of a product of power series and an oscillating exponential by
 * Cauchy's estimate on a circle of radius r > h. The entry point checks its input, settles the
 * cases whose tail is exactly zero, then searches in plain arithmetic for a promising radius. Only
 * the few radii around that one are evaluated with outward rounding, and the smallest bound wins.
 * An optional plan, shared between calls for one phase series, keeps magnitudes, search sums and
 * per-radius results; it is used only if its stored series matches bit for bit.
 */
#include "core/interval/cauchy_bound.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

using base::next_down;
using base::next_up;

constexpr double kLargestRadius = 1073741824.0;  // 2^30
// Up to here every integer is exact in binary64, so converting the harmonic to double loses
// nothing.
constexpr std::uint64_t kLargestHarmonic = std::uint64_t{1} << 53;
constexpr std::size_t kSeriesLength = 20;

using Magnitudes = std::array<double, kSeriesLength>;

bool finite_ends(const Enclosure& e) { return std::isfinite(e.lower) && std::isfinite(e.upper); }

double magnitude(const Enclosure& e) {
  if (e.lower >= 0.0) return e.upper;
  if (e.upper <= 0.0) return -e.lower;
  return std::max(-e.lower, e.upper);
}

// Places past the end of the row stay zero, so every series can be evaluated at full length. The
// row must not exceed kSeriesLength; the entry point checks this first.
Magnitudes row_magnitudes(std::span<const Enclosure> row) {
  Magnitudes out{};
  for (std::size_t i = 0; i < row.size(); ++i) out[i] = magnitude(row[i]);
  return out;
}

// frexp returns a mantissa in [0.5, 1), so exactly the powers of two give 0.5, with an exponent
// one too high: 8 is 0.5 * 2^4 and yields 3. The range limits the result to 0 .. 30, which fits
// both the table of sums and its bit mask.
std::optional<int> power_of_two_exponent(double r) {
  if (!(r >= 1.0 && r <= kLargestRadius)) return std::nullopt;
  int exponent = 0;
  if (std::frexp(r, &exponent) != 0.5) return std::nullopt;
  return exponent - 1;
}

// Compares bits rather than values, so 0.0 and -0.0 count as different and a match means identical
// input.
bool same_bits(const Enclosure& a, const Enclosure& b) {
  return std::bit_cast<std::uint64_t>(a.lower) == std::bit_cast<std::uint64_t>(b.lower) &&
         std::bit_cast<std::uint64_t>(a.upper) == std::bit_cast<std::uint64_t>(b.upper);
}

// The plan when it was made for exactly this series.
CauchyPhasePlan* plan_for(CauchyPhasePlan* plan, std::span<const Enclosure> phase) {
  // The length is compared first, so a row that passes has a counterpart for each coefficient in
  // the plan.
  if (plan == nullptr || plan->phase_length != phase.size()) return nullptr;
  for (std::size_t i = 0; i < phase.size(); ++i) {
    if (!same_bits(plan->phase[i], phase[i])) return nullptr;
  }
  return plan;
}

// P(x) = sum over k of k |phi_k| x^k, plain binary64 (a search estimate).
double derivative_sum(const Magnitudes& phase, double x) {
  double value = 0.0;
  for (std::size_t k = kSeriesLength; k-- > 0;)
    value = value * x + static_cast<double>(k) * phase[k];
  return value;
}

double plan_derivative_sum(CauchyPhasePlan* plan, const Magnitudes& phase, double x) {
  const std::optional<int> e = power_of_two_exponent(x);
  if (plan == nullptr || !e) return derivative_sum(phase, x);
  if ((plan->derivative_mask >> *e & 1u) == 0) {
    plan->derivative_sums[*e] = derivative_sum(phase, x);
    plan->derivative_mask |= 1u << *e;
  }
  return plan->derivative_sums[*e];
}

// Dropping phi_0 shifts the powers down by one, and the final factor r restores them. For
// magnitudes 5, 2, 1 at r = 2 the inner sum is 2 + 1 * 2 = 4 and the result encloses 8 = 2 * 2 + 1
// * 4.
Enclosure phase_majorant(const Magnitudes& phase, double r) {
  // Phi(r) = sum over k >= 1 of |phi_k| r^k: the constant phase has modulus one.
  const Enclosure inner = magnitude_series_at_radius(std::span<const double>(phase).subspan(1), r);
  return interval_mul_zero_aware(inner, {r, r});
}

CauchyRadiusSlot* slot_of(CauchyPhasePlan* plan, double r) {
  if (plan == nullptr) return nullptr;
  for (CauchyRadiusSlot& slot : plan->slots) {
    if (slot.state != CauchyRadiusSlot::kEmpty && slot.radius == r) return &slot;
  }
  return nullptr;
}

Enclosure plan_phase_majorant(CauchyPhasePlan* plan, const Magnitudes& phase, double r) {
  if (plan == nullptr || !power_of_two_exponent(r)) return phase_majorant(phase, r);
  if (const CauchyRadiusSlot* slot = slot_of(plan, r)) return slot->majorant;
  // Slots are replaced in turn. Clearing the slot before filling it keeps an exponential bound of
  // the evicted radius from being taken for one of the new radius.
  CauchyRadiusSlot& slot = plan->slots[plan->next_slot];
  plan->next_slot = (plan->next_slot + 1) % plan->slots.size();
  slot = CauchyRadiusSlot{};
  slot.state = CauchyRadiusSlot::kMajorantKnown;
  slot.radius = r;
  slot.majorant = phase_majorant(phase, r);
  return slot.majorant;
}

// The argument depends on the radius and the harmonic, so a stored result counts only if both the
// slot's radius and its key match. Failures are remembered as well and return empty without a new
// computation. A different key overwrites the exponential part while the majorant stays. The slot
// exists only once plan_phase_majorant has run for this radius.
std::optional<double> plan_exp_bound(CauchyPhasePlan* plan, double r, std::uint64_t key,
                                     double argument) {
  CauchyRadiusSlot* slot = slot_of(plan, r);
  if (slot != nullptr && slot->state != CauchyRadiusSlot::kMajorantKnown && slot->exp_key == key) {
    if (slot->state == CauchyRadiusSlot::kExpValid) return slot->exp_bound;
    return std::nullopt;
  }
  const std::optional<double> bound = exp_upper_bound(argument);
  if (slot != nullptr) {
    slot->state = bound ? CauchyRadiusSlot::kExpValid : CauchyRadiusSlot::kExpInvalid;
    slot->exp_bound = bound.value_or(0.0);
    slot->exp_key = key;
  }
  return bound;
}

// Entries of `factors` from `factor_count` on are never filled and must not be read.
struct Inputs {
  Magnitudes phase;
  std::array<Magnitudes, 3> factors;
  std::size_t factor_count;
  double c;
  Enclosure two_pi_d;
  double h;
  std::uint32_t order;
};

// On the circle |t| = r, |F| is at most M = c A_1(r) ... A_m(r) exp(2 pi d Phi(r)), so |F_k| <= M
// / r^k. Summing |F_k| h^k from k = n on gives M q^n / (1 - q) with q = h / r. For h = 1, r = 2, n
// = 3 the last factor is 0.125 / 0.5 = 0.25.
std::optional<double> cauchy_bound_at_radius(const Inputs& in, double r, CauchyPhasePlan* plan,
                                             bool exp_cacheable, std::uint64_t key,
                                             TailPowerCache* cache) {
  if (!(in.h < r)) return std::nullopt;
  const Enclosure phi = plan_phase_majorant(plan, in.phase, r);
  Enclosure amplitude = magnitude_series_at_radius(in.factors[0], r);
  for (std::size_t j = 1; j < in.factor_count; ++j) {
    amplitude = interval_mul_zero_aware(amplitude, magnitude_series_at_radius(in.factors[j], r));
  }
  const double argument = interval_mul_zero_aware(in.two_pi_d, phi).upper;
  const std::optional<double> e =
      exp_cacheable ? plan_exp_bound(plan, r, key, argument) : exp_upper_bound(argument);
  if (!e) return std::nullopt;
  const Enclosure q = interval_div_outward({in.h, in.h}, {r, r});
  const Enclosure d = interval_sub_outward({1.0, 1.0}, q);
  // With h just under r, outward rounding can bring the lower end of 1 - q down to zero, which
  // cannot serve as a divisor.
  if (!(d.lower > 0.0)) return std::nullopt;
  const Enclosure power =
      in.order == 24 ? tail_ratio_power_24(in.h, r, cache) : ratio_power(q, in.order);
  const Enclosure tail = interval_div_outward(power, d);
  const Enclosure bound = interval_mul_zero_aware(interval_mul_zero_aware(amplitude, {in.c, in.c}),
                                                  interval_mul_zero_aware({*e, *e}, tail));
  if (!(bound.upper >= 0.0) || !std::isfinite(bound.upper)) return std::nullopt;
  return bound.upper;
}

// Index of the last coefficient that is not exactly zero; 0 stands for a constant and for an
// all-zero row alike.
template <class Row>
std::size_t degree_of(const Row& row) {
  for (std::size_t i = row.size(); i-- > 1;) {
    if (!is_exact_zero(row[i])) return i;
  }
  return 0;
}

}  // namespace

CauchyPhasePlan make_cauchy_phase_plan(std::span<const Enclosure> phase) noexcept {
  CauchyPhasePlan plan;
  const std::size_t kept = std::min(phase.size(), kSeriesLength);
  std::copy_n(phase.begin(), kept, plan.phase.begin());
  // The true length is kept even when coefficients are cut off, so an overlong series never
  // matches an accepted one. The cap stops the narrowing cast from wrapping, as a length of 2^32 +
  // 3 would to 3.
  plan.phase_length = static_cast<std::uint32_t>(std::min<std::size_t>(phase.size(), 1u << 31));
  return plan;
}

// Halves the argument until it is at most 1/16, sums the Taylor series there and squares the
// result back up. Each rounded step is pushed to the next double above, so the sum stays an upper
// bound. For a = 1 that takes four halvings and four squarings. Large arguments within the
// accepted range can still overflow while squaring and then give no bound.
std::optional<double> exp_upper_bound(double a) noexcept {
  if (!std::isfinite(a) || a < 0.0 || a > 1024.0) return std::nullopt;
  if (a == 0.0) return 1.0;
  int halvings = 0;
  while (a > 0.0625) {
    a *= 0.5;
    ++halvings;
  }
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 12; ++k) {
    term = next_up(term * a);
    term = next_up(term / k);
    sum = next_up(sum + term);
  }
  // The rest of the series is at most a^13 / 13! / (1 - a / 14).
  term = next_up(next_up(term * a) / 13.0);
  // This is a divisor, so it is rounded down to keep the quotient an upper bound.
  const double g = next_down(1.0 - next_up(a / 14.0));
  sum = next_up(sum + next_up(term / g));
  for (int j = 0; j < halvings; ++j) {
    sum = next_up(sum * sum);
    if (!std::isfinite(sum)) return std::nullopt;
  }
  if (!std::isfinite(sum) || !(sum >= 1.0)) return std::nullopt;
  return sum;
}

CauchyBound cauchy_coefficient_bounds(std::span<const Enclosure> phase,
                                      std::span<const std::span<const Enclosure>> factors, double c,
                                      std::uint64_t d, double h,
                                      const CauchyBoundContext& context) noexcept {
  const std::uint32_t n = context.order;
  if (phase.empty() || phase.size() > kSeriesLength || factors.empty() || factors.size() > 3) {
    return {};
  }
  if (!std::all_of(phase.begin(), phase.end(), finite_ends)) return {};
  for (std::span<const Enclosure> factor : factors) {
    if (factor.empty() || factor.size() > kSeriesLength) return {};
    if (!std::all_of(factor.begin(), factor.end(), finite_ends)) return {};
  }
  if (!std::isfinite(c) || c < 0.0 || d > kLargestHarmonic || !std::isfinite(h) || h < 0.0 ||
      n < 1 || n > 64) {
    return {};
  }

  // With d = 0 or nothing beyond phi_0 the exponential is constant and F is a polynomial. Factors
  // of degree 5 and 7 then leave nothing at order 13 or above.
  const bool constant_carrier =
      d == 0 || std::all_of(phase.begin() + 1, phase.end(),
                            [](const Enclosure& e) { return is_exact_zero(e); });
  std::size_t degree = 0;
  bool zero_factor = false;
  for (std::span<const Enclosure> factor : factors) {
    degree += degree_of(factor);
    zero_factor = zero_factor || std::all_of(factor.begin(), factor.end(),
                                             [](const Enclosure& e) { return is_exact_zero(e); });
  }
  // At h = 0 the only point is t = 0, where each power from n >= 1 on vanishes.
  if (c == 0.0 || h == 0.0 || zero_factor || (constant_carrier && degree < n)) {
    return {true, 0.0};
  }

  CauchyPhasePlan* plan = plan_for(context.plan, phase);
  Inputs in;
  if (plan != nullptr) {
    if (!plan->magnitudes_known) {
      plan->magnitudes = row_magnitudes(phase);
      plan->magnitudes_known = true;
    }
    in.phase = plan->magnitudes;
  } else {
    in.phase = row_magnitudes(phase);
  }
  in.factor_count = factors.size();
  for (std::size_t j = 0; j < factors.size(); ++j) in.factors[j] = row_magnitudes(factors[j]);
  in.c = c;
  in.h = h;
  in.order = n;
  const double dd = static_cast<double>(d);
  const Enclosure two_pi{next_down(2.0 * pi_enclosure.lower), next_up(2.0 * pi_enclosure.upper)};
  in.two_pi_d = {next_down(two_pi.lower * dd), next_up(two_pi.upper * dd)};
  if (!finite_ends(in.two_pi_d)) return {};
  // A slot's exponential bound is reused only under the harmonic it was made
  // for.
  const bool exp_cacheable = plan != nullptr && context.exp_key == d;

  const std::optional<double> r0 = starting_radius(h);
  if (!r0) return {};
  double w = *r0;
  // `growth` estimates x M'(x) / M(x). While it is below n, M(x) / x^n still falls as x grows, so
  // doubling the radius pays off.
  while (w < kLargestRadius) {
    const double x = 2.0 * w;
    double growth = in.two_pi_d.upper * plan_derivative_sum(plan, in.phase, x);
    for (std::size_t j = 0; j < in.factor_count; ++j) {
      double a = 0.0, weighted = 0.0;
      for (std::size_t k = kSeriesLength; k-- > 0;) {
        a = a * x + in.factors[j][k];
        weighted = weighted * x + static_cast<double>(k) * in.factors[j][k];
      }
      if (a > 0.0) growth += weighted / a;
    }
    // Written as a negation so that a NaN growth also ends the search.
    if (!(growth <= static_cast<double>(n))) break;
    w = x;
  }

  // The search is approximate and moves in doublings, so neighbours of w are tried too. All
  // candidates are powers of two, as the plan's slots require. They can coincide: r0 = w = 1 gives
  // 1, 1, 1, 2, 4, and the repeats are skipped below.
  const std::array<double, 5> candidates{*r0, std::max(w / 2.0, *r0), w,
                                         std::min(2.0 * w, kLargestRadius),
                                         std::min(4.0 * w, kLargestRadius)};
  CauchyBound result;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double r = candidates[i];
    if (std::find(candidates.begin(), candidates.begin() + i, r) != candidates.begin() + i) {
      continue;
    }
    const std::optional<double> bound =
        cauchy_bound_at_radius(in, r, plan, exp_cacheable, context.exp_key, context.power_cache);
    // Each radius gives a valid bound by itself, so a failed one can be passed over and the
    // minimum of the others still holds.
    if (!bound) continue;
    if (!result.present || *bound < result.bound) result.bound = *bound;
    result.present = true;
  }
  return result;
}

}  // namespace veltrane::interval
