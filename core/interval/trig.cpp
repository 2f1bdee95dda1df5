#include "core/interval/trig.hpp"

#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

using base::next_down;
using base::next_up;

constexpr char kSeriesFault[] = "sine cosine series operand";

double clamp_unit(double value) noexcept {
  return value < -1.0 ? -1.0 : (value > 1.0 ? 1.0 : value);
}

Enclosure clamp_unit(const Enclosure& value) noexcept {
  return {clamp_unit(value.lower), clamp_unit(value.upper)};
}

// |x| for the x in an enclosure.
Enclosure magnitude(const Enclosure& value) noexcept {
  if (value.lower >= 0.0) return value;
  if (value.upper <= 0.0) return {-value.upper, -value.lower};
  return {0.0, -value.lower < value.upper ? value.upper : -value.lower};
}

// One series step: -(term x2 / divisor); every quotient must be a valid bound.
Enclosure next_series_term(const Enclosure& term, const Enclosure& x2, double divisor) {
  const Enclosure quotient =
      interval_div_outward(interval_mul_outward(term, x2), {divisor, divisor});
  base::ensure(is_finite_ordered(quotient), kSeriesFault);
  return interval_neg_exact(quotient);
}

double remainder_bound(const Enclosure& term, const Enclosure& x2, double divisor) {
  const Enclosure next = interval_div_outward(interval_mul_outward(term, x2), {divisor, divisor});
  base::ensure(is_finite_ordered(next), kSeriesFault);
  const double bound =
      std::fabs(next.lower) < std::fabs(next.upper) ? std::fabs(next.upper) : std::fabs(next.lower);
  base::ensure(bound >= 0.0, kSeriesFault);
  return bound;
}

// The exact values at whole quarter turns, indexed by the quarter count mod 4.
SinCos quarter_turn(std::int64_t quadrant) noexcept {
  constexpr double kSine[4] = {0.0, 1.0, 0.0, -1.0};
  constexpr double kCosine[4] = {1.0, 0.0, -1.0, 0.0};
  const auto index = static_cast<std::size_t>(quadrant & 3);
  return {{kSine[index], kSine[index]}, {kCosine[index], kCosine[index]}};
}

}  // namespace

SinCos interval_sin_cos_series(const Enclosure& radians) {
  const Enclosure size = magnitude(radians);
  Enclosure x2 = interval_mul_outward(size, size);
  x2 = {base::clamp_propagating_nan(x2.lower, 0.0, 1.0),
        base::clamp_propagating_nan(x2.upper, 0.0, 1.0)};
  Enclosure sine_term = radians;
  Enclosure sine_sum = radians;
  Enclosure cosine_term{1.0, 1.0};
  Enclosure cosine_sum{1.0, 1.0};
  for (int i = 3; i <= 31; i += 2) {
    sine_term = next_series_term(sine_term, x2, static_cast<double>(i * (i - 1)));
    cosine_term = next_series_term(cosine_term, x2, static_cast<double>((i - 1) * (i - 2)));
    sine_sum = interval_add_outward(sine_sum, sine_term);
    cosine_sum = interval_add_outward(cosine_sum, cosine_term);
  }
  // The series alternate with shrinking terms, so the first omitted term
  // bounds what is left: x^33/33! for the sine, x^32/32! for the cosine.
  const double rs = remainder_bound(sine_term, x2, 1056.0);
  const double rc = remainder_bound(cosine_term, x2, 992.0);
  return {clamp_unit(interval_add_outward(sine_sum, {-rs, rs})),
          clamp_unit(interval_add_outward(cosine_sum, {-rc, rc}))};
}

SinCos interval_quadrant_rotate(const SinCos& pair, std::int64_t quadrant) {
  switch (quadrant & 3) {
    case 0:
      return pair;
    case 1:
      return {pair.cosine, interval_neg_exact(pair.sine)};
    case 2:
      return {interval_neg_exact(pair.sine), interval_neg_exact(pair.cosine)};
    default:
      return {interval_neg_exact(pair.cosine), pair.sine};
  }
}

std::optional<SinCos> interval_sin_cos_turns(const Enclosure& turns) {
  const double a = turns.lower;
  const double b = turns.upper;
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  const double f = a - std::trunc(a);
  const auto k = base::saturating_cast<std::int32_t>(std::round(4.0 * f));
  const double e = k * 0.25;
  const Enclosure two_pi{next_down(2.0 * pi_enclosure.lower), next_up(2.0 * pi_enclosure.upper)};
  SinCos at_a;
  if (f == e) {
    at_a = quarter_turn(k);
  } else {
    // |f - e| <= 1/8 turn, so the reduced angle lies within the series' range
    // and the series and rotation never see an invalid operand.
    const Enclosure reduced = interval_sub_outward({f, f}, {e, e});
    at_a =
        interval_quadrant_rotate(interval_sin_cos_series(interval_mul_outward(reduced, two_pi)), k);
  }
  if (a == b) return at_a;
  const double w = interval_sub_outward({b, b}, {a, a}).upper;
  if (!std::isfinite(w) || w >= 0.25) return SinCos{{-1.0, 1.0}, {-1.0, 1.0}};
  // |sin(2 pi x) - sin(2 pi a)| <= 2 pi (x - a), and the same for the cosine.
  const double p = two_pi.lower * w;
  const double q = two_pi.upper * w;
  const double v = (std::isnan(p) || std::isnan(q)) ? std::numeric_limits<double>::infinity()
                                                    : next_up(p < q ? q : p);
  if (!std::isfinite(v) || v < 0.0) return std::nullopt;
  return SinCos{clamp_unit(interval_add_outward(at_a.sine, {-v, v})),
                clamp_unit(interval_add_outward(at_a.cosine, {-v, v}))};
}

std::optional<SinCos> interval_sin_cos_ratio(std::int64_t n, std::uint64_t q) {
  if (q == 0) return std::nullopt;
  using Wide = __int128;
  const Wide wq = static_cast<Wide>(q);
  Wide g = static_cast<Wide>(n) % wq;
  if (g < 0) g += wq;
  // The nearest quarter turn (halves upward) and the rest in units of q/4.
  const Wide k = (8 * g + wq) / (2 * wq);
  const Wide r = 4 * g - k * wq;
  const auto quadrant = static_cast<std::int64_t>(k);
  if (r == 0) return quarter_turn(quadrant);

  constexpr Wide kExactLimit = Wide(1) << 53;
  const double r_rounded = static_cast<double>(r);
  const Enclosure rest = (r <= kExactLimit && r >= -kExactLimit)
                             ? Enclosure{r_rounded, r_rounded}
                             : Enclosure{next_down(r_rounded), next_up(r_rounded)};
  const double q_rounded = static_cast<double>(q);
  const Enclosure denominator = q <= (std::uint64_t{1} << 53)
                                    ? Enclosure{q_rounded, q_rounded}
                                    : Enclosure{next_down(q_rounded), next_up(q_rounded)};
  const Enclosure rho = interval_div_outward(rest, denominator);
  const Enclosure half_pi{next_down(0.5 * pi_enclosure.lower), next_up(0.5 * pi_enclosure.upper)};
  // |r / q| <= 1/2, so the angle is within pi/4 and the series' operand valid.
  return interval_quadrant_rotate(interval_sin_cos_series(interval_mul_outward(rho, half_pi)),
                                  quadrant);
}

}  // namespace veltrane::interval
