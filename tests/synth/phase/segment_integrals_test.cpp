/*
 * Checks the segment integrals of linear and cubic polynomials, multiplied by a sine or a linear
 * weight, against numerical quadrature in long double. GaussLegendre builds its nodes and weights
 * once, quadrature applies them panel by panel, and the tests run each integral over the shared
 * pieces and cubics. The pieces are chosen so that both the series and the closed forms are used.
 * Separate tests compare the moments across their switch points and pin down empty segments, zero
 * frequency and recentring.
 */
#include "core/synth/phase/segment_integrals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace veltrane::synth {
namespace {

using Real = long double;
constexpr Real kPi = std::numbers::pi_v<long double>;

// 24-point Gauss-Legendre rule on [-1, 1], nodes by Newton's method.
struct GaussLegendre {
  static constexpr int kPoints = 24;
  std::array<Real, kPoints> nodes{};
  std::array<Real, kPoints> weights{};
  GaussLegendre() {
    for (int i = 0; i < kPoints; ++i) {
      // This start lies close to the i-th largest root, so each i converges to its own node; i = 0
      // starts near 0.9954 and the nodes descend from there.
      Real x = std::cos(kPi * (i + 0.75L) / (kPoints + 0.5L));
      Real derivative = 0;
      for (int iteration = 0; iteration < 100; ++iteration) {
        Real p0 = 1, p1 = x;
        for (int n = 2; n <= kPoints; ++n) {
          // The three-term Legendre recurrence; n = 2 gives (3x * x - 1) / 2. After the loop p1
          // holds degree 24 and p0 degree 23, both needed for the derivative.
          const Real p2 = ((2 * n - 1) * x * p1 - (n - 1) * p0) / n;
          p0 = p1;
          p1 = p2;
        }
        // The roots lie strictly inside (-1, 1), so x * x - 1 is not zero at them.
        derivative = kPoints * (x * p1 - p0) / (x * x - 1);
        const Real step = p1 / derivative;
        x -= step;
        // The cap of 100 iterations ends the loop where long double is too coarse to reach this
        // step size.
        if (std::fabs(step) < 1e-19L) break;
      }
      nodes[i] = x;
      // The derivative was taken just before the last step, which is too small to matter here.
      weights[i] = 2 / ((1 - x * x) * derivative * derivative);
    }
  }
};

// The integral of f over [a, b], 32 panels of the 24-point rule.
Real quadrature(Real a, Real b, const std::function<Real(Real)>& f) {
  // Being static, the rule is built on the first call and then reused.
  static const GaussLegendre rule;
  constexpr int kPanels = 32;
  const Real width = (b - a) / kPanels;
  Real total = 0;
  for (int p = 0; p < kPanels; ++p) {
    const Real mid = a + (p + 0.5L) * width;
    for (int i = 0; i < GaussLegendre::kPoints; ++i) {
      // Maps the node from [-1, 1] into the panel. The matching factor of half a width is applied
      // once, on return.
      total += rule.weights[i] * f(mid + 0.5L * width * rule.nodes[i]);
    }
  }
  return total * 0.5L * width;
}

// Coefficients are stored from the constant term upwards.
Real cubic_at(const Cubic& q, Real t) { return ((q[3] * t + q[2]) * t + q[1]) * t + q[0]; }

// phi is the phase in cycles at the midpoint of [a, b], and k is in cycles per unit of t. For
// [0.2, 0.7] the half-width is 0.25, so k = 0.125 / (0.5 pi) gives x = 2 pi k * 0.25 = 0.125.
struct Piece {
  double a, b, phi, k;
  const char* what;
};

// x = 2 pi k m spans both sides of each switch between series and closed
// forms, tiny and large.
const Piece kPieces[] = {
    {0.0, 1.0, 0.1, 1e-6, "x tiny"},
    {0.2, 0.7, 0.3, 0.125 / (std::numbers::pi * 0.5) * 0.999, "x just below 0.125"},
    {0.2, 0.7, 0.3, 0.125 / (std::numbers::pi * 0.5), "x at 0.125"},
    {-0.4, 0.1, 0.7, 0.5 / (std::numbers::pi * 0.5) * 0.999, "x just below 0.5"},
    {-0.4, 0.1, 0.7, 0.5 / (std::numbers::pi * 0.5), "x at 0.5"},
    {1.0, 1.8, -0.2, -2.3, "negative frequency"},
    {-3.0, 2.0, 0.45, 6.5, "many cycles"},
    {0.25, 0.2501, 0.9, 40.0, "narrow"},
};

// The constant 1 comes first because the degenerate cases read the segment width from index 0.
const Cubics kCubics{{{1, 0, 0, 0}, {0.5, -2, 0.75, 1.25}, {-1, 3, -2, 0.3}, {0, 0, 0, -4}}};

TEST(SegmentIntegralsTest, LinearSineMatchesQuadrature) {
  for (const Piece& p : kPieces) {
    // Widened before adding, so the reference midpoint carries no double rounding.
    const Real mid = (static_cast<Real>(p.a) + p.b) / 2;
    for (const auto& c : {std::pair{1.0, 0.0}, std::pair{-0.5, 2.0}, std::pair{0.0, -3.0}}) {
      // Named values, not a structured binding: clang 14 cannot capture one.
      const double c0 = c.first;
      const double c1 = c.second;
      const Real expected = quadrature(p.a, p.b, [&](Real t) {
        // The linear factor is in t itself, while the sine's phase is measured from the midpoint.
        return (c0 + c1 * t) * std::sin(2 * kPi * (p.phi + p.k * (t - mid)));
      });
      EXPECT_NEAR(linear_sine_segment_integral(p.a, p.b, p.phi, p.k, c0, c1),
                  static_cast<double>(expected), 1e-13)
          << p.what;
    }
  }
}

TEST(SegmentIntegralsTest, CubicSineMatchesQuadrature) {
  for (const Piece& p : kPieces) {
    const Real mid = (static_cast<Real>(p.a) + p.b) / 2;
    // One call integrates all four cubics over the same sine, and each result is checked against
    // its own quadrature.
    const auto got = cubic_sine_segment_integrals(p.a, p.b, p.phi, p.k, kCubics);
    for (std::size_t i = 0; i < 4; ++i) {
      const Real expected = quadrature(p.a, p.b, [&](Real t) {
        return cubic_at(kCubics[i], t) * std::sin(2 * kPi * (p.phi + p.k * (t - mid)));
      });
      EXPECT_NEAR(got[i], static_cast<double>(expected), 1e-12) << p.what << " cubic " << i;
    }
  }
}

TEST(SegmentIntegralsTest, CubicLinearMatchesQuadrature) {
  for (const Piece& p : kPieces) {
    const Real mid = (static_cast<Real>(p.a) + p.b) / 2;
    for (const auto& w : {std::pair{1.0, 0.0}, std::pair{0.25, -1.5}}) {
      const double w0 = w.first;
      const double w1 = w.second;
      const auto got = cubic_linear_segment_integrals(p.a, p.b, w0, w1, kCubics);
      for (std::size_t i = 0; i < 4; ++i) {
        // Here the weight is centred on the midpoint and the cubic is not. The piece's phi and k
        // play no part.
        const Real expected = quadrature(
            p.a, p.b, [&](Real t) { return cubic_at(kCubics[i], t) * (w0 + w1 * (t - mid)); });
        EXPECT_NEAR(got[i], static_cast<double>(expected), 1e-12) << p.what << " cubic " << i;
      }
    }
  }
}

// Each moment changes form at |x| = 0.125 (S, T) or 0.5 (U, V); both forms
// agree there to rounding (the closed forms cancel a few bits there).
TEST(SegmentIntegralsTest, MomentsAreContinuousAtTheirSwitches) {
  for (double at : {0.125, -0.125, 0.5, -0.5}) {
    // Stepping towards zero lands just inside the switch for either sign. The argument moves by
    // one rounding unit, so a gap above 8e-15 would mean that the two forms disagree.
    const SineMoments below = sine_moments(std::nextafter(at, 0.0));
    const SineMoments above = sine_moments(at);
    EXPECT_NEAR(below.s, above.s, 8e-15) << at;
    EXPECT_NEAR(below.t, above.t, 8e-15) << at;
    EXPECT_NEAR(below.u, above.u, 8e-15) << at;
    EXPECT_NEAR(below.v, above.v, 8e-15) << at;
  }
}

TEST(SegmentIntegralsTest, DegenerateCases) {
  // a = b: nothing to integrate.
  EXPECT_EQ(linear_sine_segment_integral(0.3, 0.3, 0.2, 5, 1, 1), 0.0);
  // The result must be exactly zero, not merely small, even with a non-zero frequency.
  for (double v : cubic_sine_segment_integrals(0.3, 0.3, 0.2, 5, kCubics)) EXPECT_EQ(v, 0.0);
  for (double v : cubic_linear_segment_integrals(0.3, 0.3, 1, 2, kCubics)) EXPECT_EQ(v, 0.0);
  // k = 0: a constant sine factor.
  EXPECT_DOUBLE_EQ(linear_sine_segment_integral(0.5, 2.0, 0.1, 0, 2, 3),
                   1.5 * (2 + 3 * 1.25) * std::sin(2 * std::numbers::pi * 0.1));
  // Constant 1 under weight 1 gives the width.
  EXPECT_EQ(cubic_linear_segment_integrals(-0.75, 1.5, 1, 0, kCubics)[0], 2.25);
  // Recentring reproduces the polynomial.
  const Cubic r = recentre_cubic(kCubics[1], 0.4, 0.25);
  // With centre 0.4 and scale 0.25 these points cover t from 0.15 to 0.65. Five points are enough
  // to fix a cubic.
  for (double u : {-1.0, -0.3, 0.0, 0.8, 1.0}) {
    EXPECT_NEAR(static_cast<double>(cubic_at(r, u)),
                static_cast<double>(cubic_at(kCubics[1], 0.4 + 0.25 * u)), 1e-15);
  }
}

}  // namespace
}  // namespace veltrane::synth
