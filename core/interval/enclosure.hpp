// Outward-rounded binary64 intervals ("enclosures"): every end is computed in
// ordinary binary64 arithmetic and then moved one step outward on its bit
// pattern, so the exact real result of one rounded operation is always inside.
//
// The library assumes the default floating-point environment (round to
// nearest, ties to even, gradual underflow) and never changes it: a different
// rounding mode would change the bits of every bound.
//
// This header is plain data and declarations only, so vector-target
// translation units may include it without sharing inline code compiled for
// a wider instruction set.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <limits>

namespace veltrane::interval {

// [lower, upper]. Valid when lower <= upper (ends finite or infinite).
// [-inf, +inf] is the answer of every operation that cannot bound its result.
struct Enclosure {
  double lower;
  double upper;
};

inline constexpr Enclosure kWholeLine{-std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::infinity()};

// The two binary64 numbers adjacent to pi.
inline constexpr Enclosure pi_enclosure{0x1.921fb54442d18p+1, 0x1.921fb54442d19p+1};

// Debug form "Enclosure { lower, upper }" with shortest round-trip numbers.
std::ostream& operator<<(std::ostream& out, const Enclosure& value);

// Both ends equal to zero (either sign).
bool is_exact_zero(const Enclosure& value) noexcept;

// Both ends finite and lower <= upper.
bool is_finite_ordered(const Enclosure& value) noexcept;

// [c, c]; the whole line when c is NaN.
Enclosure point_enclosure(double c) noexcept;

// Rounds a computed pair outward: [step down of lower, step up of upper], or
// the whole line unless upper >= lower (so also when an end is NaN).
Enclosure enclosure_outward(double lower, double upper) noexcept;

// [lower, upper] as given; the pair must be finite and ordered, else an
// internal error (only for constant data that cannot fail).
Enclosure enclosure_checked(double lower, double upper);

Enclosure interval_add_outward(const Enclosure& x, const Enclosure& y) noexcept;
Enclosure interval_sub_outward(const Enclosure& x, const Enclosure& y) noexcept;
Enclosure interval_mul_outward(const Enclosure& x, const Enclosure& y) noexcept;
// The whole line when the divisor contains zero.
Enclosure interval_div_outward(const Enclosure& x, const Enclosure& y) noexcept;
// An exactly zero operand returns the other one unchanged.
Enclosure interval_add_zero_aware(const Enclosure& x, const Enclosure& y) noexcept;
// An exactly zero operand gives [+0, +0].
Enclosure interval_mul_zero_aware(const Enclosure& x, const Enclosure& y) noexcept;
// x times a binary64 s; [+0, +0] when x is exactly zero or s == 0.
Enclosure interval_scale_outward(const Enclosure& x, double s) noexcept;
// [-upper, -lower] exactly; x must be finite and ordered (internal error).
Enclosure interval_neg_exact(const Enclosure& x);

struct MidpointRadius {
  double midpoint;
  double radius;  // +inf when anything was not finite
};
MidpointRadius enclosure_midpoint_radius(const Enclosure& x) noexcept;

// For k = k0 .. k0 + 3: acc[k] = acc[k] + s (w_k (x_k y_(7-k))), zero-aware
// sums and products, w_k as the point enclosure [w_k, w_k]. k0 <= 4, else an
// internal error.
void accumulate_moment_group(const Enclosure& s, const std::array<Enclosure, 8>& x,
                             const std::array<Enclosure, 8>& y, const std::array<double, 8>& w,
                             std::array<Enclosure, 8>& acc, unsigned k0);

}  // namespace veltrane::interval
