// The engine's exp, expm1 and tanh, written once over a lane type and
// included by the scalar file and by the file of each instruction set. Every
// step is a plain IEEE-754 operation (no fused multiply-add: the build keeps
// -ffp-contract=off) or an integer operation on the bits, and every lane
// takes every step whatever its input (cases are chosen by selects), so a
// lane of any width gives the scalar form's bits.
//
// A lane type L provides:
//   V, M                       a vector of doubles and a mask over it
//   set(c)                     c in every lane
//   add, sub, mul, div         lane by lane, rounded to nearest
//   lt(a, b), gt(a, b)         ordered comparisons (false where either is NaN)
//   is_nan(a), either(m, n)    NaN lanes; the union of two masks
//   any(m)                     whether m holds in some lane (a case no lane
//                              needs is skipped; each lane's steps stay the same)
//   select(m, a, b)            a where m holds, else b
//   abs(a), sign(a)            the magnitude; the sign bit alone
//   with_sign(a, s)            a (non-negative) with the sign bits of s
//   flip(a)                    a with its sign bit inverted
//   kLanes, load(p), store(p, v)  the width and unaligned memory access
//   pow2(k)                    2^k for integer-valued k in [-1022, 1023]
//   exponent_field(a)          the biased exponent field of a (sign clear) as a double
//   significand(a)             a with the exponent of 1: in [1, 2) for a normal a
//   gather(table, i)           table[i] for an integer-valued i inside the table
//
// Accuracy (checked against MPFR by the tests): at most 1 ulp from the
// correctly rounded result for every input. The results are kept as an
// unevaluated sum of two doubles until the last addition, so each function
// rounds about once.
#pragma once

#include "core/math/math_exp_table.hpp"

namespace veltrane::math::lanes {
namespace {

// ln 2 in two parts: the high part has 32 significant bits, so k × high part
// is exact for every reduction count used here.
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kSixtyFourOverLn2 = 64.0 * kInvLn2;
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
// Adding 1.5 × 2^52 rounds a double below 2^51 to an integer.
constexpr double kRound = 6755399441055744.0;
// Dekker's split of a double into two halves of 26 bits.
constexpr double kSplit = 134217729.0;

// Taylor coefficients 1/n! for n = 2 .. 14: e^r - 1 - r = r^2 × P(r), with
// the truncation below 2^-61 of the result for |r| <= ln 2 / 2.
constexpr double kInverseFactorial[] = {
    1.0 / 2.0,         1.0 / 6.0,          1.0 / 24.0,          1.0 / 120.0,     1.0 / 720.0,
    1.0 / 5040.0,      1.0 / 40320.0,      1.0 / 362880.0,      1.0 / 3628800.0, 1.0 / 39916800.0,
    1.0 / 479001600.0, 1.0 / 6227020800.0, 1.0 / 87178291200.0,
};

template <class L>
struct Pair {
  typename L::V hi;
  typename L::V lo;
};

// a + b exactly as hi + lo, for any a and b (Knuth).
template <class L>
Pair<L> two_sum(typename L::V a, typename L::V b) {
  const auto s = L::add(a, b);
  const auto bb = L::sub(s, a);
  const auto err = L::add(L::sub(a, L::sub(s, bb)), L::sub(b, bb));
  return {s, err};
}

// a + b exactly as hi + lo when |a| >= |b| (Dekker).
template <class L>
Pair<L> fast_two_sum(typename L::V a, typename L::V b) {
  const auto s = L::add(a, b);
  return {s, L::sub(b, L::sub(s, a))};
}

// a × b exactly as hi + lo (Dekker, without fused multiply-add).
template <class L>
Pair<L> two_product(typename L::V a, typename L::V b) {
  const auto split = [](typename L::V x) {
    const auto c = L::mul(L::set(kSplit), x);
    const auto hi = L::sub(c, L::sub(c, x));
    return Pair<L>{hi, L::sub(x, hi)};
  };
  const auto p = L::mul(a, b);
  const Pair<L> as = split(a);
  const Pair<L> bs = split(b);
  const auto err = L::add(
      L::add(L::add(L::sub(L::mul(as.hi, bs.hi), p), L::mul(as.hi, bs.lo)), L::mul(as.lo, bs.hi)),
      L::mul(as.lo, bs.lo));
  return {p, err};
}

// x = k ln 2 + r with |r| <= about ln 2 / 2, r as hi + lo; k integer-valued.
template <class L>
struct Reduced {
  typename L::V k;
  Pair<L> r;
};

template <class L>
Reduced<L> reduce(typename L::V x) {
  const auto k = L::sub(L::add(L::mul(x, L::set(kInvLn2)), L::set(kRound)), L::set(kRound));
  const auto hi = L::sub(x, L::mul(k, L::set(kLn2Hi)));  // exact
  const auto lo = L::mul(k, L::set(kLn2Lo));
  const auto r = L::sub(hi, lo);
  return {k, {r, L::sub(L::sub(hi, r), lo)}};
}

// e^r - 1 as hi + lo for the reduced r.
template <class L>
Pair<L> expm1_reduced(const Pair<L>& r) {
  // P(r) by Estrin's scheme: pairs in r, then r^2, r^4, r^8, so the chain
  // of dependent steps is four deep rather than twelve.
  const auto x = r.hi;
  const auto x2 = L::mul(x, x);
  const auto x4 = L::mul(x2, x2);
  const auto x8 = L::mul(x4, x4);
  const auto pair = [&](int i) {
    return L::add(L::set(kInverseFactorial[i]), L::mul(L::set(kInverseFactorial[i + 1]), x));
  };
  const auto u0 = L::add(pair(0), L::mul(pair(2), x2));
  const auto u1 = L::add(pair(4), L::mul(pair(6), x2));
  const auto u2 = L::add(pair(8), L::mul(pair(10), x2));
  const auto v0 = L::add(u0, L::mul(u1, x4));
  const auto v1 = L::add(u2, L::mul(L::set(kInverseFactorial[12]), x4));
  const auto p = L::add(v0, L::mul(v1, x8));
  const auto s = L::mul(x2, p);
  // The low part of r enters through the derivative e^r, to first order.
  const auto tail = L::add(s, L::add(r.lo, L::mul(r.lo, r.hi)));
  return fast_two_sum<L>(r.hi, tail);
}

// m × 2^k for integer-valued k in [-1100, 1100] and m near 1: two exact
// scalings, the second rounding once where the result is subnormal.
template <class L>
typename L::V scale(typename L::V m, typename L::V k) {
  const auto k1 = L::sub(L::add(L::mul(k, L::set(0.5)), L::set(kRound)), L::set(kRound));
  const auto k2 = L::sub(k, k1);
  return L::mul(L::mul(m, L::pow2(k1)), L::pow2(k2));
}

template <class L>
typename L::V clamp(typename L::V x, double lo, double hi) {
  return L::select(L::gt(x, L::set(hi)), L::set(hi),
                   L::select(L::lt(x, L::set(lo)), L::set(lo), x));
}

// x = k ln 2 + (j / 64) ln 2 + r with j in [-32, 32] and |r| <= about
// ln 2 / 128, r as hi + lo; k and j integer-valued.
template <class L>
struct TableReduced {
  typename L::V k;
  typename L::V j;
  Pair<L> r;
};

template <class L>
TableReduced<L> reduce_sixty_fourths(typename L::V x) {
  const auto n =
      L::sub(L::add(L::mul(x, L::set(kSixtyFourOverLn2)), L::set(kRound)), L::set(kRound));
  // n times the high part (32 bits) is exact for |n| < 2^21.
  const auto hi = L::sub(x, L::mul(n, L::set(kLn2Hi / 64.0)));
  const auto lo = L::mul(n, L::set(kLn2Lo / 64.0));
  const auto r = L::sub(hi, lo);
  const auto k = L::sub(L::add(L::mul(n, L::set(1.0 / 64.0)), L::set(kRound)), L::set(kRound));
  return {k, L::sub(n, L::mul(k, L::set(64.0))), {r, L::sub(L::sub(hi, r), lo)}};
}

// e^r - 1 as hi + lo for |r| <= about ln 2 / 128: the Taylor series to r^7
// (truncated below 2^-66 of the result), by Estrin's scheme.
template <class L>
Pair<L> expm1_short(const Pair<L>& r) {
  const auto x = r.hi;
  const auto x2 = L::mul(x, x);
  const auto x4 = L::mul(x2, x2);
  const auto pair = [&](int i) {
    return L::add(L::set(kInverseFactorial[i]), L::mul(L::set(kInverseFactorial[i + 1]), x));
  };
  const auto p = L::add(L::add(pair(0), L::mul(pair(2), x2)), L::mul(pair(4), x4));
  const auto s = L::mul(x2, p);
  const auto tail = L::add(s, L::add(r.lo, L::mul(r.lo, r.hi)));
  return fast_two_sum<L>(r.hi, tail);
}

template <class L>
typename L::V exp(typename L::V x) {
  // Beyond these the result is +inf or rounds to 0 either way.
  const auto clamped = clamp<L>(x, -746.0, 710.0);
  const TableReduced<L> red =
      reduce_sixty_fourths<L>(L::select(L::is_nan(x), L::set(0.0), clamped));
  // 2^(j/64) (1 + E): the table's high part plus a correction of at most
  // about 1/64 of it, so the sum rounds about once.
  const auto index = L::add(red.j, L::set(32.0));
  const auto t_hi = L::gather(detail::kExp2SixtyFourthsHi, index);
  const auto t_lo = L::gather(detail::kExp2SixtyFourthsLo, index);
  const Pair<L> e = expm1_short<L>(red.r);
  const auto m = L::add(t_hi, L::add(t_lo, L::mul(t_hi, L::add(e.hi, e.lo))));
  const auto result = scale<L>(m, red.k);
  return L::select(L::is_nan(x), L::add(x, x), result);
}

// e^x - 1 as hi + lo for |x| <= 40 (and larger, when only the high part is
// used): 2^k (1 + E) - 1 with E = e^r - 1. (The table's reduction would
// need an exact product T E here, which costs more than the longer series
// it saves.)
template <class L>
Pair<L> expm1_parts(typename L::V x) {
  const Reduced<L> red = reduce<L>(x);
  const Pair<L> e = expm1_reduced<L>(red.r);
  // |k| <= 53: 2^k - 1 is exact and 2^k E is exact.
  const auto p = L::pow2(clamp<L>(red.k, -1022.0, 1023.0));
  const Pair<L> near = two_sum<L>(L::sub(p, L::set(1.0)), L::mul(p, e.hi));
  const auto near_lo = L::add(near.lo, L::mul(p, e.lo));
  const auto k_big = L::gt(red.k, L::set(53.0));
  const auto k_small = L::lt(red.k, L::set(-53.0));
  Pair<L> out{near.hi, near_lo};
  if (L::any(k_big)) {
    // k > 53: 2^(k-1) (1 + E) - 1/2, doubled at the end (2^k may overflow).
    const auto half = L::pow2(clamp<L>(L::sub(red.k, L::set(1.0)), -1022.0, 1023.0));
    const Pair<L> m = fast_two_sum<L>(L::set(1.0), e.hi);
    const auto big_lo = L::sub(L::mul(half, L::add(m.lo, e.lo)), L::set(0.5));
    const Pair<L> big = fast_two_sum<L>(L::mul(half, m.hi), big_lo);
    out.hi = L::select(k_big, L::mul(big.hi, L::set(2.0)), out.hi);
    out.lo = L::select(k_big, L::mul(big.lo, L::set(2.0)), out.lo);
  }
  if (L::any(k_small)) {
    // k < -53: -1 + 2^k (1 + E), the second term below half an ulp of 1.
    const auto small = L::mul(p, L::add(L::set(1.0), L::add(e.hi, e.lo)));
    out.hi = L::select(k_small, L::set(-1.0), out.hi);
    out.lo = L::select(k_small, small, out.lo);
  }
  return out;
}

template <class L>
typename L::V expm1(typename L::V x) {
  // Below -40 the result rounds to -1; below 2^-54 in magnitude it is x.
  const auto clamped = clamp<L>(x, -40.0, 710.0);
  const Pair<L> parts = expm1_parts<L>(L::select(L::is_nan(x), L::set(0.0), clamped));
  const auto result = L::add(parts.hi, parts.lo);
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-54));
  return L::select(L::is_nan(x), L::add(x, x), L::select(tiny, x, result));
}

// tanh |x| = e / (e + 2) with e = e^(2|x|) - 1 kept as hi + lo, and the
// division corrected by its exact remainder, so only the last addition
// rounds noticeably.
template <class L>
typename L::V tanh(typename L::V x) {
  const auto a = L::abs(x);
  // Above 19.07, 1 - tanh |x| is below half an ulp of 1; below 2^-28,
  // |x| - tanh |x| is below half an ulp of |x|.
  const auto saturated = L::gt(a, L::set(19.07));
  const auto tiny = L::lt(a, L::set(0x1p-28));
  const auto y = L::mul(L::set(2.0), clamp<L>(L::select(L::is_nan(x), L::set(0.0), a), 0.0, 19.07));
  const Pair<L> e = expm1_parts<L>(y);
  const Pair<L> d0 = fast_two_sum<L>(L::select(L::gt(e.hi, L::set(2.0)), e.hi, L::set(2.0)),
                                     L::select(L::gt(e.hi, L::set(2.0)), L::set(2.0), e.hi));
  const auto d_lo = L::add(d0.lo, e.lo);
  // One division: q from the reciprocal is within about an ulp, and the
  // exact remainder times the reciprocal takes it the rest of the way.
  const auto inverse = L::div(L::set(1.0), d0.hi);
  const auto q = L::mul(e.hi, inverse);
  const Pair<L> qd = two_product<L>(q, d0.hi);
  const auto remainder = L::add(L::sub(L::sub(e.hi, qd.hi), qd.lo), L::sub(e.lo, L::mul(q, d_lo)));
  const auto t = L::add(q, L::mul(remainder, inverse));
  const auto magnitude = L::select(saturated, L::set(1.0), t);
  const auto result = L::select(tiny, x, L::with_sign(magnitude, L::sign(x)));
  return L::select(L::is_nan(x), L::add(x, x), result);
}

}  // namespace
}  // namespace veltrane::math::lanes
