// The engine's sin and cos, of radians and of turns (sin 2 pi t), written
// once over a lane type like exp and tanh (math_lanes.hpp holds the rules).
// The argument is reduced to a quadrant and r in [-pi/4, pi/4] carried as
// hi + lo: radians by pi/2 in four parts (Cody and Waite) below 2^20 and
// through the bits of 2/pi beyond (math_reduce.cpp, one lane at a time);
// turns exactly, by whole and quarter turns, then times 2 pi in two parts.
// sin r and cos r are Taylor series (truncated below 2^-62 of the result on
// [-pi/4, pi/4]) with the leading terms kept exact.
#pragma once

#include <cstddef>
#include <limits>

#include "core/math/math_lanes.hpp"
#include "core/math/math_reduce.hpp"

namespace veltrane::math::lanes {
namespace {

// pi/2 in four parts: the first three of 33 significant bits, so k times
// each is exact for |k| < 2^20.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2ep-69;
constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kTwoPiHi = 0x1.921fb54442d18p+2;
constexpr double kTwoPiLo = 0x1.1a62633145c07p-52;
constexpr double kLargeRadians = 0x1p20;
constexpr double kInf = std::numeric_limits<double>::infinity();

// (-1)^n / (2n + 1)! for n = 1 .. 9 and (-1)^n / (2n)! for n = 2 .. 9.
constexpr double kSinTerms[] = {
    -1.0 / 6.0,
    1.0 / 120.0,
    -1.0 / 5040.0,
    1.0 / 362880.0,
    -1.0 / 39916800.0,
    1.0 / 6227020800.0,
    -1.0 / 1307674368000.0,
    1.0 / 355687428096000.0,
    -1.0 / 121645100408832000.0,
};
constexpr double kCosTerms[] = {
    1.0 / 24.0,        -1.0 / 720.0,         1.0 / 40320.0,          -1.0 / 3628800.0,
    1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0, -1.0 / 6402373705728000.0,
};

template <class L>
struct Quadrant {
  typename L::V q;  // 0, 1, 2 or 3
  Pair<L> r;
};

template <class L>
typename L::V round_small(typename L::V v) {  // |v| < 2^51
  return L::sub(L::add(v, L::set(kRound)), L::set(kRound));
}

// k mod 4 for integer-valued k with |k| < 2^50.
template <class L>
typename L::V mod4(typename L::V k) {
  const auto quarter = round_small<L>(L::sub(L::mul(k, L::set(0.25)), L::set(0.375)));
  return L::sub(k, L::mul(quarter, L::set(4.0)));
}

template <class L>
Quadrant<L> reduce_radians(typename L::V x) {
  const auto a = L::abs(x);
  // Large and finite; NaN and inf lanes are reduced as 0 and replaced later.
  const auto large =
      L::gt(L::select(L::lt(a, L::set(kInf)), a, L::set(0.0)), L::set(kLargeRadians));
  const auto y = L::select(L::gt(a, L::set(kLargeRadians)), L::set(0.0), x);
  const auto k = round_small<L>(L::mul(y, L::set(kTwoOverPi)));
  if constexpr (L::kLanes > 1) {
    // Every lane within pi/4 of 0 (k = +0) and none large: the steps below
    // subtract zeros and leave quadrant 0 with r = y + 0 (a zero's sign
    // dropped) and no low part.
    if (L::all(L::lt(L::abs(k), L::set(0.5))) && !L::any(large)) {
      return {L::set(0.0), {L::add(y, L::set(0.0)), L::set(0.0)}};
    }
  }
  const auto s0 = L::sub(y, L::mul(k, L::set(kHalfPi1)));  // exact
  const Pair<L> s1 = two_sum<L>(s0, L::flip(L::mul(k, L::set(kHalfPi2))));
  const Pair<L> s2 = two_sum<L>(s1.hi, L::flip(L::mul(k, L::set(kHalfPi3))));
  const auto lo = L::sub(L::add(s1.lo, s2.lo), L::mul(k, L::set(kHalfPi4)));
  Quadrant<L> out{mod4<L>(k), fast_two_sum<L>(s2.hi, lo)};
  if (L::any(large)) {
    alignas(64) double xs[L::kLanes] = {};
    alignas(64) double qs[L::kLanes] = {};
    alignas(64) double his[L::kLanes] = {};
    alignas(64) double los[L::kLanes] = {};
    L::store(xs, x);
    for (std::size_t i = 0; i < L::kLanes; ++i) {
      const double v = xs[i];
      const double magnitude = v < 0 ? -v : v;
      const bool big = magnitude > kLargeRadians && magnitude < kInf;
      const detail::LargeReduction red =
          big ? detail::reduce_large_half_pi(v) : detail::LargeReduction{0.0, 0.0, 0.0};
      qs[i] = red.quadrant;
      his[i] = red.hi;
      los[i] = red.lo;
    }
    out.q = L::select(large, L::load(qs), out.q);
    out.r.hi = L::select(large, L::load(his), out.r.hi);
    out.r.lo = L::select(large, L::load(los), out.r.lo);
  }
  return out;
}

template <class L>
Quadrant<L> reduce_turns(typename L::V t) {
  const auto a = L::abs(t);
  // Whole turns off: exact, and nothing is left of 2^52 and beyond.
  const auto whole_offset = L::with_sign(L::set(0x1p52), L::sign(t));
  const auto whole = L::sub(L::add(t, whole_offset), whole_offset);
  const auto finite = L::lt(a, L::set(0x1p52));
  const auto u = L::select(finite, L::sub(t, whole), L::set(0.0));
  // Then quarter turns, leaving |f| <= 1/8, also exact.
  const auto n = round_small<L>(L::mul(u, L::set(4.0)));
  const auto f = L::sub(u, L::mul(n, L::set(0.25)));
  const Pair<L> p = two_product<L>(f, L::set(kTwoPiHi));
  const auto lo = L::add(p.lo, L::mul(f, L::set(kTwoPiLo)));
  return {mod4<L>(n), fast_two_sum<L>(p.hi, lo)};
}

// c[0] + c[1] z + ... + c[7] z^7 and the same to c[8] z^8, by Estrin's
// scheme: pairs in z, then z^2 and z^4, so the chain of dependent steps is
// four deep rather than eight.
template <class L>
typename L::V estrin8(const double* c, typename L::V z) {
  const auto z2 = L::mul(z, z);
  const auto z4 = L::mul(z2, z2);
  const auto pair = [&](int i) { return L::add(L::set(c[i]), L::mul(L::set(c[i + 1]), z)); };
  const auto low = L::add(pair(0), L::mul(pair(2), z2));
  const auto high = L::add(pair(4), L::mul(pair(6), z2));
  return L::add(low, L::mul(high, z4));
}

template <class L>
typename L::V estrin9(const double* c, typename L::V z) {
  const auto z2 = L::mul(z, z);
  const auto z4 = L::mul(z2, z2);
  const auto pair = [&](int i) { return L::add(L::set(c[i]), L::mul(L::set(c[i + 1]), z)); };
  const auto low = L::add(pair(0), L::mul(pair(2), z2));
  const auto high = L::add(pair(4), L::mul(pair(6), z2));
  const auto top = L::add(high, L::mul(L::set(c[8]), z4));
  return L::add(low, L::mul(top, z4));
}

// sin r for |r| <= pi/4 (r as hi + lo), as hi + lo. sin and cos take the
// series by Estrin's scheme; tan, whose quotient carries the error of both,
// by Horner's, whose rounding it was measured with.
template <class L, bool kEstrin = true>
Pair<L> sin_reduced_parts(const Pair<L>& r) {
  const auto z = L::mul(r.hi, r.hi);
  auto p = L::set(kSinTerms[8]);
  if constexpr (kEstrin) {
    p = estrin9<L>(kSinTerms, z);
  } else {
    for (int i = 7; i >= 0; --i) p = L::add(L::set(kSinTerms[i]), L::mul(p, z));
  }
  const auto tail =
      L::add(L::mul(r.hi, L::mul(z, p)), L::mul(r.lo, L::sub(L::set(1.0), L::mul(z, L::set(0.5)))));
  return fast_two_sum<L>(r.hi, tail);
}

template <class L>
typename L::V sin_reduced(const Pair<L>& r) {
  const Pair<L> s = sin_reduced_parts<L>(r);
  return s.hi;
}

// cos r for |r| <= pi/4: 1 - r^2/2 with r^2 exact and the rounding of the
// subtraction recovered.
template <class L, bool kEstrin = true>
Pair<L> cos_reduced_parts(const Pair<L>& r) {
  const Pair<L> z = two_product<L>(r.hi, r.hi);
  auto q = L::set(kCosTerms[7]);
  if constexpr (kEstrin) {
    q = estrin8<L>(kCosTerms, z.hi);
  } else {
    for (int i = 6; i >= 0; --i) q = L::add(L::set(kCosTerms[i]), L::mul(q, z.hi));
  }
  const auto half = L::mul(z.hi, L::set(0.5));
  const auto w = L::sub(L::set(1.0), half);
  const auto rounding = L::sub(L::sub(L::sub(L::set(1.0), w), half), L::mul(z.lo, L::set(0.5)));
  const auto tail = L::add(rounding, L::sub(L::mul(L::mul(z.hi, z.hi), q), L::mul(r.hi, r.lo)));
  return fast_two_sum<L>(w, tail);
}

template <class L>
typename L::V cos_reduced(const Pair<L>& r) {
  const Pair<L> c = cos_reduced_parts<L>(r);
  return c.hi;
}

// Whether sin of quadrant q plus r takes cos r (the odd quadrants), and
// whether it is negated (the last two); for cos, a quadrant further on.
template <class L>
struct QuadrantSeries {
  typename L::M odd;
  typename L::M negate;
};

template <class L>
QuadrantSeries<L> quadrant_series(typename L::V q, bool cosine) {
  if (cosine) q = L::select(L::gt(q, L::set(2.5)), L::set(0.0), L::add(q, L::set(1.0)));
  const auto half = round_small<L>(L::sub(L::mul(q, L::set(0.5)), L::set(0.25)));
  return {L::gt(L::sub(q, L::mul(half, L::set(2.0))), L::set(0.5)), L::gt(q, L::set(1.5))};
}

// As from_quadrant, from both series of r already taken.
template <class L>
typename L::V from_quadrant_series(typename L::V q, bool cosine, typename L::V sin_r,
                                   typename L::V cos_r) {
  const QuadrantSeries<L> at = quadrant_series<L>(q, cosine);
  const auto v = L::select(at.odd, cos_r, sin_r);
  return L::select(at.negate, L::flip(v), v);
}

// sin of quadrant q plus r, or cos (a quadrant further on).
template <class L>
typename L::V from_quadrant(const Quadrant<L>& red, bool cosine) {
  const QuadrantSeries<L> at = quadrant_series<L>(red.q, cosine);
  const auto odd = at.odd;
  typename L::V v;
  if constexpr (L::kLanes == 1) {
    // One lane needs one of the two (the same bits as the select).
    v = odd ? cos_reduced<L>(red.r) : sin_reduced<L>(red.r);
  } else if (L::all(odd)) {
    // Lanes that share a quadrant's parity, as neighbouring values of a
    // slowly moving argument mostly do, need one series: the select would
    // take it in every lane.
    v = cos_reduced<L>(red.r);
  } else if (!L::any(odd)) {
    v = sin_reduced<L>(red.r);
  } else {
    v = L::select(odd, cos_reduced<L>(red.r), sin_reduced<L>(red.r));
  }
  return L::select(at.negate, L::flip(v), v);
}

// Below 2^-26, sin x is x within an ulp (and keeps the sign of zero).
template <class L>
typename L::V sin(typename L::V x) {
  const auto result = from_quadrant<L>(reduce_radians<L>(x), false);
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-26));
  return L::select(
      L::is_nan(x), L::add(x, x),
      L::select(tiny, x, L::select(L::lt(L::abs(x), L::set(kInf)), result, L::sub(x, x))));
}

template <class L>
typename L::V cos(typename L::V x) {
  const auto result = from_quadrant<L>(reduce_radians<L>(x), true);
  return L::select(L::is_nan(x), L::add(x, x),
                   L::select(L::lt(L::abs(x), L::set(kInf)), result, L::sub(x, x)));
}

// cos x for x in [0, 7] (a turn and an eighth more), as a phase in turns
// times 2 pi lies: exactly the steps of `cos` that such an angle takes, so
// the same bits, without the large, infinite and NaN cases. There the
// quotient k is 0 to 4 (+0 for quadrant 0), so its quadrant and the series
// it takes follow from k itself, and the second and third parts of pi/2
// add to the remainder as fast two-sums with the same results. For the
// second, where k c2 is the larger: the remainder x - k c1 (a multiple of
// 2^-53 for k >= 1) and k c2 (a multiple of 2^-66) both lie below 2^-31,
// so their sum is exact and both forms leave a low part of +0. For the
// third: no double in (0, 7] lies within 2^-54 of a multiple of pi/2, so
// the remainder is the larger part (k c3 is below 2^-66). Where k is 0 the
// low parts, and the remainder of a -0, are zeros whose signs may differ
// from `cos`'s, which reach no result: such a lane takes the cosine
// series, whose tail adds to 1 - r^2/2, never zero.
template <class L>
Quadrant<L> reduce_in_turn(typename L::V x) {
  const auto v = L::mul(x, L::set(kTwoOverPi));
  const auto k = [&] {
    // v is at least -0: a lane type's rounding of such values, where it
    // has one, gives round_small's bits.
    if constexpr (requires { L::round_nonnegative(v); }) {
      return L::round_nonnegative(v);
    } else {
      return round_small<L>(v);
    }
  }();
  if constexpr (L::kLanes > 1) {
    if (L::all(L::lt(k, L::set(0.5)))) return {L::set(0.0), {L::add(x, L::set(0.0)), L::set(0.0)}};
  }
  const auto s0 = L::sub(x, L::mul(k, L::set(kHalfPi1)));
  // k times a negated part is the negated product, bit for bit.
  const Pair<L> s1 = fast_two_sum<L>(s0, L::mul(k, L::set(-kHalfPi2)));
  const Pair<L> s2 = fast_two_sum<L>(s1.hi, L::mul(k, L::set(-kHalfPi3)));
  const auto lo = L::sub(L::add(s1.lo, s2.lo), L::mul(k, L::set(kHalfPi4)));
  return {k, fast_two_sum<L>(s2.hi, lo)};
}

template <class L>
typename L::V cos_in_turn(typename L::V x) {
  const Quadrant<L> red = reduce_in_turn<L>(x);
  // The sine series where k is odd (1 or 3), negated where k is 1 or 2.
  const auto odd =
      L::lt(L::abs(L::sub(L::abs(L::sub(red.q, L::set(2.0))), L::set(1.0))), L::set(0.5));
  typename L::V v;
  if constexpr (L::kLanes == 1) {
    v = L::all(odd) ? sin_reduced<L>(red.r) : cos_reduced<L>(red.r);
  } else if (!L::any(odd)) {
    v = cos_reduced<L>(red.r);
  } else if (L::all(odd)) {
    v = sin_reduced<L>(red.r);
  } else {
    v = L::select(odd, sin_reduced<L>(red.r), cos_reduced<L>(red.r));
  }
  const auto negate = L::lt(L::abs(L::sub(red.q, L::set(1.5))), L::set(1.0));
  return L::select(negate, L::flip(v), v);
}

// sin x and cos x for x in [0, 7], by `cos_in_turn`'s reduction and both
// series of r, as `sin` and `cos` take them: the same bits. Where k is 0
// the low parts may be zeros of the other sign; sin's tail there adds
// r^3 times its series (nonzero past the tiny angles, which give x) to
// that zero, so neither result sees the sign.
template <class L>
[[gnu::always_inline]] inline void sincos_in_turn(typename L::V x, typename L::V& sine,
                                                  typename L::V& cosine) {
  const Quadrant<L> red = reduce_in_turn<L>(x);
  const auto sin_r = sin_reduced<L>(red.r);
  const auto cos_r = cos_reduced<L>(red.r);
  // Where k is odd (1 or 3) sin takes cos r and cos takes sin r; sin is
  // negated where k is 2 or 3, cos where k is 1 or 2.
  const auto odd =
      L::lt(L::abs(L::sub(L::abs(L::sub(red.q, L::set(2.0))), L::set(1.0))), L::set(0.5));
  const auto s = L::select(odd, cos_r, sin_r);
  const auto c = L::select(odd, sin_r, cos_r);
  const auto sin_negate = L::lt(L::abs(L::sub(red.q, L::set(2.5))), L::set(1.0));
  const auto cos_negate = L::lt(L::abs(L::sub(red.q, L::set(1.5))), L::set(1.0));
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-26));
  sine = L::select(tiny, x, L::select(sin_negate, L::flip(s), s));
  cosine = L::select(cos_negate, L::flip(c), c);
}

// Below 2^-900 turns, sin 2 pi t is 2 pi t; it is formed scaled up, where
// the product's low part is exact, and rounded once more on the way down
// to the subnormals. A zero gives itself back, with its sign.
template <class L>
typename L::V sin_turns(typename L::V t) {
  auto result = from_quadrant<L>(reduce_turns<L>(t), false);
  const auto tiny = L::lt(L::abs(t), L::set(0x1p-900));
  if (L::any(tiny)) {
    const auto s = L::mul(L::select(tiny, t, L::set(0.0)), L::set(0x1p200));
    const Pair<L> p = two_product<L>(s, L::set(kTwoPiHi));
    const auto v = L::add(p.hi, L::add(p.lo, L::mul(s, L::set(kTwoPiLo))));
    result = L::select(tiny, L::mul(v, L::set(0x1p-200)), result);
  }
  const auto zero = L::lt(L::abs(t), L::set(0x1p-1074));
  return L::select(
      L::is_nan(t), L::add(t, t),
      L::select(zero, t, L::select(L::lt(L::abs(t), L::set(kInf)), result, L::sub(t, t))));
}

template <class L>
typename L::V cos_turns(typename L::V t) {
  const auto result = from_quadrant<L>(reduce_turns<L>(t), true);
  return L::select(L::is_nan(t), L::add(t, t),
                   L::select(L::lt(L::abs(t), L::set(kInf)), result, L::sub(t, t)));
}

// tan x: sin r / cos r, or -cos r / sin r in the odd quadrants, with both
// kept as hi + lo and the quotient corrected by its exact remainder. Below
// 2^-27, tan x is x within half an ulp (and keeps the sign of zero).
template <class L>
typename L::V tan(typename L::V x) {
  const Quadrant<L> red = reduce_radians<L>(x);
  const Pair<L> s = sin_reduced_parts<L, false>(red.r);
  const Pair<L> c = cos_reduced_parts<L, false>(red.r);
  const auto half = round_small<L>(L::sub(L::mul(red.q, L::set(0.5)), L::set(0.25)));
  const auto odd = L::gt(L::sub(red.q, L::mul(half, L::set(2.0))), L::set(0.5));
  const Pair<L> n{L::select(odd, L::flip(c.hi), s.hi), L::select(odd, L::flip(c.lo), s.lo)};
  const Pair<L> d{L::select(odd, s.hi, c.hi), L::select(odd, s.lo, c.lo)};
  const auto q = L::div(n.hi, d.hi);
  const Pair<L> qd = two_product<L>(q, d.hi);
  const auto remainder = L::add(L::sub(L::sub(n.hi, qd.hi), qd.lo), L::sub(n.lo, L::mul(q, d.lo)));
  const auto result = L::add(q, L::div(remainder, d.hi));
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-27));
  return L::select(
      L::is_nan(x), L::add(x, x),
      L::select(tiny, x, L::select(L::lt(L::abs(x), L::set(kInf)), result, L::sub(x, x))));
}

}  // namespace
}  // namespace veltrane::math::lanes
