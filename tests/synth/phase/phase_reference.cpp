/*
 * Evaluates trajectory lanes in three arithmetics, so that faster code can be held against them:
 * exact rationals, MPFR numbers and plain doubles. Each route picks a channel for the lane and,
 * for the total phase, adds the phase offset divided by 2 pi. Each also tries the same cases in
 * the same order: a uniform phase ramp, a constant channel, then the polynomial through all twenty
 * points. The time variable differs between them: the rational polynomials use u = t - 1/2,
 * centred on the sample, while the other two use t, with point p at t = p - 9. A seeded generator
 * supplies the trajectories.
 */
#include "tests/synth/phase/phase_reference.hpp"

#include <cmath>
#include <random>

#include "core/synth/phase/cardinal_basis.hpp"
#include "tests/interval/reference.hpp"

namespace veltrane::synth::ref {
namespace {

using interval::ref::exact;

bool channel_constant(const PhaseTrajectory& trajectory, std::size_t c) {
  return trajectory_channel_is_constant(trajectory, c);
}

// The lane's channels: one for frequency, level and position, phase and
// offset for the total phase.
std::size_t channel_of(TrajectoryLane lane) {
  switch (lane) {
    case TrajectoryLane::Frequency:
      return index_of(TrajectoryChannel::Frequency);
    case TrajectoryLane::Level:
      return index_of(TrajectoryChannel::Level);
    case TrajectoryLane::Position:
      return index_of(TrajectoryChannel::Position);
    // The total phase needs two channels but one index is returned, so callers must add the phase
    // offset themselves.
    case TrajectoryLane::TotalPhase:
      break;
  }
  return index_of(TrajectoryChannel::UnwrappedPhase);
}

// Gives coefficients in powers of u = t - 1/2. The three cases are tried in order, and a uniform
// phase never looks at the other points, even if they disagree with the increment.
ExactPolynomial channel_polynomial(const PhaseTrajectory& trajectory, std::size_t c) {
  ExactPolynomial p;
  for (mpq_class& q : p) q = 0;
  if (c == 0 && trajectory.uniform) {
    const mpq_class step = exact(trajectory.increment);
    // start + step * t rewritten around the middle of the sample: t = u + 1/2 moves half a step
    // into the constant term.
    p[0] = exact(trajectory_value(trajectory, kSampleStartPoint, 0)) + step / 2;
    p[1] = step;
    return p;
  }
  if (channel_constant(trajectory, c)) {
    p[0] = exact(trajectory_value(trajectory, 0, c));
    return p;
  }
  const auto& basis = exact_cardinal_basis();
  for (std::size_t i = 0; i < kTrajectoryPoints; ++i) {
    const mpq_class v = exact(trajectory_value(trajectory, i, c));
    // The polynomial is the sum of the point values times their basis polynomials, added
    // coefficient by coefficient and without rounding.
    for (std::size_t m = 0; m < kChannelCoefficients; ++m) p[m] += basis[i][m] * v;
  }
  return p;
}

// Gives the channel and its derivative with respect to t. Both outputs are overwritten and must
// already be initialised by the caller, since their precision governs the final roundings.
void channel_value_and_rate(const PhaseTrajectory& trajectory, std::size_t c, double t,
                            mpfr_t value, mpfr_t rate) {
  if (c == 0 && trajectory.uniform) {
    mpfr_set_d(value, trajectory.increment, MPFR_RNDN);
    mpfr_mul_d(value, value, t, MPFR_RNDN);
    mpfr_add_d(value, value, trajectory_value(trajectory, kSampleStartPoint, 0), MPFR_RNDN);
    mpfr_set_d(rate, trajectory.increment, MPFR_RNDN);
    return;
  }
  if (channel_constant(trajectory, c)) {
    mpfr_set_d(value, trajectory_value(trajectory, 0, c), MPFR_RNDN);
    // A constant channel has an exact rate of zero, without residue from the twenty-point sum.
    mpfr_set_zero(rate, 1);
    return;
  }
  interval::ref::BigFloat w, dw, g, scratch;
  mpfr_set_zero(value, 1);
  mpfr_set_zero(rate, 1);
  for (int p = 0; p < 20; ++p) {
    // w is the product of the factors so far and dw its derivative, so the empty product starts
    // them at 1 and 0.
    mpfr_set_ui(w.get(), 1, MPFR_RNDN);
    mpfr_set_zero(dw.get(), 1);
    for (int m = -9; m <= 10; ++m) {
      if (m == p - 9) continue;
      const double gap = (p - 9) - m;
      // The factor is formed from t in MPFR instead of in double, so t - m is not rounded to 53
      // bits first.
      mpfr_set_d(g.get(), t, MPFR_RNDN);
      mpfr_sub_si(g.get(), g.get(), m, MPFR_RNDN);
      mpfr_div_d(g.get(), g.get(), gap, MPFR_RNDN);
      // (w g)' = w' g + w / gap
      mpfr_mul(dw.get(), dw.get(), g.get(), MPFR_RNDN);
      // This needs w from before the current factor, so dw has to be completed before w is
      // multiplied.
      mpfr_div_d(scratch.get(), w.get(), gap, MPFR_RNDN);
      mpfr_add(dw.get(), dw.get(), scratch.get(), MPFR_RNDN);
      mpfr_mul(w.get(), w.get(), g.get(), MPFR_RNDN);
    }
    const double v = trajectory_value(trajectory, static_cast<std::size_t>(p), c);
    mpfr_mul_d(scratch.get(), w.get(), v, MPFR_RNDN);
    mpfr_add(value, value, scratch.get(), MPFR_RNDN);
    mpfr_mul_d(scratch.get(), dw.get(), v, MPFR_RNDN);
    mpfr_add(rate, rate, scratch.get(), MPFR_RNDN);
  }
}

// The same three cases in ordinary double arithmetic, with a full Lagrange product for each point.
// Its result carries the rounding of those products and sums, so it is an approximation and not a
// bound.
double channel_in_double(const PhaseTrajectory& trajectory, std::size_t c, double t) {
  if (c == 0 && trajectory.uniform) {
    return trajectory_value(trajectory, kSampleStartPoint, 0) + trajectory.increment * t;
  }
  if (channel_constant(trajectory, c)) return trajectory_value(trajectory, 0, c);
  double sum = 0.0;
  for (int j = 0; j < 20; ++j) {
    double l = 1.0;
    for (int k = 0; k < 20; ++k) {
      if (k == j) continue;
      // Point k lies at t = k - 9. The gap between two points is the difference of their indices,
      // and k == j is skipped because it would be zero.
      l *= (t - (k - 9)) / static_cast<double>(j - k);
    }
    sum += l * trajectory_value(trajectory, static_cast<std::size_t>(j), c);
  }
  return sum;
}

}  // namespace

// Entry i is the polynomial in u that is 1 at point i and 0 at the other points. The table is
// built on the first call and kept until the program ends, so the returned reference stays valid
// and later calls cost nothing.
const std::array<ExactPolynomial, kTrajectoryPoints>& exact_cardinal_basis() {
  static const std::array<ExactPolynomial, kTrajectoryPoints> basis = [] {
    std::array<ExactPolynomial, kTrajectoryPoints> out;
    for (std::size_t i = 0; i < kTrajectoryPoints; ++i) {
      // Product of (t - t_j) / (t_i - t_j), one factor at a time.
      std::array<mpq_class, kChannelCoefficients + 1> p;
      for (mpq_class& q : p) q = 0;
      p[0] = 1;
      std::size_t degree = 0;
      // Points lie at u = -19/2, -17/2 and so on up to 19/2. The numerator is always odd, so the
      // fraction over 2 is already in the lowest terms that GMP arithmetic expects.
      const mpq_class ti(static_cast<long>(2 * i) - 19, 2);
      for (std::size_t j = 0; j < kTrajectoryPoints; ++j) {
        if (j == i) continue;
        const mpq_class tj(static_cast<long>(2 * j) - 19, 2);
        const mpq_class d = ti - tj;
        // Multiplies p in place by (u - tj) / d. Going from the highest power down lets p[m] be
        // passed on to p[m + 1] before it is overwritten. Starting from p = 1, the first factor
        // gives p[1] = 1/d and p[0] = -tj/d.
        for (std::size_t m = degree + 1; m-- > 0;) {
          const mpq_class c = p[m];
          p[m + 1] += c / d;
          p[m] = -c * tj / d;
        }
        ++degree;
      }
      for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
        out[i][m] = p[m];
        out[i][m].canonicalize();
      }
    }
    return out;
  }();
  return basis;
}

// The exact rational value of the double constant, not of the true 2 pi, so the references divide
// by the same number in each arithmetic.
mpq_class exact_two_pi() { return exact(kOffsetTwoPi); }

ExactPolynomial exact_lane_polynomial(const PhaseTrajectory& trajectory, TrajectoryLane lane) {
  ExactPolynomial p = channel_polynomial(trajectory, channel_of(lane));
  if (lane == TrajectoryLane::TotalPhase) {
    const ExactPolynomial offset =
        channel_polynomial(trajectory, index_of(TrajectoryChannel::PhaseOffset));
    for (std::size_t m = 0; m < kChannelCoefficients; ++m) p[m] += offset[m] / exact_two_pi();
  }
  return p;
}

// Finds the k-th derivative at u divided by k!, which is the sum over n >= k of C(n, k) p[n] u^(n
// - k), by Horner's rule from n = 19 down. For p = u^3 and k = 2 it gives 3u. A k above 19 never
// enters the loop and gives zero.
mpq_class exact_taylor_coefficient(const ExactPolynomial& p, unsigned k, const mpq_class& u) {
  mpq_class sum = 0;
  for (unsigned n = 19; n + 1 > k; --n) {
    mpz_class binomial;
    mpz_bin_uiui(binomial.get_mpz_t(), n, k);
    sum = sum * u + mpq_class(binomial) * p[n];
    if (n == 0) break;
  }
  return sum;
}

void lane_value_and_rate(const PhaseTrajectory& trajectory, TrajectoryLane lane, double t,
                         mpfr_t value, mpfr_t rate) {
  channel_value_and_rate(trajectory, channel_of(lane), t, value, rate);
  if (lane != TrajectoryLane::TotalPhase) return;
  interval::ref::BigFloat offset, offset_rate;
  channel_value_and_rate(trajectory, index_of(TrajectoryChannel::PhaseOffset), t, offset.get(),
                         offset_rate.get());
  // Value and rate are divided by the same constant, so the rate remains the derivative of the
  // combined phase.
  mpfr_div_d(offset.get(), offset.get(), kOffsetTwoPi, MPFR_RNDN);
  mpfr_div_d(offset_rate.get(), offset_rate.get(), kOffsetTwoPi, MPFR_RNDN);
  mpfr_add(value, value, offset.get(), MPFR_RNDN);
  mpfr_add(rate, rate, offset_rate.get(), MPFR_RNDN);
}

double lane_in_double(const PhaseTrajectory& trajectory, TrajectoryLane lane, double t) {
  const double v = channel_in_double(trajectory, channel_of(lane), t);
  if (lane != TrajectoryLane::TotalPhase) return v;
  return v +
         channel_in_double(trajectory, index_of(TrajectoryChannel::PhaseOffset), t) / kOffsetTwoPi;
}

// Tells whether the value can be reached by some choice of coefficients within their intervals.
// With [1, 2] and [3, 4] at u = -1 the reachable range is 1 - 4 = -3 to 2 - 3 = -1, both ends
// included.
bool polynomial_encloses(const CoefficientArray& coefficients, const mpq_class& u,
                         const mpq_class& value) {
  // Each term's exact range, summed: the ends of c_m u^m are the ends of c_m
  // times u^m (in either order by the sign of u^m).
  mpq_class low = 0;
  mpq_class high = 0;
  mpq_class power = 1;
  for (const interval::Enclosure& c : coefficients) {
    // An infinite or NaN end excludes nothing, so the answer is true whatever the value. Callers
    // that need a finite enclosure must check that separately.
    if (!std::isfinite(c.lower) || !std::isfinite(c.upper)) return true;
    const mpq_class a = exact(c.lower) * power;
    const mpq_class b = exact(c.upper) * power;
    low += a < b ? a : b;
    high += a < b ? b : a;
    power *= u;
  }
  return low <= value && value <= high;
}

// Builds a repeatable trajectory from a shape and a seed. The four draws happen in a fixed order
// before the shape is looked at, so the same seed gives the same base and step for each shape. The
// standard fixes the generator's output but not the distribution's, so the numbers may differ
// between standard libraries.
PhaseTrajectory smooth_trajectory(TrajectoryShape shape, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double base = 100.0 * unit(random);
  const double step = 0.001 + 0.05 * unit(random);
  const double depth = 0.002 * unit(random);
  const double rate = 0.05 + 0.2 * unit(random);
  PhaseTrajectory trajectory;
  trajectory.uniform = shape == TrajectoryShape::Uniform;
  // The increment is set for each shape, but the evaluators here read it only when the trajectory
  // is uniform.
  trajectory.increment = step;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double x = static_cast<double>(p) - 9.0;
    TrajectoryPoint& point = trajectory.points[p];
    switch (shape) {
      // All five channels curve, so none of them can take the uniform or constant shortcut.
      case TrajectoryShape::Vibrato:
        point.unwrapped_phase = base + step * x + depth * std::sin(rate * x);
        point.phase_offset = 0.3 * std::sin(0.5 * rate * x + 1.0);
        point.level = 0.5 + 0.25 * std::cos(rate * x);
        point.position = 0.4 + 0.1 * std::sin(0.3 * rate * x);
        point.frequency = 440.0 * (1.0 + 0.01 * std::sin(rate * x));
        break;
      // Each channel is a straight line without the uniform flag, so the twenty-point polynomial
      // has to reproduce a line.
      case TrajectoryShape::Ramp:
        point.unwrapped_phase = base + step * x;
        point.phase_offset = 0.01 * x;
        point.level = 0.5 + 0.01 * x;
        point.position = 0.5 + 0.02 * x;
        point.frequency = 220.0 + 0.5 * x;
        break;
      case TrajectoryShape::PositionStep:
        point.unwrapped_phase = base + step * x;
        point.phase_offset = 0.0;
        point.level = 0.8;
        // The jump falls between points 9 and 10, at t = 0 and t = 1, so it lies inside the sample
        // being read and the polynomial swings around it.
        point.position = p < 10 ? 0.0 : 1.0;
        point.frequency = 330.0;
        break;
      case TrajectoryShape::Uniform:
        // The points follow the same base and step as the increment, so the uniform shortcut and
        // the points describe one line, apart from rounding.
        point.unwrapped_phase = base + step * x;
        point.phase_offset = 0.1 * std::sin(rate * x);
        point.level = 0.7;
        point.position = 0.25 + 0.01 * x;
        point.frequency = 261.625;
        break;
    }
  }
  return trajectory;
}

}  // namespace veltrane::synth::ref
