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
//   both(m, n)                 the intersection of two masks
//   any(m)                     whether m holds in some lane (a case no lane
//                              needs is skipped; each lane's steps stay the same)
//   all(m)                     whether m holds in every lane
//   select(m, a, b)            a where m holds, else b
//   abs(a), sign(a)            the magnitude; the sign bit alone
//   with_sign(a, s)            a (non-negative) with the sign bits of s
//   flip(a)                    a with its sign bit inverted
//   kLanes, load(p), store(p, v)  the width and unaligned memory access
//   pow2(k)                    2^k for integer-valued k in [-1022, 1023]
//   exponent_field(a)          the biased exponent field of a (sign clear) as a double
//   significand(a)             a with the exponent of 1: in [1, 2) for a normal a
//   gather(table, i)           table[i] for an integer-valued i inside the table
//   gather_bits(table, s, o, m)  table[(bits of s + o) & m]
//   gather_pair_bits(pairs, s, o, m, hi, lo)  (optional) pairs[2 i] and
//                              pairs[2 i + 1] for i = (bits of s + o) & m
//   pow2_bits(s, o, h)         2^((bits of s + o) >> h), the bits above the
//                              exponent field falling off
//
// Accuracy (checked against MPFR by the tests): at most 1 ulp from the
// correctly rounded result for every input. The results are kept as an
// unevaluated sum of two doubles until the last addition, so each function
// rounds about once.
#pragma once

#include <cstdint>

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

// a × b exactly as hi + lo (Dekker, without fused multiply-add). A lane
// type with a fused multiply-add (fused_error(a, b, p) = a × b - p rounded
// once) takes it for a group whose factors all lie in [2^-480, 2^480]:
// there no step of Dekker's overflows or underflows, so his error is the
// exact one, which the fused form rounds to itself.
template <class L>
Pair<L> two_product(typename L::V a, typename L::V b) {
  const auto split = [](typename L::V x) {
    const auto c = L::mul(L::set(kSplit), x);
    const auto hi = L::sub(c, L::sub(c, x));
    return Pair<L>{hi, L::sub(x, hi)};
  };
  const auto p = L::mul(a, b);
  if constexpr (requires { L::fused_error(a, b, p); }) {
    const auto inside = [](typename L::V x) {
      const auto m = L::abs(x);
      return L::both(L::gt(m, L::set(0x1p-481)), L::lt(m, L::set(0x1p480)));
    };
    if (L::all(L::both(inside(a), inside(b)))) return {p, L::fused_error(a, b, p)};
  }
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

// x = (64 k + j) (ln 2 / 64) + r with |r| <= about ln 2 / 128: s holds
// n = 64 k + j in its low bits (n + 1.5 × 2^52), so the table's index and
// 2^k come from its bits; r is one double (its rounding is below 2^-61 of
// the result).
template <class L>
struct BitsReduced {
  typename L::V s;
  typename L::V n;
  typename L::V r;
};

// c - a × b for a product a × b that is exact: a lane type with a fused
// multiply-add (fused_sub(c, a, b), rounded once) takes it, the same bits.
template <class L>
typename L::V sub_exact_product(typename L::V c, typename L::V a, typename L::V b) {
  if constexpr (requires { L::fused_sub(c, a, b); }) {
    return L::fused_sub(c, a, b);
  } else {
    return L::sub(c, L::mul(a, b));
  }
}

template <class L>
BitsReduced<L> reduce_bits(typename L::V x) {
  const auto s = L::add(L::mul(x, L::set(kSixtyFourOverLn2)), L::set(kRound));
  const auto n = L::sub(s, L::set(kRound));
  // n times the high part (32 bits) is exact for |n| < 2^21 (the lanes
  // whose n is larger are replaced).
  const auto hi = sub_exact_product<L>(x, n, L::set(kLn2Hi / 64.0));
  return {s, n, L::sub(hi, L::mul(n, L::set(kLn2Lo / 64.0)))};
}

// Of n = 64 k + j with j in [-32, 31]: n + 32 = 64 k + (j + 32).
constexpr std::uint64_t kSixtyFourthsOffset = 32;

// 2^(j/64) as hi + lo from the table, j the low bits of s: one load of
// the pair a lane where the lane type has it, else one from each table.
template <class L>
Pair<L> exp2_sixty_fourths(typename L::V s) {
  if constexpr (requires(typename L::V v) {
                  L::gather_pair_bits(detail::kExp2SixtyFourthsPairs.v, s, 0, 0, v, v);
                }) {
    Pair<L> t;
    L::gather_pair_bits(detail::kExp2SixtyFourthsPairs.v, s, kSixtyFourthsOffset, 63, t.hi, t.lo);
    return t;
  } else {
    return {L::gather_bits(detail::kExp2SixtyFourthsHi, s, kSixtyFourthsOffset, 63),
            L::gather_bits(detail::kExp2SixtyFourthsLo, s, kSixtyFourthsOffset, 63)};
  }
}

// 2^(j/64) (1 + E) as hi + lo, the low part within 2^-59 of the sum:
// the table's pair plus its product with E = e^r - 1, the Taylor series to
// r^6 (truncated below 2^-66) by Estrin's scheme.
template <class L>
Pair<L> exp_sixty_fourths(const BitsReduced<L>& red) {
  const Pair<L> t = exp2_sixty_fourths<L>(red.s);
  const auto t_hi = t.hi;
  const auto t_lo = t.lo;
  const auto r = red.r;
  const auto r2 = L::mul(r, r);
  const auto r4 = L::mul(r2, r2);
  const auto pair = [&](int i) {
    return L::add(L::set(kInverseFactorial[i]), L::mul(L::set(kInverseFactorial[i + 1]), r));
  };
  const auto q =
      L::add(L::add(pair(0), L::mul(pair(2), r2)), L::mul(L::set(kInverseFactorial[4]), r4));
  const auto e = L::add(r, L::mul(r2, q));
  return {t_hi, L::add(t_lo, L::mul(t_hi, e))};
}

// e^x for |x| <= 708: 2^k is a normal double and the scaling exact.
template <class L>
typename L::V exp_inside(typename L::V x) {
  const BitsReduced<L> red = reduce_bits<L>(x);
  const Pair<L> m = exp_sixty_fourths<L>(red);
  return L::mul(L::add(m.hi, m.lo), L::pow2_bits(red.s, kSixtyFourthsOffset, 6));
}

// e^x for |x| > 708: beyond these the result is +inf or rounds to 0 either
// way; the scaling may overflow or round once into the subnormals.
template <class L>
typename L::V exp_outside(typename L::V x) {
  const BitsReduced<L> far = reduce_bits<L>(clamp<L>(x, -746.0, 710.0));
  const Pair<L> mf = exp_sixty_fourths<L>(far);
  // The k of the table's index: n = 64 k + j with j in [-32, 31], so
  // (n + 1/2) / 64 is within 63/128 of k and rounds to it.
  const auto k =
      L::sub(L::add(L::mul(L::add(far.n, L::set(0.5)), L::set(1.0 / 64.0)), L::set(kRound)),
             L::set(kRound));
  return scale<L>(L::add(mf.hi, mf.lo), k);
}

// A lane takes the inside form, the outside form or NaN by its input; one
// double at a time takes only its own.
template <class L>
typename L::V exp(typename L::V x) {
  if constexpr (L::kLanes == 1) {
    if (L::abs(x) <= 708.0) return exp_inside<L>(x);
    if (x != x) return x + x;
    return exp_outside<L>(x);
  } else {
    auto result = exp_inside<L>(x);
    const auto extreme = L::gt(L::abs(x), L::set(708.0));
    if (L::any(extreme)) result = L::select(extreme, exp_outside<L>(x), result);
    return L::select(L::is_nan(x), L::add(x, x), result);
  }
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
  if constexpr (L::kLanes == 1) {
    if (!(L::abs(x) >= 0x1p-54)) return x != x ? x + x : x;
    const Pair<L> parts = expm1_parts<L>(clamp<L>(x, -40.0, 710.0));
    return L::add(parts.hi, parts.lo);
  }
  const auto clamped = clamp<L>(x, -40.0, 710.0);
  const Pair<L> parts = expm1_parts<L>(L::select(L::is_nan(x), L::set(0.0), clamped));
  const auto result = L::add(parts.hi, parts.lo);
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-54));
  return L::select(L::is_nan(x), L::add(x, x), L::select(tiny, x, result));
}

// tanh |x| for |x| < 1/32: |x| + |x| z P(z) with z = x^2, the odd Taylor
// series to x^11 (the next term is below 2^-68 of the result).
constexpr double kTanhTerms[] = {-1.0 / 3.0, 2.0 / 15.0, -17.0 / 315.0, 62.0 / 2835.0,
                                 -1382.0 / 155925.0};
constexpr double kTanhSmall = 0x1p-5;
// Above 19.07, 1 - tanh |x| is below half an ulp of 1.
constexpr double kTanhSaturated = 19.07;
// Above 9, 2 / (e^(2|x|) + 1) is below 2^-24 and 1 minus its 26-bit head
// would round.
constexpr double kTanhFar = 9.0;
constexpr double kTanhFarNext = 0x1.2000000000001p3;  // the double after 9

// The high 26 bits of a (Dekker's split): exact products with another such.
template <class L>
typename L::V head26(typename L::V a) {
  const auto c = L::mul(L::set(kSplit), a);
  return L::sub(c, L::sub(c, a));
}

template <class L>
typename L::V tanh_series(typename L::V a) {
  const auto z = L::mul(a, a);
  const auto z2 = L::mul(z, z);
  const auto pair = [&](int i) {
    return L::add(L::set(kTanhTerms[i]), L::mul(L::set(kTanhTerms[i + 1]), z));
  };
  const auto p =
      L::add(L::add(pair(0), L::mul(pair(2), z2)), L::mul(L::set(kTanhTerms[4]), L::mul(z2, z2)));
  return L::add(a, L::mul(L::mul(a, z), p));
}

// 1 - tanh a = 2 / (E + 1) = head + tail for a >= 1/32, with E = e^(2a)
// from the table of 2^(j/64), kept as hi + lo (about 2^-59 relative). The
// quotient is formed from a 26-bit head whose remainder 2 - head (E + 1)
// is exact, so it is known far beyond a double, and 1 minus the head is
// exact. (Lanes past the saturation, infinite or NaN take garbage here.)
// In two steps, (E + 1) / 2 and then the quotient, so that a block can
// overlap one group's table loads with another's division. Every value
// of the first step is half the one E + 1 itself would take: each
// rounding is the same (none is near the subnormals), and the halves save
// the quotient's own halving.
template <class L>
Pair<L> tanh_denominator(typename L::V a) {
  // The reduction of 2a: 2a × 64/ln 2 is a × 128/ln 2 (doubling is exact),
  // so s does not wait for the doubling.
  const auto y = L::add(a, a);
  const auto s = L::add(L::mul(a, L::set(2.0 * kSixtyFourOverLn2)), L::set(kRound));
  const auto n = L::sub(s, L::set(kRound));
  // n times the high part (32 bits) is exact for |n| < 2^21 (the lanes
  // whose n is larger are replaced).
  const auto r =
      L::sub(sub_exact_product<L>(y, n, L::set(kLn2Hi / 64.0)), L::mul(n, L::set(kLn2Lo / 64.0)));
  // E / 2 = 2^(floor(n / 64) - 1) × the turned table's entry n mod 64;
  // 0 <= n < 2^12 below the saturation, so the scalings are exact. The
  // head of (E + 1) / 2 is formed beside the series.
  const auto scale = L::pow2_bits(s, static_cast<std::uint64_t>(-64), 6);
  Pair<L> t;
  if constexpr (requires(typename L::V v) {
                  L::gather_pair_bits(detail::kExp2SixtyFourthsTurned.pairs, s, 0, 0, v, v);
                }) {
    L::gather_pair_bits(detail::kExp2SixtyFourthsTurned.pairs, s, 0, 63, t.hi, t.lo);
  } else {
    t = {L::gather_bits(detail::kExp2SixtyFourthsTurned.hi, s, 0, 63),
         L::gather_bits(detail::kExp2SixtyFourthsTurned.lo, s, 0, 63)};
  }
  const auto t_hi = L::mul(t.hi, scale);
  const auto t_lo = L::mul(t.lo, scale);
  // 2a >= 1/16 rounds to n >= 6 sixty-fourths, so t_hi >= 1/2 and
  // Dekker's sum is exact, the same pair as Knuth's.
  const Pair<L> head = fast_two_sum<L>(t_hi, L::set(0.5));
  // (E + 1) / 2 = head + t_lo + T (r + r^2 q), with e^r - 1 = r + r^2 q the
  // Taylor series to r^6 (truncated below 2^-66); the terms are added
  // from the smallest, each below 2^-7 of the sum.
  const auto r2 = L::mul(r, r);
  const auto pair = [&](int i) {
    return L::add(L::set(kInverseFactorial[i]), L::mul(L::set(kInverseFactorial[i + 1]), r));
  };
  const auto q =
      L::add(pair(0), L::mul(r2, L::add(pair(2), L::mul(r2, L::set(kInverseFactorial[4])))));
  const auto linear = L::add(L::add(head.lo, t_lo), L::mul(t_hi, r));
  return fast_two_sum<L>(head.hi, L::add(linear, L::mul(L::mul(t_hi, r2), q)));
}

// The quotient 2 / (E + 1) = 1 / h for the half h = (E + 1) / 2.
template <class L>
Pair<L> tanh_quotient(const Pair<L>& h) {
  const auto h_head = head26<L>(h.hi);
  const auto h_tail = L::add(L::sub(h.hi, h_head), h.lo);
  const auto u0 = L::div(L::set(1.0), h.hi);
  const auto u_head = head26<L>(u0);
  // Both products of heads are exact, and 1 minus the first is exact:
  // half of the remainder 2 - u_head (E + 1).
  const auto half_remainder =
      L::sub(sub_exact_product<L>(L::set(1.0), u_head, h_head), L::mul(u_head, h_tail));
  return {u_head, L::mul(half_remainder, u0)};
}

template <class L>
Pair<L> tanh_complement(typename L::V a) {
  return tanh_quotient<L>(tanh_denominator<L>(a));
}

// tanh a = 1 - head - tail, the last subtraction rounding once. Below 9
// the head comes off first (exactly); above, the tail is below half an ulp
// of the head and the two are added first.
template <class L>
typename L::V tanh_near(const Pair<L>& u) {
  return L::sub(L::sub(L::set(1.0), u.hi), u.lo);
}
template <class L>
typename L::V tanh_far(const Pair<L>& u) {
  return L::sub(L::set(1.0), L::add(u.hi, u.lo));
}

// Below 1/32 the cancellation in 1 - u would magnify E's error past the
// bound, and the series takes over. A lane takes the series, the near or
// the far form, 1 or NaN by its input; the lanes of a group that need no
// other case take only theirs, and one double at a time takes only its own.
template <class L>
typename L::V tanh(typename L::V x) {
  const auto a = L::abs(x);
  if constexpr (L::kLanes == 1) {
    double magnitude = 1.0;
    if (a < kTanhSmall) {
      magnitude = tanh_series<L>(a);
    } else if (!(a <= kTanhSaturated)) {
      if (a != a) return x + x;
    } else {
      const Pair<L> u = tanh_complement<L>(a);
      magnitude = a > kTanhFar ? tanh_far<L>(u) : tanh_near<L>(u);
    }
    return __builtin_copysign(magnitude, x);
  } else {
    const auto small = L::lt(a, L::set(kTanhSmall));
    auto magnitude = L::set(1.0);
    if (L::any(small)) {
      magnitude = L::select(small, tanh_series<L>(a), magnitude);
      if (L::all(small)) return L::with_sign(magnitude, L::sign(x));
    }
    // Every lane at most 9 (none NaN): the series or the near form.
    const bool near_only = L::all(L::lt(a, L::set(kTanhFarNext)));
    const auto working = L::gt(a, L::set(0x1.fffffffffffffp-6));
    if (near_only || L::any(working)) {
      const Pair<L> u = tanh_complement<L>(a);
      if (near_only) return L::with_sign(L::select(small, magnitude, tanh_near<L>(u)), L::sign(x));
      const auto t = L::select(L::gt(a, L::set(kTanhFar)), tanh_far<L>(u), tanh_near<L>(u));
      magnitude = L::select(working, L::select(L::gt(a, L::set(kTanhSaturated)), L::set(1.0), t),
                            magnitude);
    }
    const auto result = L::with_sign(magnitude, L::sign(x));
    return L::select(L::is_nan(x), L::add(x, x), result);
  }
}

// tanh x for lanes of any input given u = tanh_complement(|x|) for every
// lane (garbage where no lane uses it): each lane takes tanh's case and
// value by its input.
template <class L>
typename L::V tanh_with_complement(typename L::V x, const Pair<L>& u) {
  const auto a = L::abs(x);
  auto magnitude = L::select(L::gt(a, L::set(kTanhFar)), tanh_far<L>(u), tanh_near<L>(u));
  magnitude = L::select(L::gt(a, L::set(kTanhSaturated)), L::set(1.0), magnitude);
  const auto small = L::lt(a, L::set(kTanhSmall));
  if (L::any(small)) magnitude = L::select(small, tanh_series<L>(a), magnitude);
  return L::select(L::is_nan(x), L::add(x, x), L::with_sign(magnitude, L::sign(x)));
}

// tanh of a group of lanes: where every magnitude lies in [2^-5, 9] (none
// NaN), the only case a saturating stage usually meets, the near form alone,
// decided by one test of the whole group; else each lane by its input.
template <class L>
typename L::V tanh_group(typename L::V x) {
  const auto a = L::abs(x);
  const auto near = L::both(L::gt(a, L::set(0x1.fffffffffffffp-6)), L::lt(a, L::set(kTanhFarNext)));
  if (L::all(near)) return L::with_sign(tanh_near<L>(tanh_complement<L>(a)), L::sign(x));
  return tanh<L>(x);
}

}  // namespace
}  // namespace veltrane::math::lanes
