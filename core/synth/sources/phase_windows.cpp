/*
 * Bounds a phase over one thirty-second of an increment and maps phase segments onto the cells of
 * a power-of-two table. The functions share no state, and each public one returns nullopt when a
 * value is not finite; the first two also refuse results outside their limits. Interval arithmetic
 * carries the rounding error, so callers receive plain doubles together with a bound, or a range,
 * that covers it.
 */
#include "core/synth/sources/phase_windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltrane::synth {
namespace phase_windows_detail {

using interval::Enclosure;

bool window_ends_finite(const Enclosure& x) noexcept {
  return std::isfinite(x.lower) && std::isfinite(x.upper);
}

// |x| as an interval: x itself when it is not negative, -x when not
// positive, else [0, max(-lower, upper)].
Enclosure window_magnitude(const Enclosure& x) noexcept {
  if (x.lower >= 0.0) return x;
  if (x.upper <= 0.0) return {-x.upper, -x.lower};
  return {0.0, std::max(-x.lower, x.upper)};
}

// floor(x) as a 64-bit integer, saturating; NaN gives 0.
std::int64_t saturating_floor(double x) noexcept {
  // Converting a NaN or an out-of-range double to an integer is undefined, hence the tests before
  // the cast. -2^63 itself fits, so the lower test is strict.
  if (std::isnan(x)) return 0;
  const double f = std::floor(x);
  if (f >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (f < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

}  // namespace phase_windows_detail

using namespace phase_windows_detail;

std::optional<PhaseStepWindow> phase_step_window(const Enclosure& phase, double increment,
                                                 std::uint64_t i) noexcept {
  const Enclosure d = interval::point_enclosure(increment);
  Enclosure p = interval::interval_add_zero_aware(
      phase, interval::interval_scale_outward(d, static_cast<double>(i) * 0.03125));
  Enclosure r = interval::is_exact_zero(d) ? Enclosure{0.0, 0.0}
                                           : interval::interval_div_outward(d, {32.0, 32.0});
  if (!window_ends_finite(p) || !window_ends_finite(r)) return std::nullopt;
  // Halving before adding keeps the midpoint of two huge ends from overflowing.
  const double c = 0.5 * p.lower + 0.5 * p.upper;
  const double u = std::floor(c);
  const double t = c - u;
  // t can round to exactly 1, as for a tiny negative c whose floor is -1, so 1 is accepted.
  if (!std::isfinite(t) || t < 0.0 || t > 1.0) return std::nullopt;
  const double s = increment * 0.03125;
  if (!std::isfinite(s)) return std::nullopt;
  // What remains of p and r is their distance from u + t and s, so the sum bounds the error of t +
  // s * w for any w in [0, 1]. Phase 2.25, increment 0.5 and i = 8 give u = 2, t = 0.375 and s =
  // 0.015625.
  if (u != 0.0) p = interval::interval_sub_outward(p, {u, u});
  if (t != 0.0) p = interval::interval_sub_outward(p, {t, t});
  if (s != 0.0) r = interval::interval_sub_outward(r, {s, s});
  const Enclosure sum = interval::interval_add_zero_aware(window_magnitude(p), window_magnitude(r));
  if (!std::isfinite(sum.upper) || !(sum.upper >= 0.0)) return std::nullopt;
  return PhaseStepWindow{t, s, sum.upper};
}

std::optional<PhaseCellSpan> phase_cell_span(double p, double q, std::uint64_t n) noexcept {
  if (n < 8 || n > 65536 || (n & (n - 1)) != 0) return std::nullopt;
  const double length = static_cast<double>(n);
  const double c = p * length;
  const double d = q * length;
  if (!std::isfinite(c) || !std::isfinite(d) || !(c >= 0.0) || !(c <= length) ||
      !(std::abs(d) <= 128.0)) {
    return std::nullopt;
  }
  if (d == 0.0) return PhaseCellSpan{c, d, saturating_floor(c), 1, 1};
  const Enclosure end = interval::interval_add_zero_aware({c, c}, {d, d});
  if (!window_ends_finite(end) || !(end.lower >= -129.0) || !(end.upper <= length + 129.0)) {
    return std::nullopt;
  }
  std::int64_t first = saturating_floor(c);
  // Moving down from a whole number enters the cell below: c = 512 with d = -2.5 starts at 511,
  // ends at 509 and counts 3 cells. From c = 0 the first cell is -1, as nothing is wrapped here.
  if (d < 0.0 && std::floor(c) == c) first -= 1;
  // Takes the outer end in the direction of travel, so rounding may add a cell but not lose one.
  const std::int64_t last = d > 0.0 ? saturating_floor(end.upper) : saturating_floor(end.lower);
  const std::int32_t direction = d > 0.0 ? 1 : -1;
  std::int64_t difference = 0;
  std::int64_t k = 0;
  if (__builtin_sub_overflow(last, first, &difference) ||
      __builtin_mul_overflow(difference, std::int64_t{direction}, &k) || k < 0 || k >= 128) {
    return std::nullopt;
  }
  return PhaseCellSpan{c, d, first, direction, static_cast<std::uint64_t>(k) + 1};
}

std::optional<PhaseFractionRange> phase_fraction_range(double p0, double p1,
                                                       const Enclosure& fraction,
                                                       std::int64_t c) noexcept {
  Enclosure x = interval::interval_add_zero_aware(
      interval::point_enclosure(p0),
      interval::interval_mul_zero_aware(interval::point_enclosure(p1), fraction));
  if (c != 0) {
    const double cell = static_cast<double>(c);
    x = interval::interval_sub_outward(x, {cell, cell});
  }
  if (!window_ends_finite(x)) return std::nullopt;
  // Clamping trims what spills over the cell's edges; a range wholly outside collapses onto 0 or 1
  // instead of being refused. With p0 = 10.5, p1 = 1.5, fraction [0, 0.25] and c = 10 the result
  // is about [0.5, 0.875].
  return PhaseFractionRange{std::clamp(x.lower, 0.0, 1.0), std::clamp(x.upper, 0.0, 1.0)};
}

}  // namespace veltrane::synth
