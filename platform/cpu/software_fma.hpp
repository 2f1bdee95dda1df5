// a b + c rounded once from sums and products alone, with the same bits on
// every machine and with every C library. The product is split exactly
// (Veltkamp and Dekker), the sum of its high part and c is exact, and the two
// low parts are added rounding to odd before the one rounding to nearest
// (Boldo and Melquiond), which makes the result the correctly rounded
// a b + c. That holds while |a| and |b| stay below 2^995 and |a b| is 0 or
// above 2^-969; outside (no audio value is there) the result is a b + c in
// two roundings, still the same on every machine. About 25 operations: the
// systems whose C library rounds fma once take that instead.
#pragma once

#include <bit>
#include <cstdint>

namespace veltrane::cpu {

namespace fused_detail {

inline double magnitude(double x) noexcept { return x < 0.0 ? -x : x; }

struct Pair {
  double hi;
  double lo;
};

inline Pair two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

inline Pair split(double a) noexcept {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

}  // namespace fused_detail

inline double software_fma(double a, double b, double c) noexcept {
  using fused_detail::magnitude;
  const double p = a * b;
  // A zero product is exact, and so is its sum with c (its sign too).
  const bool in_range =
      magnitude(a) < 0x1p995 && magnitude(b) < 0x1p995 && magnitude(p) > 0x1p-969 && c - c == 0.0;
  if (!in_range) return p + c;
  const fused_detail::Pair x = fused_detail::split(a);
  const fused_detail::Pair y = fused_detail::split(b);
  // a b = p + e exactly.
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  const fused_detail::Pair t = fused_detail::two_sum(c, p);
  // t.lo + e rounded to odd: an inexact sum takes the odd neighbour.
  const fused_detail::Pair v = fused_detail::two_sum(t.lo, e);
  double odd = v.hi;
  auto bits = std::bit_cast<std::uint64_t>(odd);
  if (v.lo != 0.0 && (bits & 1) == 0) {
    bits = (v.lo > 0.0) == (odd > 0.0) ? bits + 1 : bits - 1;
    odd = std::bit_cast<double>(bits);
  }
  return t.hi + odd;
}

}  // namespace veltrane::cpu
