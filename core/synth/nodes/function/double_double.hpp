// Double-double arithmetic: a value held as an unevaluated sum hi + lo of two
// binary64 numbers (|lo| <= half an ulp of hi), about 106 bits of precision,
// built from error-free sums and fused multiply-add products.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/math/fused_multiply_add.hpp"

namespace veltrane::synth::dd {

struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
};

inline DoubleDouble two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Requires |a| >= |b| (or a = 0).
inline DoubleDouble fast_two_sum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline DoubleDouble two_product(double a, double b) noexcept {
  const double p = a * b;
  return {p, math::fma(a, b, -p)};
}

inline DoubleDouble add(DoubleDouble x, DoubleDouble y) noexcept {
  DoubleDouble s = two_sum(x.hi, y.hi);
  const DoubleDouble t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DoubleDouble negate(DoubleDouble x) noexcept { return {-x.hi, -x.lo}; }

inline DoubleDouble subtract(DoubleDouble x, DoubleDouble y) noexcept { return add(x, negate(y)); }

inline DoubleDouble multiply(DoubleDouble x, DoubleDouble y) noexcept {
  DoubleDouble p = two_product(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(p.hi, p.lo);
}

inline DoubleDouble multiply(DoubleDouble x, double y) noexcept {
  DoubleDouble p = two_product(x.hi, y);
  p.lo += x.lo * y;
  return fast_two_sum(p.hi, p.lo);
}

inline DoubleDouble divide(DoubleDouble x, DoubleDouble y) noexcept {
  const double q1 = x.hi / y.hi;
  DoubleDouble r = subtract(x, multiply(y, q1));
  const double q2 = r.hi / y.hi;
  r = subtract(r, multiply(y, q2));
  const double q3 = r.hi / y.hi;
  return add(fast_two_sum(q1, q2), DoubleDouble{q3, 0.0});
}

inline DoubleDouble scale(DoubleDouble x, double power_of_two) noexcept {
  return {x.hi * power_of_two, x.lo * power_of_two};
}

// exp(x) - 1 to about 100 bits for |x| <= 16: x = m ln 2 + r, expm1 of
// r / 1024 by its Taylor series, ten doublings expm1(2y) = expm1(y) (expm1(y)
// + 2), then 2^m (1 + expm1(r)) - 1.
DoubleDouble expm1(DoubleDouble x) noexcept;

}  // namespace veltrane::synth::dd
