// Error-free sums and products for the double-precision phase: the exact
// error of a rounded sum (two-sum) and of a rounded product (by fma), and a
// double-double addition that renormalises its result.
#pragma once

#include <cmath>

#include "core/math/fused_multiply_add.hpp"

namespace veltrane::synth::double_double {

struct Pair {
  double hi;
  double lo;
};

// hi + lo equals a + b exactly, hi = fl(a + b).
[[gnu::always_inline]] inline Pair two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// hi + lo equals a x b exactly (barring underflow), hi = fl(a x b).
[[gnu::always_inline]] inline Pair two_product(double a, double b) noexcept {
  const double p = a * b;
  return {p, math::fma(a, b, -p)};
}

[[gnu::always_inline]] inline Pair add(Pair a, Pair b) noexcept {
  const Pair s = two_sum(a.hi, b.hi);
  return two_sum(s.hi, s.lo + (a.lo + b.lo));
}

}  // namespace veltrane::synth::double_double
