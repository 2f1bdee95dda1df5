// The engine's log, log2, log1p, exp2 and pow, written once over a lane
// type like exp and tanh (math_lanes.hpp holds the rules).
//
// x = 2^e m with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh s with
// s = (m - 1) / (m + 1), s kept as hi + lo and the series' first terms kept
// exact enough that log x comes out as hi + lo within about 2^-66 of its
// size: pow takes e^(y log x) from it without losing the last bit.
#pragma once

#include <limits>

#include "core/math/math_lanes.hpp"

namespace veltrane::math::lanes {
namespace {

constexpr double kLogInf = std::numeric_limits<double>::infinity();
constexpr double kLogNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;
// ln 2 and 1 / ln 2 as hi + lo, each part the nearest double.
constexpr double kLn2Full = 0x1.62e42fefa39efp-1;
constexpr double kLn2FullLo = 0x1.abc9e3b39803fp-56;
constexpr double kInvLn2Hi = 0x1.71547652b82fep0;
constexpr double kInvLn2Lo = 0x1.777d0ffda0d24p-56;
constexpr double kInvLn10Hi = 0x1.bcb7b1526e50ep-2;
constexpr double kInvLn10Lo = 0x1.95355baaafad3p-57;
// 2/3 as hi + lo.
constexpr double kTwoThirdsHi = 0x1.5555555555555p-1;
constexpr double kTwoThirdsLo = 0x1.5555555555555p-55;

// The product of two unevaluated sums, as hi + lo.
template <class L>
Pair<L> mul_pairs(const Pair<L>& a, const Pair<L>& b) {
  const Pair<L> p = two_product<L>(a.hi, b.hi);
  const auto lo = L::add(p.lo, L::add(L::mul(a.hi, b.lo), L::mul(a.lo, b.hi)));
  return fast_two_sum<L>(p.hi, lo);
}

// x = 2^e m for a positive finite x (subnormals scaled up first), with m in
// [sqrt(1/2), sqrt(2)) and e integer-valued.
template <class L>
struct Split {
  typename L::V e;
  typename L::V m;
};

template <class L>
Split<L> split_exponent(typename L::V x) {
  const auto subnormal = L::lt(x, L::set(0x1p-1022));
  const auto scaled = L::select(subnormal, L::mul(x, L::set(0x1p54)), x);
  const auto e0 =
      L::sub(L::exponent_field(scaled), L::select(subnormal, L::set(1077.0), L::set(1023.0)));
  const auto m0 = L::significand(scaled);
  const auto high = L::gt(m0, L::set(2.0 * kSqrtHalf));
  return {L::select(high, L::add(e0, L::set(1.0)), e0),
          L::select(high, L::mul(m0, L::set(0.5)), m0)};
}

// log m as hi + lo for m in [sqrt(1/2), sqrt(2)).
template <class L>
Pair<L> log_significand(typename L::V m) {
  const auto f = L::sub(m, L::set(1.0));  // exact
  const Pair<L> d = two_sum<L>(L::set(2.0), f);
  // s = f / d, corrected by the exact remainder.
  const auto sh = L::div(f, d.hi);
  const Pair<L> sd = two_product<L>(sh, d.hi);
  const auto remainder = L::sub(L::sub(L::sub(f, sd.hi), sd.lo), L::mul(sh, d.lo));
  const auto sl = L::div(remainder, d.hi);
  // |s| <= 0.1716, so z = s^2 <= 0.0295; the series 2s (1 + z/3 + z^2/5 +
  // ...) is truncated below 2^-70 of its value.
  const Pair<L> s{sh, sl};
  const Pair<L> z = mul_pairs<L>(s, s);
  const Pair<L> cube = mul_pairs<L>(s, z);
  const Pair<L> third = mul_pairs<L>(cube, Pair<L>{L::set(kTwoThirdsHi), L::set(kTwoThirdsLo)});
  // 2 s z^2 (1/5 + z/7 + ... + z^11/27), plain: it is below 2^-12 of log m.
  auto q = L::set(1.0 / 27.0);
  for (int k = 10; k >= 0; --k) q = L::add(L::set(1.0 / (2.0 * k + 5.0)), L::mul(q, z.hi));
  const auto rest = L::mul(L::mul(L::mul(L::set(2.0), sh), L::mul(z.hi, z.hi)), q);
  const Pair<L> lead = two_sum<L>(L::mul(L::set(2.0), sh), third.hi);
  const auto lo = L::add(L::add(lead.lo, L::mul(L::set(2.0), sl)), L::add(third.lo, rest));
  return fast_two_sum<L>(lead.hi, lo);
}

// log x as hi + lo for a positive finite x.
template <class L>
Pair<L> log_parts(typename L::V x) {
  const Split<L> sp = split_exponent<L>(x);
  const Pair<L> lm = log_significand<L>(sp.m);
  // e times the high part of ln 2 (32 bits) is exact.
  const Pair<L> lead = two_sum<L>(L::mul(sp.e, L::set(kLn2Hi)), lm.hi);
  const auto lo = L::add(L::add(lead.lo, lm.lo), L::mul(sp.e, L::set(kLn2Lo)));
  return fast_two_sum<L>(lead.hi, lo);
}

// The value for the lanes outside the domain of log: NaN below 0, -inf at
// 0, +inf at +inf, and a NaN given back quiet.
template <class L>
typename L::V log_edges(typename L::V x, typename L::V finite_result, typename L::V zero_at) {
  const auto below = L::lt(x, zero_at);
  const auto at = L::select(L::gt(x, zero_at), L::set(0.0), L::set(1.0));  // 1 where x <= zero_at
  auto out = L::select(L::gt(x, L::set(std::numeric_limits<double>::max())), x, finite_result);
  out = L::select(L::gt(at, L::set(0.5)), L::set(-kLogInf), out);
  out = L::select(below, L::set(kLogNan), out);
  return L::select(L::is_nan(x), L::add(x, x), out);
}

// A positive finite stand-in for the lanes log_edges replaces.
template <class L>
typename L::V log_domain(typename L::V x) {
  const auto inside = L::select(L::gt(x, L::set(0.0)), x, L::set(1.0));
  return L::select(L::lt(inside, L::set(kLogInf)), inside, L::set(1.0));
}

template <class L>
typename L::V log(typename L::V x) {
  const Pair<L> p = log_parts<L>(log_domain<L>(x));
  return log_edges<L>(x, L::add(p.hi, p.lo), L::set(0.0));
}

// log2 x = e + log m / ln 2; exact where x is a power of 2.
template <class L>
typename L::V log2(typename L::V x) {
  const Split<L> sp = split_exponent<L>(log_domain<L>(x));
  const Pair<L> lm = log_significand<L>(sp.m);
  const Pair<L> l2 = mul_pairs<L>(lm, Pair<L>{L::set(kInvLn2Hi), L::set(kInvLn2Lo)});
  const Pair<L> lead = two_sum<L>(sp.e, l2.hi);
  const auto result = L::add(lead.hi, L::add(lead.lo, l2.lo));
  return log_edges<L>(x, result, L::set(0.0));
}

// log10 x = log x / ln 10 with both kept as hi + lo; exact where x is a
// power of 10 that a double holds (the pair is far closer than half an ulp
// to the whole number).
template <class L>
typename L::V log10(typename L::V x) {
  const Pair<L> p = log_parts<L>(log_domain<L>(x));
  const Pair<L> l10 = mul_pairs<L>(p, Pair<L>{L::set(kInvLn10Hi), L::set(kInvLn10Lo)});
  return log_edges<L>(x, L::add(l10.hi, l10.lo), L::set(0.0));
}

// log1p x = log u + (1 + x - u) / u with u = 1 + x rounded; below 2^-54 in
// magnitude it is x.
template <class L>
typename L::V log1p(typename L::V x) {
  // Past 2^1000, 1 + x is x to far below an ulp of log x.
  const auto huge = L::gt(x, L::set(0x1p1000));
  const auto inside = L::select(L::gt(x, L::set(-1.0)), x, L::set(0.0));
  const auto v = L::select(huge, L::set(0.0), inside);
  const Pair<L> u = two_sum<L>(L::set(1.0), v);
  const Pair<L> lu = log_parts<L>(u.hi);
  const auto result = L::add(lu.hi, L::add(lu.lo, L::div(u.lo, u.hi)));
  const auto big = L::select(L::lt(x, L::set(kLogInf)), x, L::set(1.0));
  const Pair<L> lb = log_parts<L>(L::select(huge, big, L::set(1.0)));
  auto out = L::select(huge, L::add(lb.hi, lb.lo), result);
  out = L::select(L::lt(L::abs(x), L::set(0x1p-54)), x, out);
  return log_edges<L>(x, out, L::set(-1.0));
}

// e^(hi + lo) for |hi| up to the clamp, lo below an ulp of hi: the reduction
// of exp with lo carried into r.
template <class L>
typename L::V exp_parts(const Pair<L>& x) {
  const auto hi = clamp<L>(x.hi, -746.0, 710.0);
  const auto lo = L::select(L::either(L::gt(x.hi, L::set(710.0)), L::lt(x.hi, L::set(-746.0))),
                            L::set(0.0), x.lo);
  Reduced<L> red = reduce<L>(hi);
  red.r = two_sum<L>(red.r.hi, L::add(red.r.lo, lo));
  const Pair<L> e = expm1_reduced<L>(red.r);
  const Pair<L> m = fast_two_sum<L>(L::set(1.0), e.hi);
  return scale<L>(L::add(m.hi, L::add(m.lo, e.lo)), red.k);
}

// exp_parts for a group whose high parts all lie within 708 of 0: its clamp
// leaves them and their low parts as they are, and with |k| <= 1021 and m
// near 1 the result is normal, so one exact scaling by 2^k gives the bits of
// its two. Its steps are taken inline (the series too): a call per group
// costs the block a fifth of its time in spilled registers.
template <class L>
[[gnu::always_inline, gnu::flatten]] inline typename L::V exp_parts_inside(const Pair<L>& x) {
  Reduced<L> red = reduce<L>(x.hi);
  red.r = two_sum<L>(red.r.hi, L::add(red.r.lo, x.lo));
  const Pair<L> e = expm1_reduced<L>(red.r);
  const Pair<L> m = fast_two_sum<L>(L::set(1.0), e.hi);
  return L::mul(L::add(m.hi, L::add(m.lo, e.lo)), L::pow2(red.k));
}

// 2^x = 2^k e^(f ln 2) with k the nearest integer and f = x - k exact.
template <class L>
typename L::V exp2(typename L::V x) {
  const auto clamped = clamp<L>(L::select(L::is_nan(x), L::set(0.0), x), -1080.0, 1025.0);
  const auto k = L::sub(L::add(clamped, L::set(kRound)), L::set(kRound));
  const auto f = L::sub(clamped, k);
  const Pair<L> p = two_product<L>(f, L::set(kLn2Full));
  const Pair<L> r = fast_two_sum<L>(p.hi, L::add(p.lo, L::mul(f, L::set(kLn2FullLo))));
  const Pair<L> e = expm1_reduced<L>(r);
  const Pair<L> m = fast_two_sum<L>(L::set(1.0), e.hi);
  const auto result = scale<L>(L::add(m.hi, L::add(m.lo, e.lo)), k);
  return L::select(L::is_nan(x), L::add(x, x), result);
}

// 1 where v is integer-valued, else 0 (v finite).
template <class L>
typename L::V integer_flag(typename L::V v) {
  const auto a = L::abs(v);
  const auto offset = L::with_sign(L::set(0x1p52), L::sign(v));
  const auto rounded = L::sub(L::add(v, offset), offset);
  const auto whole =
      L::select(L::gt(L::abs(L::sub(v, rounded)), L::set(0.0)), L::set(0.0), L::set(1.0));
  return L::select(L::lt(a, L::set(0x1p52)), whole, L::set(1.0));
}

// x^y by the rules of C's pow for zeros, infinities, NaN and negative x,
// and e^(y log |x|) with y log |x| as hi + lo otherwise.
// log |x| as hi + lo, the part of pow that depends on x alone.
template <class L>
Pair<L> pow_base_log(typename L::V x) {
  return log_parts<L>(log_domain<L>(L::abs(x)));
}

// pow with `la` = pow_base_log(x) given, so a base shared by many exponents
// takes its logarithm once.
template <class L>
typename L::V pow_with_log(typename L::V x, typename L::V y, const Pair<L>& la) {
  const auto one = L::set(1.0);
  const auto zero = L::set(0.0);
  const auto a = L::abs(x);
  const auto finite_y = L::lt(L::abs(y), L::set(kLogInf));
  const auto y_safe = L::select(finite_y, y, zero);
  // Flags as 0 or 1: y an integer, and an odd one (below 2^53, its half
  // not an integer).
  const auto y_integer = integer_flag<L>(y_safe);
  const auto below_2_53 = L::select(L::lt(L::abs(y_safe), L::set(0x1p53)), one, zero);
  const auto odd = L::gt(L::mul(L::mul(y_integer, below_2_53),
                                L::sub(one, integer_flag<L>(L::mul(y_safe, L::set(0.5))))),
                         L::set(0.5));
  const Pair<L> p = two_product<L>(y_safe, la.hi);
  auto magnitude = exp_parts<L>(fast_two_sum<L>(p.hi, L::add(p.lo, L::mul(y_safe, la.lo))));
  // |x| zero or infinite, or y infinite: 1 where |x| is 1, else inf where
  // |x|^y grows without bound and 0 where it vanishes.
  const auto ordinary_a =
      L::select(L::gt(a, zero), L::select(L::lt(a, L::set(kLogInf)), one, zero), zero);
  const auto special = L::either(L::lt(ordinary_a, L::set(0.5)),
                                 L::gt(L::abs(y), L::set(std::numeric_limits<double>::max())));
  const auto grows = L::select(L::gt(a, one), L::select(L::gt(y, zero), one, zero),
                               L::select(L::lt(y, zero), one, zero));
  const auto limit = L::select(L::gt(grows, L::set(0.5)), L::set(kLogInf), zero);
  const auto not_unit = L::either(L::lt(a, one), L::gt(a, one));
  magnitude = L::select(special, L::select(not_unit, limit, one), magnitude);
  // A negative x (or -0) gives its sign to odd integer powers; a finite
  // negative x to a power that is not an integer gives NaN.
  const auto sign_set = L::lt(L::with_sign(one, L::sign(x)), zero);
  auto result = L::select(sign_set, L::select(odd, L::flip(magnitude), magnitude), magnitude);
  const auto finite_negative =
      L::select(L::lt(x, zero), L::select(L::gt(x, L::set(-kLogInf)), one, zero), zero);
  const auto fraction = L::select(finite_y, L::sub(one, y_integer), zero);
  result =
      L::select(L::gt(L::mul(finite_negative, fraction), L::set(0.5)), L::set(kLogNan), result);
  // NaN in, NaN out, except x^0 = 1 and 1^y = 1.
  result = L::select(L::either(L::is_nan(x), L::is_nan(y)), L::add(x, y), result);
  const auto y_zero = L::select(L::either(L::is_nan(y), L::gt(L::abs(y), zero)), zero, one);
  const auto x_one =
      L::select(L::either(L::is_nan(x), L::either(L::lt(x, one), L::gt(x, one))), zero, one);
  return L::select(L::gt(L::add(y_zero, x_one), L::set(0.5)), one, result);
}

// pow_with_log for a base x that is positive, finite and not 1 and a group
// of finite exponents: where no rule of C's applies, the same steps as
// pow_with_log and so its bits.
template <class L>
typename L::V pow_with_log_of_positive(typename L::V y, const Pair<L>& la) {
  const Pair<L> p = two_product<L>(y, la.hi);
  const Pair<L> t = fast_two_sum<L>(p.hi, L::add(p.lo, L::mul(y, la.lo)));
  // A gain's exponents stay far from overflow and the subnormals.
  const auto magnitude =
      L::all(L::lt(L::abs(t.hi), L::set(708.0))) ? exp_parts_inside<L>(t) : exp_parts<L>(t);
  // x^0 = 1.
  return L::select(L::gt(L::abs(y), L::set(0.0)), magnitude, L::set(1.0));
}

template <class L>
typename L::V pow(typename L::V x, typename L::V y) {
  return pow_with_log<L>(x, y, pow_base_log<L>(x));
}

}  // namespace
}  // namespace veltrane::math::lanes
