#include "core/math/exact_math.hpp"

#include <bit>
#include <cstdint>
#include <limits>

#include "core/math/math.hpp"

namespace veltrane::math::exact {
namespace {

// A value held as the unevaluated sum hi + lo, |lo| at most half an ulp of
// hi. Products split their factors (Veltkamp), so no step depends on a fused
// multiply-add being there or on how the C library rounds.
struct Dd {
  double hi = 0.0;
  double lo = 0.0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool finite(double x) { return x - x == 0.0; }

double magnitude(double x) { return x < 0.0 ? -x : x; }

// The whole number nearest x, |x| < 2^51, halves away from zero.
double nearest_whole(double x) {
  const double shifted = magnitude(x) + 0.5;
  const double whole = static_cast<double>(static_cast<std::int64_t>(shifted));
  return x < 0.0 ? -whole : whole;
}

// 2^k for a whole k within the normal exponents.
double power_of_two(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

Dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

Dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo with each half of at most 26 significant bits; |a| < 2^995.
Dd split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

Dd two_product(double a, double b) {
  const double p = a * b;
  const Dd x = split(a);
  const Dd y = split(b);
  const double error = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, error};
}

Dd add(Dd x, Dd y) {
  Dd s = two_sum(x.hi, y.hi);
  const Dd t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

Dd add(Dd x, double y) {
  Dd s = two_sum(x.hi, y);
  s.lo += x.lo;
  return fast_two_sum(s.hi, s.lo);
}

Dd negate(Dd x) { return {-x.hi, -x.lo}; }

Dd multiply(Dd x, Dd y) {
  Dd p = two_product(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(p.hi, p.lo);
}

Dd multiply(Dd x, double y) {
  Dd p = two_product(x.hi, y);
  p.lo += x.lo * y;
  return fast_two_sum(p.hi, p.lo);
}

Dd scale(Dd x, double power) { return {x.hi * power, x.lo * power}; }

// The nearest binary32 to hi + lo: hi alone decides unless it lies exactly
// halfway between two binary32 values, where lo's sign does.
float to_float(Dd x) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x.hi);
  constexpr std::uint64_t kLow = (std::uint64_t{1} << 29) - 1;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 28;
  if ((bits & kLow) == kHalf && x.lo != 0.0) {
    // Away from zero when lo has hi's sign, else towards it.
    bits = (x.lo > 0.0) == (x.hi > 0.0) ? bits + 1 : bits - 1;
  }
  return static_cast<float>(std::bit_cast<double>(bits));
}

// 2^k v for a positive pair v in [0.7, 1.42] and k <= -1022, below 2^-1021
// where the last place is the least subnormal's, rounded once: v 2^(k + 1074)
// to the nearest whole number (ties to even), which scales back exactly.
double subnormal_of(Dd v, int k) {
  if (k < -1080) return 0.0;
  const Dd w = scale(v, power_of_two(k + 1074));
  // Nearest, ties to even; from 2^52 on, hi is whole already.
  double whole = w.hi >= 0x1p52 ? w.hi : (w.hi + 0x1p52) - 0x1p52;
  const Dd rest = add(two_sum(w.hi, -whole), w.lo);
  if (rest.hi > 0.5 || (rest.hi == 0.5 && rest.lo > 0.0)) whole += 1.0;
  if (rest.hi < -0.5 || (rest.hi == -0.5 && rest.lo < 0.0)) whole -= 1.0;
  return whole * 0x1p-1074;
}

// 2^k v, rounded once, for a positive pair v in [0.7, 1.42].
double scaled_by_power_of_two(Dd v, int k) {
  if (k >= 1024) return (v.hi * 2.0) * power_of_two(k - 1);
  if (k <= -1022) return subnormal_of(v, k);
  if (k < -1000) {
    // Rounded where lo keeps all its bits, then scaled exactly.
    const Dd near = scale(v, power_of_two(k + 200));
    return (near.hi + near.lo) * 0x1p-200;
  }
  const Dd scaled = scale(v, power_of_two(k));
  return scaled.hi + scaled.lo;
}

// ln 2: in three parts for products with whole numbers below 2^11 (the first
// two of 42 bits, exact in such products), and as a pair.
constexpr double kLn2Cut0 = 0x1.62e42fefa38p-1;
constexpr double kLn2Cut1 = 0x1.ef35793c768p-45;
constexpr double kLn2Cut2 = -0x1.9ff0342542fc3p-90;
constexpr Dd kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Dd kInverseLn2{0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
// pi/2 in four parts, the first two of 33 bits; 2/pi.
constexpr double kHalfPi0 = 0x1.921fb544p+0;
constexpr double kHalfPi1 = 0x1.0b4611a6p-34;
constexpr double kHalfPi2 = 0x1.3198a2e037073p-69;
constexpr double kHalfPi3 = 0x1.129024e088a68p-123;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// x - k ln 2 for a whole |k| < 2^11.
Dd less_multiple_of_ln2(Dd x, double k) {
  Dd r = two_sum(x.hi, -(k * kLn2Cut0));
  r = add(r, x.lo);
  r = add(r, -(k * kLn2Cut1));
  return add(r, negate(two_product(k, kLn2Cut2)));
}

// expm1(r) for |r| <= 0.35 to about 2^-102 of its size: the Taylor series of
// r / 2^10 (whose ninth term is below 2^-106 of the first), then ten
// doublings expm1(2y) = expm1(y) (expm1(y) + 2), which keep the relative error.
Dd expm1_reduced(Dd r) {
  const Dd s = scale(r, 0x1p-10);
  // 1/n! for n = 2..9, each as a pair.
  static constexpr Dd kInverseFactorial[] = {
      {0.5, 0.0},
      {0x1.5555555555555p-3, 0x1.5555555555555p-57},
      {0x1.5555555555555p-5, 0x1.5555555555555p-59},
      {0x1.1111111111111p-7, 0x1.1111111111111p-63},
      {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
      {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
      {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
      {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
  };
  // s (1 + s (1/2 + s (1/6 + ... + s / 9!))).
  Dd p = kInverseFactorial[7];
  for (int i = 6; i >= 0; --i) p = add(multiply(p, s), kInverseFactorial[i]);
  p = add(multiply(p, s), 1.0);
  Dd e = multiply(p, s);
  for (int i = 0; i < 10; ++i) e = multiply(e, add(e, 2.0));
  return e;
}

// exp(x) - 1 as a pair, for finite x within [-746, 710]; k receives the power
// of two by which (1 + the result's fraction) is scaled when k != 0: then the
// result is 2^k (1 + e) - 1 and e is returned, else expm1(x) itself.
Dd expm1_split(Dd x, int& k) {
  const double whole = nearest_whole(x.hi * kInverseLn2.hi);
  k = static_cast<int>(whole);
  if (k == 0) return expm1_reduced(x);
  return expm1_reduced(less_multiple_of_ln2(x, whole));
}

// exp(x) as a double for a finite pair x: 2^k (1 + e), scaled in two steps
// so that results near the ends of the range round once.
double exp_of(Dd x) {
  if (x.hi > 709.8) return kInfinity;
  if (x.hi < -745.2) return 0.0;
  int k = 0;
  const Dd e = expm1_split(x, k);
  const Dd v = add(e, 1.0);
  return scaled_by_power_of_two(v, k);
}

// log(v) for a positive pair v near 1 (within [0.7, 1.42]), given v - 1
// exactly as a pair: one Newton step y + ((v - 1) + v expm1(-y)) from the
// engine's own log, whose error is squared away.
Dd log_near_one(Dd v, Dd v_less_one) {
  const double y = math::log1p(v_less_one.hi + v_less_one.lo);
  const Dd e = expm1_reduced(Dd{-y, 0.0});
  const Dd step = add(v_less_one, multiply(v, e));
  return add(step, y);
}

// log(x) as a pair for a finite x > 0: x = m 2^n with m in [0.7, 1.42].
Dd log_pair(double x) {
  int n = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p64;
    n = -64;
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  int exponent = static_cast<int>(bits >> 52) - 1023;
  double m =
      std::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++exponent;
  }
  n += exponent;
  // m - 1 is exact (Sterbenz).
  const Dd near = log_near_one(Dd{m, 0.0}, Dd{m - 1.0, 0.0});
  if (n == 0) return near;
  const auto whole = static_cast<double>(n);
  Dd r = two_sum(whole * kLn2Cut0, near.hi);
  r = add(r, near.lo);
  r = add(r, whole * kLn2Cut1);
  return add(r, two_product(whole, kLn2Cut2));
}

// sin and cos of r, |r| <= pi/4 (with a little margin), as pairs: the Taylor
// series to r^27 and r^26 (the next terms below 2^-106 of the result).
Dd sin_reduced(Dd r) {
  const Dd z = multiply(r, r);
  // (-1)^n / (2n + 1)! for n = 1..13.
  static constexpr Dd kTerms[] = {
      {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
      {0x1.1111111111111p-7, 0x1.1111111111111p-63},
      {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
      {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
      {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
      {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
      {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
      {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
      {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
      {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
      {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
      {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
      {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
  };
  Dd p = kTerms[12];
  for (int i = 11; i >= 0; --i) p = add(multiply(p, z), kTerms[i]);
  return add(multiply(multiply(p, z), r), r);
}

Dd cos_reduced(Dd r) {
  const Dd z = multiply(r, r);
  // (-1)^n / (2n)! for n = 1..13.
  static constexpr Dd kTerms[] = {
      {-0.5, 0.0},
      {0x1.5555555555555p-5, 0x1.5555555555555p-59},
      {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
      {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
      {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
      {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
      {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
      {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
      {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
      {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
      {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
      {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
      {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd1654p-143},
  };
  Dd p = kTerms[12];
  for (int i = 11; i >= 0; --i) p = add(multiply(p, z), kTerms[i]);
  return add(multiply(p, z), 1.0);
}

// x - k pi/2 as a pair and k mod 4, for |x| < 2^20.
Dd reduce_quarter_turns(double x, int& quadrant) {
  const double k = nearest_whole(x * kTwoOverPi);
  quadrant = static_cast<int>(static_cast<std::int64_t>(k) & 3);
  // k pi/2's first two parts are exact products (k < 2^20).
  Dd r = two_sum(x, -(k * kHalfPi0));
  r = add(r, -(k * kHalfPi1));
  r = add(r, negate(two_product(k, kHalfPi2)));
  return add(r, -(k * kHalfPi3));
}

constexpr double kReducibleLimit = 0x1p20;

// sin x (offset 0) or cos x = sin(x + pi/2) (offset 1) as a pair.
Dd sin_or_cos(double x, int offset) {
  int quadrant = 0;
  const Dd r = reduce_quarter_turns(x, quadrant);
  quadrant = (quadrant + offset) & 3;
  const Dd v = (quadrant & 1) != 0 ? cos_reduced(r) : sin_reduced(r);
  return (quadrant & 2) != 0 ? negate(v) : v;
}

// y log x as a pair, for a finite x > 0 and a finite y.
Dd pow_exponent(double x, double y) { return multiply(log_pair(x), y); }

}  // namespace

double sin(double x) {
  if (!finite(x)) return kNaN;
  if (magnitude(x) < 0x1p-26) return x;  // sin x = x (1 - x^2/6 ...) rounds to x
  if (magnitude(x) >= kReducibleLimit) return math::sin(x);
  const Dd v = sin_or_cos(x, 0);
  return v.hi + v.lo;
}

double cos(double x) {
  if (!finite(x)) return kNaN;
  if (magnitude(x) < 0x1p-27) return 1.0;
  if (magnitude(x) >= kReducibleLimit) return math::cos(x);
  const Dd v = sin_or_cos(x, 1);
  return v.hi + v.lo;
}

float sin(float x) {
  const auto v = static_cast<double>(x);
  if (!finite(v)) return static_cast<float>(kNaN);
  if (v == 0.0) return x;
  if (magnitude(v) < 0x1p-13) {
    // sin x just below |x|: x itself unless x is the smallest of its binade.
    return static_cast<float>(v - v * v * v / 6.0);
  }
  if (magnitude(v) >= kReducibleLimit) return math::sin(x);
  return to_float(sin_or_cos(v, 0));
}

float cos(float x) {
  const auto v = static_cast<double>(x);
  if (!finite(v)) return static_cast<float>(kNaN);
  if (magnitude(v) < 0x1p-13) return static_cast<float>(1.0 - v * v * 0.5);
  if (magnitude(v) >= kReducibleLimit) return math::cos(x);
  return to_float(sin_or_cos(v, 1));
}

double exp(double x) {
  if (x != x) return x;
  if (magnitude(x) < 0x1p-54) return 1.0 + x;
  return exp_of(Dd{x, 0.0});
}

double exp2(double x) {
  if (x != x) return x;
  if (x >= 1024.0) return kInfinity;
  if (x < -1075.0) return 0.0;
  const double whole = nearest_whole(x);
  const double fraction = x - whole;  // exact
  const int k = static_cast<int>(whole);
  if (fraction == 0.0) {
    if (k >= -1022) return power_of_two(k);
    return power_of_two(k + 600) * 0x1p-600;
  }
  const Dd e = expm1_reduced(multiply(kLn2, fraction));  // |fraction ln 2| <= ln 2 / 2
  const Dd v = add(e, 1.0);
  return scaled_by_power_of_two(v, k);
}

double expm1(double x) {
  if (x != x) return x;
  if (magnitude(x) < 0x1p-54) return x;
  if (x > 709.8) return kInfinity;
  if (x < -40.0) return -1.0;  // exp(x) below 2^-57: -1 + tiny rounds to -1
  // Near the top of the range the -1 lies far below the last bit.
  if (x > 690.0) return exp_of(Dd{x, 0.0});
  int k = 0;
  const Dd e = expm1_split(Dd{x, 0.0}, k);
  if (k == 0) return e.hi + e.lo;
  // 2^k (1 + e) - 1, exact in its scaling.
  const double p = power_of_two(k);
  const Dd v = add(scale(add(e, 1.0), p), -1.0);
  return v.hi + v.lo;
}

double log(double x) {
  if (x != x) return x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return -kInfinity;
  if (!finite(x)) return x;
  const Dd v = log_pair(x);
  return v.hi + v.lo;
}

double log2(double x) {
  if (x != x) return x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return -kInfinity;
  if (!finite(x)) return x;
  // A power of two: its exponent, exactly.
  if (x >= 0x1p-1022) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if ((bits & ((std::uint64_t{1} << 52) - 1)) == 0) {
      return static_cast<double>(static_cast<int>(bits >> 52) - 1023);
    }
  }
  const Dd v = multiply(log_pair(x), kInverseLn2);
  return v.hi + v.lo;
}

double log1p(double x) {
  if (x != x) return x;
  if (x < -1.0) return kNaN;
  if (x == -1.0) return -kInfinity;
  if (!finite(x)) return x;
  if (magnitude(x) < 0x1p-54) return x;
  if (x > -0.29 && x < 0.41) {
    const Dd v = log_near_one(two_sum(1.0, x), Dd{x, 0.0});
    return v.hi + v.lo;
  }
  // 1 + x as an exact pair; its logarithm as log(hi) + log1p(lo / hi), where
  // |lo / hi| < 2^-53 and |log(hi)| > 0.34: lo / hi in binary64 (error below
  // 2^-106) is log1p(lo / hi) to well within the pair's precision.
  const Dd u = two_sum(1.0, x);
  Dd v = log_pair(u.hi);
  if (u.lo != 0.0) v = add(v, u.lo / u.hi);
  return v.hi + v.lo;
}

double pow(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (x != x || y != y) return kNaN;
  if (!finite(x) || !finite(y) || x == 0.0) return math::pow(x, y);
  double sign = 1.0;
  if (x < 0.0) {
    // Only a whole y has a real result; its parity gives the sign.
    if (nearest_whole(y) != y && magnitude(y) < 0x1p52) return kNaN;
    if (magnitude(y) < 0x1p53 && static_cast<std::int64_t>(magnitude(y)) % 2 == 1) sign = -1.0;
    x = -x;
  }
  return sign * exp_of(pow_exponent(x, y));
}

float pow(float x, float y) {
  const auto a = static_cast<double>(x);
  const auto b = static_cast<double>(y);
  if (b == 0.0 || a == 1.0) return 1.0f;
  if (a != a || b != b) return static_cast<float>(kNaN);
  if (!finite(a) || !finite(b) || a == 0.0) return math::pow(x, y);
  float sign = 1.0f;
  double base = a;
  if (a < 0.0) {
    if (nearest_whole(b) != b && magnitude(b) < 0x1p52) return static_cast<float>(kNaN);
    if (magnitude(b) < 0x1p53 && static_cast<std::int64_t>(magnitude(b)) % 2 == 1) sign = -1.0f;
    base = -a;
  }
  const Dd exponent = pow_exponent(base, b);
  if (exponent.hi > 89.0) return sign * std::numeric_limits<float>::infinity();
  if (exponent.hi < -104.0) return sign * 0.0f;
  // Below binary32's normal range the result rounds once, from binary64.
  if (exponent.hi < -87.0) return sign * static_cast<float>(exp_of(exponent));
  // exp of the pair, kept as a pair for the one rounding to binary32.
  int k = 0;
  const Dd e = expm1_split(exponent, k);
  const Dd v = scale(add(e, 1.0), power_of_two(k));
  return sign * to_float(v);
}

}  // namespace veltrane::math::exact
