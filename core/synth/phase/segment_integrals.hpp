// Closed-form integrals over one piece [a, b] of an output sample interval:
// a linear or cubic polynomial in t times a sinusoid whose phase is linear in
// t, or times a linear weight. The sync wave laws integrate the synced wave
// exactly with them. Plain double precision; near x = 0 the moments switch
// to series, so both sides of each switch agree to rounding. Pure functions.
#pragma once

#include <array>

namespace veltrane::synth {

// q0 + q1 t + q2 t^2 + q3 t^3.
using Cubic = std::array<double, 4>;
using Cubics = std::array<Cubic, 4>;

// The shared moments for x = 2 pi k m, each half of an integral over u in
// [-1, 1]: S of cos(x u), T of u sin(x u), U of u^2 cos(x u), V of
// u^3 sin(x u).
struct SineMoments {
  double s;
  double t;
  double u;
  double v;
};
SineMoments sine_moments(double x) noexcept;

// The integral over [a, b] of (c0 + c1 t) sin(2 pi (phi + k (t - mid))),
// mid the midpoint.
double linear_sine_segment_integral(double a, double b, double phi, double k, double c0,
                                    double c1) noexcept;

// For each cubic p, the integral over [a, b] of p(t) sin(2 pi (phi + k (t -
// mid))).
std::array<double, 4> cubic_sine_segment_integrals(double a, double b, double phi, double k,
                                                   const Cubics& cubics) noexcept;

// For each cubic p, the integral over [a, b] of p(t) (w0 + w1 (t - mid)).
std::array<double, 4> cubic_linear_segment_integrals(double a, double b, double w0, double w1,
                                                     const Cubics& cubics) noexcept;

// The coefficients of p(mid + m u) in u.
Cubic recentre_cubic(const Cubic& q, double mid, double m) noexcept;

}  // namespace veltrane::synth
