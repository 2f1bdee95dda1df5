// The engine's hypot and atan2: the length and the angle of a point in the
// plane. Plain IEEE-754 operations and exact scalings by powers of 2 only
// (sqrt is correctly rounded by the standard), with the intermediate
// values kept as hi + lo so that only the last step rounds noticeably: at
// most 1 ulp from the correctly rounded result, checked against MPFR by the
// tests.
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/math/lanes_scalar.hpp"
#include "core/math/math.hpp"
#include "core/math/math_lanes.hpp"
#include "core/math/math_plane_table.hpp"

namespace veltrane::math {
namespace {

using lanes::ScalarLanes;
using P = lanes::Pair<ScalarLanes>;
using detail::kAtanEighths;

P two_sum(double a, double b) { return lanes::two_sum<ScalarLanes>(a, b); }
P fast_two_sum(double a, double b) { return lanes::fast_two_sum<ScalarLanes>(a, b); }
P two_product(double a, double b) { return lanes::two_product<ScalarLanes>(a, b); }

constexpr double kInf = std::numeric_limits<double>::infinity();
// pi and pi/2 as hi + lo, each part the nearest double.
constexpr P kPi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr P kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
// (-1)^n / (2n + 1) for n = 1 .. 8: atan v = v + v^3 Q(v^2), truncated
// below 2^-70 of the result for |v| <= 1/16.
constexpr double kAtanTerms[] = {
    -1.0 / 3.0, 1.0 / 5.0, -1.0 / 7.0, 1.0 / 9.0, -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0,
};

// a - b for two unevaluated sums with a > b >= 0 and a > 2b (no
// cancellation), as hi + lo.
P subtract(const P& a, const P& b) {
  const P s = two_sum(a.hi, -b.hi);
  return fast_two_sum(s.hi, s.lo + (a.lo - b.lo));
}

// atan t for t = hi + lo in [2^-30, 1]: atan c + atan v with c = i/8 the
// nearest eighth and v = (t - c) / (1 + t c), |v| <= 1/16.
P atan_unit(const P& t) {
  const double i = std::nearbyint(t.hi * 8.0);
  const double c = i * 0.125;
  // t - c is exact: c is a multiple of t's ulp and at most 2t.
  const P n = two_sum(t.hi - c, t.lo);
  const P tc = two_product(t.hi, c);
  const P one_tc = two_sum(1.0, tc.hi);
  const P d = fast_two_sum(one_tc.hi, one_tc.lo + tc.lo + t.lo * c);
  // v = n / d, corrected by the exact remainder.
  const double vh = n.hi / d.hi;
  const P vd = two_product(vh, d.hi);
  const double remainder = ((n.hi - vd.hi) - vd.lo) + (n.lo - vh * d.lo);
  const double vl = remainder / d.hi;
  const double z = vh * vh;
  double q = kAtanTerms[7];
  for (int k = 6; k >= 0; --k) q = kAtanTerms[k] + q * z;
  // The low part of v enters through the derivative 1 / (1 + v^2).
  const double tail = vh * (z * q) + vl * (1.0 - z);
  const auto index = static_cast<std::size_t>(i);
  const P a{kAtanEighths[index][0], kAtanEighths[index][1]};
  const P lead = two_sum(a.hi, vh);
  return fast_two_sum(lead.hi, lead.lo + (a.lo + tail));
}

}  // namespace

double hypot(double x, double y) {
  double a = std::fabs(x);
  double b = std::fabs(y);
  if (a == kInf || b == kInf) return kInf;
  if (std::isnan(a) || std::isnan(b)) return x + y;
  if (b > a) std::swap(a, b);
  if (a == 0.0) return 0.0;
  // Below 2^-30 of a, b adds less than a quarter ulp of a.
  if (b < a * 0x1p-30) return a;
  // Scaled so that a is in [0.5, 1): exact, and b stays normal.
  int e = 0;
  (void)std::frexp(a, &e);
  a = std::ldexp(a, -e);
  b = std::ldexp(b, -e);
  const P aa = two_product(a, a);
  const P bb = two_product(b, b);
  const P lead = two_sum(aa.hi, bb.hi);
  const P s = fast_two_sum(lead.hi, lead.lo + (aa.lo + bb.lo));
  // sqrt of hi + lo: the root of hi corrected by the exact remainder.
  const double r = std::sqrt(s.hi);
  const P rr = two_product(r, r);
  const double correction = (((s.hi - rr.hi) - rr.lo) + s.lo) / (2.0 * r);
  return std::ldexp(r + correction, e);
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const bool swapped = ay > ax;
  const double large = swapped ? ay : ax;
  const double small = swapped ? ax : ay;
  // The angle of (large, small) in [0, pi/4] as hi + lo.
  P base{0.0, 0.0};
  if (large == kInf) {
    base = small == kInf ? P{kAtanEighths[8][0], kAtanEighths[8][1]} : P{0.0, 0.0};
  } else if (large > 0.0) {
    const double direct = small / large;
    if (direct < 0x1p-30) {
      // atan t is t to far below half an ulp.
      base = P{direct, 0.0};
    } else {
      // Scaled so that large is in [0.5, 1): exact, and small stays normal.
      int e = 0;
      (void)std::frexp(large, &e);
      const double l = std::ldexp(large, -e);
      const double s = std::ldexp(small, -e);
      const double th = s / l;
      const P tl = two_product(th, l);
      const double remainder = (s - tl.hi) - tl.lo;
      base = atan_unit(fast_two_sum(th, remainder / l));
    }
  }
  if (swapped) base = subtract(kHalfPi, base);
  if (std::signbit(x)) base = subtract(kPi, base);
  return std::copysign(base.hi + base.lo, y);
}

float hypot(float x, float y) {
  return static_cast<float>(hypot(static_cast<double>(x), static_cast<double>(y)));
}
float atan2(float y, float x) {
  return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace veltrane::math
