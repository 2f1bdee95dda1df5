/*
 * Integrates all eight moments in one pass of plain double quadrature over the midpoints of the
 * inputs, then widens each by the same error allowance E. Inputs are checked first, then reduced
 * to midpoints and radii; the radii, V and S determine E before the node loop runs. Unusable input
 * or an overflow gives no result, so a caller needs another way to get the moments.
 */
#include "core/interval/fast_moments.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::interval {
namespace {

using base::double_from_bits;
using base::next_down;
using base::next_up;

// The 8-point Gauss-Legendre rule on [0, 1].
constexpr std::array<double, 8> kNodes{
    0.019855071751231884, 0.10166676129318661, 0.23723379504183553, 0.40828267875217505,
    0.5917173212478248,   0.7627662049581644,  0.8983332387068134,  0.9801449282487681};
constexpr std::array<double, 8> kWeights{
    0.05061426814518813, 0.11119051722668721, 0.15685332293894366, 0.181341891689181,
    0.181341891689181,   0.15685332293894366, 0.11119051722668721, 0.05061426814518813};

constexpr double kTwoPowMinus53 = 0x1p-53;
constexpr double kTwoPowMinus49 = 0x1p-49;
constexpr double kTwoPowMinus47 = 0x1p-47;

// Up-rounded arithmetic: the nearest result moved one step up; a zero factor
// gives zero and a zero term the other term, exactly.
double add_up(double x, double y) {
  if (x == 0.0) return y;
  if (y == 0.0) return x;
  return next_up(x + y);
}
double mul_up(double x, double y) {
  if (x == 0.0 || y == 0.0) return 0.0;
  return next_up(x * y);
}

// Tests one side of each end, which confines both only when the enclosure is ordered; centre_of
// checks the order.
bool within_unit(const Enclosure& e) { return e.lower >= 0.0 && e.upper <= 1.0; }

struct Centre {
  double midpoint;
  double radius;
};

Centre centre_of(const Enclosure& e) {
  const double l = e.lower;
  const double u = e.upper;
  base::ensure(l <= u, "fast moment enclosures are ordered");
  // The clamp keeps a rounded midpoint between the ends, so both distances are non-negative. Equal
  // ends give radius exactly 0, while [0.25, 0.75] gives m = 0.5 and a radius one step above 0.25.
  const double m = std::clamp(0.5 * u + 0.5 * l, l, u);
  const double below = m == l ? 0.0 : next_up(m - l);
  const double above = u == m ? 0.0 : next_up(u - m);
  return {m, std::max(below, above)};
}

// Widens a radius by a fixed margin for the rounding of the node position, so the result is
// positive even for x == 0. That case skips an addition that would be exact, and its outward step.
double allowance(double x) {
  const double c51 = double_from_bits(0x3CC0000000000001);
  if (x == 0.0) return next_up(kTwoPowMinus53 + c51);
  return next_up(next_up(x + kTwoPowMinus53) + c51);
}

}  // namespace

// V and S are tested only for being finite, not against the cell's coefficients. The caller must
// pass true upper bounds, because E rests on them.
std::optional<std::array<Enclosure, 8>> fast_affine_moments(const CellPolynomial& cell,
                                                            double value_bound, double slope_bound,
                                                            const AffinePiece& piece) {
  const double V = value_bound;
  const double S = slope_bound;
  for (double c : cell.c) {
    if (!std::isfinite(c)) return std::nullopt;
  }
  if (!std::isfinite(V) || !std::isfinite(S)) return std::nullopt;
  const std::array<Enclosure, 4> ends{piece.phase_start, piece.phase_end, piece.time_start,
                                      piece.time_end};
  for (const Enclosure& e : ends) {
    if (!std::isfinite(e.lower) || !std::isfinite(e.upper) || !within_unit(e)) return std::nullopt;
  }
  if (!(piece.time_start.lower <= piece.time_end.upper)) return std::nullopt;

  const auto [m0, r0] = centre_of(piece.phase_start);
  const auto [m1, r1] = centre_of(piece.phase_end);
  const auto [m2, r2] = centre_of(piece.time_start);
  const auto [m3, r3] = centre_of(piece.time_end);
  // Keeps the length A non-negative, as the error terms below are sums of magnitudes. Equal
  // midpoints are allowed: A is then 0 and each moment is an interval around zero.
  if (m2 > m3) return std::nullopt;

  std::array<Enclosure, 8> moments{};
  // Runs after the input checks, so a zero cell with bad ends still gives no result. The exact [0,
  // 0] is what the zero-aware operations recognise; the general path would return a small nonzero
  // interval.
  if (std::all_of(cell.c.begin(), cell.c.end(), [](double c) { return c == 0.0; })) {
    moments.fill(Enclosure{0.0, 0.0});
    return moments;
  }

  // Allowances for the radii of the phase ends and of the time ends.
  const double ad = allowance(std::max(r0, r1));
  const double ae = allowance(std::max(r2, r3));
  const double c53 = double_from_bits(0x3CA0000000000001);
  // D bounds how far the true piece length can be from A. With r2 = r3 = 2^-20 it is slightly
  // above 2^-19. As the basis lies in [0, 1] and |p| <= V, D V bounds the effect on a moment.
  const double D = add_up(add_up(r2, r3), c53);
  const double A = m3 - m2;

  // Error allowance E covering the plain evaluation's rounding, the phase
  // radii (through S) and the time radii (through 14 ae, 14 = 2 x 7 bounding
  // the slopes of the degree-7 Bernstein basis, and through D V).
  const double tiny = double_from_bits(0x20);
  // b bounds the error of p at a node: a relative rounding part, an absolute part that remains
  // when V is 0, and the slope bound times the phase displacement.
  double b = V != 0.0 ? next_up(next_up(kTwoPowMinus49 * V) + tiny) : tiny;
  b = add_up(b, mul_up(S, ad));
  const double c47 = double_from_bits(0x3D00000000000001);
  // d bounds the error of a basis value in the same way, from the time displacement and then from
  // rounding of a value up to 1 + d.
  double d = ae != 0.0 ? next_up(next_up(14.0 * ae) + c47) : c47;
  d = add_up(d, mul_up(add_up(1.0, d), kTwoPowMinus47));
  const double g = mul_up(D, V);
  const double a_prime = add_up(V, b);
  // The product p B is off by at most b + d (V + b), since B <= 1. With V = 1, b = 0.01, d = 0.02
  // and A = 0.5 this part is 0.5 (0.01 + 0.0202) = 0.0151.
  double E = add_up(mul_up(A, add_up(b, mul_up(d, a_prime))), g);
  E = add_up(E, double_from_bits(0x80));

  const auto& c = cell.c;
  std::array<double, 8> q{};
  for (int i = 0; i < 8; ++i) {
    const double tau = kNodes[i];
    // Rounding could carry u just outside [0, 1], where V and S no longer bound p and its slope.
    const double u = std::clamp((m1 - m0) * tau + m0, 0.0, 1.0);
    const double y =
        ((((((c[7] * u + c[6]) * u + c[5]) * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u +
        c[0];
    if (!std::isfinite(y)) return std::nullopt;
    const double t = std::clamp(tau * A + m2, 0.0, 1.0);
    const double v = std::clamp(1.0 - t, 0.0, 1.0);
    const double J = y * kWeights[i];
    std::array<double, 8> tp{1.0}, vp{1.0};
    for (int k = 1; k < 8; ++k) {
      tp[k] = t * tp[k - 1];
      vp[k] = v * vp[k - 1];
    }
    // Each q[k] sums weight times p times C(7, k) t^k (1 - t)^(7 - k); at t = 0.5 the factor for k
    // = 2 is 21 / 128 = 0.1640625. The length A is applied once, after the loop.
    q[0] += vp[7] * J;
    q[1] += ((vp[6] * t) * 7.0) * J;
    q[2] += ((vp[5] * tp[2]) * 21.0) * J;
    q[3] += ((tp[3] * vp[4]) * 35.0) * J;
    q[4] += ((tp[4] * vp[3]) * 35.0) * J;
    q[5] += ((tp[5] * vp[2]) * 21.0) * J;
    q[6] += ((tp[6] * v) * 7.0) * J;
    q[7] += J * tp[7];
  }

  for (int k = 0; k < 8; ++k) {
    const double centre = q[k] * A;
    // The extra step on each side covers the rounding of centre - E and centre + E themselves.
    const Enclosure m{next_down(centre - E), next_up(centre + E)};
    if (!std::isfinite(m.lower) || !std::isfinite(m.upper) || !(m.lower <= m.upper)) {
      return std::nullopt;
    }
    moments[k] = m;
  }
  return moments;
}

}  // namespace veltrane::interval
