/*
 * Evaluates integrals over [a, b] by substituting t = mid + m u, which maps the piece to u in [-1,
 * 1]. Each polynomial is recentred to that variable, and products that are odd in u integrate to
 * zero, so only a few even terms remain. The sine forms take those terms from sine_moments, the
 * linear form from plain powers of u.
 */
#include "core/synth/phase/segment_integrals.hpp"

#include <cmath>
#include <numbers>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

SineMoments sine_moments(double x) noexcept {
  SineMoments moments{};
  const double ax = std::fabs(x);
  const double y = x * x;
  // Near zero the closed form of t subtracts two nearly equal numbers and then divides by x
  // squared, so series replace it. They also cover x = 0, reached when k or m is 0, where s is 1
  // and t is 0.
  if (ax < 0.125) {
    moments.s =
        (((((y / 6227020800.0 - 1.0 / 39916800.0) * y + 1.0 / 362880.0) * y - 1.0 / 5040.0) * y +
          1.0 / 120.0) *
             y -
         1.0 / 6.0) *
            y +
        1.0;
    moments.t =
        (((((y / -518918400.0 + 1.0 / 3991680.0) * y - 1.0 / 45360.0) * y + 1.0 / 840.0) * y -
          1.0 / 30.0) *
             y +
         1.0 / 3.0) *
        x;
  } else {
    const double sx = math::sin(x);
    const double cx = math::cos(x);
    moments.s = sx / x;
    moments.t = (sx - x * cx) / y;
  }
  // The closed forms of u and v divide by higher powers of x and lose digits sooner, hence the
  // wider series range. At x = 0 the loop adds nothing and leaves 1/3 and 0.
  if (ax < 0.5) {
    double u = 1.0 / 3.0;
    double v = x / 5.0;
    double c = 1.0;
    double s = x;
    for (int n = 1; n <= 8; ++n) {
      const double two_n = 2.0 * n;
      c = (-y / ((two_n - 1.0) * two_n)) * c;
      s = (-y / ((two_n + 1.0) * two_n)) * s;
      u = u + c / (two_n + 3.0);
      v = v + s / (two_n + 5.0);
    }
    moments.u = u;
    moments.v = v;
  } else {
    const double sx = math::sin(x);
    const double cx = math::cos(x);
    const double r = 1.0 / x;
    moments.u = ((2.0 * r * cx + sx) - 2.0 * r * r * sx) * r;
    moments.v = ((6.0 * r * r * cx + (3.0 * r * sx - cx)) - 6.0 * r * r * r * sx) * r;
  }
  return moments;
}

double linear_sine_segment_integral(double a, double b, double phi, double k, double c0,
                                    double c1) noexcept {
  const double mid = (a + b) / 2.0;
  const double m = (b - a) / 2.0;
  const SineMoments moments = sine_moments(k * kTwoPi * m);
  const double angle = phi * kTwoPi;
  const double sp = math::sin(angle);
  const double cp = math::cos(angle);
  // The sine splits into sp cos(x u) + cp sin(x u): the even cosine pairs with the constant term,
  // the odd sine with the slope m c1.
  return (cp * m * c1 * moments.t + (c0 + mid * c1) * sp * moments.s) * (m + m);
}

Cubic recentre_cubic(const Cubic& q, double e, double a) noexcept {
  // For t squared with e = a = 0.5 this gives {0.25, 0.5, 0.25, 0}, the expansion of (0.5 + 0.5 u)
  // squared.
  const auto [q0, q1, q2, q3] = q;
  return {((q3 * e + q2) * e + q1) * e + q0, ((2.0 * q2 + 3.0 * e * q3) * e + q1) * a,
          (3.0 * e * q3 + q2) * (a * a), a * a * a * q3};
}

std::array<double, 4> cubic_sine_segment_integrals(double a, double b, double phi, double k,
                                                   const Cubics& cubics) noexcept {
  const double mid = (a + b) / 2.0;
  const double m = (b - a) / 2.0;
  const SineMoments mo = sine_moments(k * kTwoPi * m);
  const double angle = phi * kTwoPi;
  const double sp = math::sin(angle);
  const double cp = math::cos(angle);
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [r0, r1, r2, r3] = recentre_cubic(cubics[i], mid, m);
    const double even = (r2 * mo.u + r0 * mo.s) * sp;
    out[i] = ((r3 * mo.v + r1 * mo.t) * cp + even) * (2.0 * m);
  }
  return out;
}

std::array<double, 4> cubic_linear_segment_integrals(double a, double b, double w0, double w1,
                                                     const Cubics& cubics) noexcept {
  const double mid = (a + b) / 2.0;
  const double m = (b - a) / 2.0;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [r0, r1, r2, r3] = recentre_cubic(cubics[i], mid, m);
    // Halved over [-1, 1], u squared integrates to 1/3 and u to the fourth to 1/5, which are the
    // two divisors.
    out[i] = (w1 * r3 * m / 5.0 + ((r1 * w1 * m + w0 * r2) / 3.0 + r0 * w0)) * (2.0 * m);
  }
  return out;
}

}  // namespace veltrane::synth
