// The moments of whole output samples against MPFR: every dense interval's
// eight moments must contain the integrals of the band-limited mixture along
// the 20-point interpolated control path (a 24-point Gauss rule at 200
// bits), and no radius may pass the accuracy target.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/integrator.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "tests/interval/reference.hpp"
#include "tests/synth/phase/integration_fixture.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth {
namespace mixture_containment_test {

namespace fx = integration_fixture;
using interval::Enclosure;

// Wide enough that a double, with its 53-bit significand, converts exactly, and that the rounding
// left in the reference is tiny beside the widths under test.
constexpr mpfr_prec_t kBits = 200;

// Owns one mpfr_t at kBits precision. Operators round to nearest, so a result is a very close
// approximation and not an enclosure. The declared copy operations and destructor suppress moves,
// so vectors copy their elements and no limb storage is ever shared.
class Real {
 public:
  Real() {
    mpfr_init2(v_, kBits);
    // mpfr_init2 leaves the value NaN; the sums in horner, waveform and check_containment start
    // from a default Real and need a true zero.
    mpfr_set_zero(v_, 1);
  }
  Real(double x) {  // NOLINT
    mpfr_init2(v_, kBits);
    mpfr_set_d(v_, x, MPFR_RNDN);
  }
  explicit Real(const mpq_class& q) {
    mpfr_init2(v_, kBits);
    mpfr_set_q(v_, q.get_mpq_t(), MPFR_RNDN);
  }
  Real(const Real& o) {
    mpfr_init2(v_, kBits);
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  Real& operator=(const Real& o) {
    // The target was already initialised at the same precision, so the copy is exact and nothing
    // is allocated or cleared.
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  ~Real() { mpfr_clear(v_); }
  friend Real operator+(const Real& a, const Real& b) { return op(mpfr_add, a, b); }
  friend Real operator-(const Real& a, const Real& b) { return op(mpfr_sub, a, b); }
  friend Real operator*(const Real& a, const Real& b) { return op(mpfr_mul, a, b); }
  friend Real operator/(const Real& a, const Real& b) { return op(mpfr_div, a, b); }
  mpfr_srcptr get() const { return v_; }
  mpfr_ptr get() { return v_; }

 private:
  template <class F>
  static Real op(F f, const Real& a, const Real& b) {
    Real r;
    f(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  mpfr_t v_;
};

// The weights add up to 1 because the interval has length 1. An n-point rule is exact for
// polynomials up to degree 2n - 1, which is 47 for the 24 points used below.
struct GaussRule {
  std::vector<Real> nodes, weights;  // on [0, 1]
};

// Gauss-Legendre on [0, 1] by Newton's method at 200 bits.
GaussRule gauss_rule(int n) {
  GaussRule rule;
  for (int i = 1; i <= n; ++i) {
    // The cosine is a close first guess at the i-th root, counted down from +1: for n = 24 and i =
    // 1 it gives about 0.9954. Nodes are therefore stored in descending order.
    Real x(std::cos(M_PI * (i - 0.25) / (n + 0.5)));
    Real derivative;
    // Newton roughly doubles the correct digits at each step, so a double-precision start settles
    // at 200 bits well within 14 steps; no convergence test is needed.
    for (int iteration = 0; iteration < 14; ++iteration) {
      Real p0(1.0), p1 = x;
      // Three-term recurrence: after the loop p1 holds the Legendre polynomial of degree n at x
      // and p0 the one of degree n - 1, both of which the derivative formula needs.
      for (int k = 2; k <= n; ++k) {
        const Real p2 = (Real(2.0 * k - 1) * x * p1 - Real(k - 1.0) * p0) / Real(double(k));
        p0 = p1;
        p1 = p2;
      }
      derivative = Real(double(n)) * (x * p1 - p0) / (x * x - Real(1.0));
      x = x - p1 / derivative;
    }
    rule.nodes.push_back((x + Real(1.0)) / Real(2.0));
    // The usual weight on [-1, 1] has a 2 on top; mapping to [0, 1] halves it. The derivative
    // dates from just before the last Newton step, which by then moves x only by rounding.
    rule.weights.push_back(Real(1.0) / ((Real(1.0) - x * x) * derivative * derivative));
  }
  return rule;
}

Real horner(const ref::ExactPolynomial& p, const Real& u) {
  Real sum;
  // Coefficients are stored lowest degree first. The decrement inside the condition lets the
  // unsigned index stop after 0 without wrapping, and an empty polynomial yields 0.
  for (std::size_t k = p.size(); k-- > 0;) sum = sum * u + Real(p[k]);
  return sum;
}

Real bernstein(unsigned r, const Real& s) {
  // Binomials C(7, r), so r must not exceed 7. For r = 2 and s = 0.5 the product is 21 / 128.
  static constexpr double kBinomial[] = {1, 7, 21, 35, 35, 21, 7, 1};
  Real v(kBinomial[r]);
  for (unsigned i = 0; i < r; ++i) v = v * s;
  for (unsigned i = r; i < 7; ++i) v = v * (Real(1.0) - s);
  return v;
}

// The harmonics' phasors by repeated multiplication of the first.
Real waveform(std::span<const interval::HarmonicCoefficient> harmonics, const Real& x) {
  Real pi;
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  const Real angle = Real(2.0) * pi * x;
  Real c1, s1;
  mpfr_sin_cos(s1.get(), c1.get(), angle.get(), MPFR_RNDN);
  Real c = c1, s = s1, sum;
  for (std::size_t n = 0; n < harmonics.size(); ++n) {
    // Twice the real part of coefficient times phasor, which accounts for the conjugate harmonic
    // at negative frequency. Entry 0 is paired with the first harmonic, so there is no constant
    // term.
    sum = sum + Real(2.0) * (Real(harmonics[n].re) * c - Real(harmonics[n].im) * s);
    // The old cosine is still needed for the sine update, so the new one waits in a temporary.
    const Real next_c = c * c1 - s * s1;
    s = s * c1 + c * s1;
    c = next_c;
  }
  return sum;
}

Real weight_at(const AffineMixtureWeight& weight, const Real& x) {
  // The reference needs one number, so it takes the midpoint of each enclosure. A slope of 2 and
  // an offset of -0.5 give a weight of 0.1 at x = 0.3.
  const double offset = 0.5 * weight.offset.lower + 0.5 * weight.offset.upper;
  if (interval::is_exact_zero(weight.slope)) return Real(offset);
  return Real(0.5 * weight.slope.lower + 0.5 * weight.slope.upper) * x + Real(offset);
}

// The controls' range over the sample, sampled densely and widened.
Enclosure lane_range(const ref::ExactPolynomial& p) {
  double lo = INFINITY, hi = -INFINITY;
  for (int q = 0; q <= 256; ++q) {
    // The samples run over u from -0.5 to 0.5 with both ends included, the same span that
    // check_containment integrates over.
    const double v = mpfr_get_d(horner(p, Real(q / 256.0 - 0.5)).get(), MPFR_RNDN);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // At hi = 100 the margin is about 1e-7, so even a constant lane gets a range of nonzero width.
  const double margin = 1e-9 * (1.0 + std::abs(hi));
  return {lo - margin, hi + margin};
}

// Three cycles a sample: too fast for the reader and the series alike.
PhaseTrajectory too_fast() {
  PhaseTrajectory trajectory = fx::steady_tone(100.0, 0.5, 0.3);
  // The increment and the points must describe the same motion. Point 9 stays at 0.125 cycles,
  // point 10 becomes 3.125 and point 0 becomes -26.875, all exact in a double.
  trajectory.increment = 3.0;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    trajectory.points[p].unwrapped_phase = 0.125 + 3.0 * (static_cast<double>(p) - 9.0);
  }
  return trajectory;
}

struct Case {
  // Selects the counter expectations in the test as well as labelling messages, so renaming a case
  // changes what is checked.
  std::string name;
  PhaseTrajectory trajectory;
};

// Whether every interval's moments contain the MPFR integrals of the
// mixture along the trajectory's interpolated controls, each radius within
// the target; the number of moments checked.
int check_containment(const MixtureRateBinding& binding, const PhaseTrajectory& trajectory,
                      const DenseIntervalResults& results, double target, const std::string& what) {
  // Built on the first call and shared by the later ones, since each node costs 14 Newton steps at
  // 200 bits.
  static const GaussRule rule = gauss_rule(24);
  int checked = 0;
  const ref::ExactPolynomial phase =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::TotalPhase);
  const ref::ExactPolynomial level = ref::exact_lane_polynomial(trajectory, TrajectoryLane::Level);
  const ref::ExactPolynomial frequency =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::Frequency);
  const ref::ExactPolynomial position =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::Position);
  MixtureQuery query;
  // One classification serves the whole sample, so its query must cover every control value that
  // the polynomials take in it.
  query.position = lane_range(position);
  query.frequency = lane_range(frequency);
  query.widened_frequency = query.frequency;
  const auto classification = classify_frame_mixture_at_position(binding, query);
  if (!classification) {
    ADD_FAILURE() << what << ": the sample's controls are not classified";
    return 0;
  }

  for (std::uint64_t i = 0; i < kDenseIntervals; ++i) {
    std::array<Real, 8> expected;
    for (std::size_t q = 0; q < rule.nodes.size(); ++q) {
      const Real& s = rule.nodes[q];
      // Maps interval i and local position s to the sample's coordinate: i = 0, s = 0 is -0.5, i =
      // 16, s = 0 is the centre 0, and i = 31, s = 1 is 0.5.
      const Real u = (Real(static_cast<double>(i)) + s) / Real(32.0) - Real(0.5);
      const Real x = horner(phase, u), p = horner(position, u), f = horner(frequency, u);
      Real mixture;
      for (std::size_t k = 0; k < classification->component_count; ++k) {
        const MixtureComponent& component = classification->components[k];
        const auto harmonics = binding.mixture->harmonics.storage->levels[component.level]
                                   .entries[component.frame]
                                   .harmonics();
        // Frame weights depend on position and level weights on frequency, both taken at this
        // node, so the mixture follows the moving controls.
        mixture = mixture + weight_at(component.frame_weight, p) *
                                weight_at(component.level_weight, f) * waveform(harmonics, x);
      }
      // Integration is over s in [0, 1], so the moments carry no factor of 1/32 for the interval's
      // length.
      const Real value = horner(level, u) * mixture * rule.weights[q];
      for (unsigned m = 0; m < 8; ++m) expected[m] = expected[m] + value * bernstein(m, s);
    }
    const IntervalMoments& result = results.intervals[i];
    for (unsigned m = 0; m < 8; ++m) {
      EXPECT_TRUE(interval::ref::contains(result.moments[m], expected[m].get()))
          << what << " interval " << i << " moment " << m << ": " << result.moments[m]
          << " against " << mpfr_get_d(expected[m].get(), MPFR_RNDN);
      // Containment alone would accept arbitrarily wide enclosures; the radius bound excludes
      // them, and a NaN radius fails both comparisons.
      EXPECT_LE(result.radii[m], target) << what << " " << i << " " << m;
      EXPECT_GE(result.radii[m], 0.0);
      ++checked;
    }
  }
  return checked;
}

TEST(IntegratePhaseMixture, MomentsContainTheMpfrIntegrals) {
  const std::vector<Case> cases = {
      {"steady", fx::steady_tone(100.0, 0.5, 0.3, 0.4375, 0.25)},
      {"fast steady", fx::steady_tone(600.0, 0.5, 0.3, 0.25)},
      {"backward", fx::steady_tone(-600.0, 0.5, 0.3, 0.25)},
      {"loud steady", fx::steady_tone(140.0, 2e6, 0.2)},
      {"vibrato", fx::vibrato(100.0, 0.02, 0.6, 0.3)},
      {"sweep", fx::position_sweep(150.0, 0.7, 0.3, 0.001)},
      {"too fast", too_fast()},
  };
  // One scratch serves all 21 runs, so leftovers of one run that leaked into the next would show
  // up as wrong moments.
  auto scratch = std::make_unique<MixtureIntegrationScratch>();
  int checked = 0;
  for (const std::size_t frames : {1u, 2u, 3u}) {
    const auto binding = fx::bound_mixture(fx::harmonic_spec(frames, 256, 8, 20 + frames));
    ASSERT_TRUE(binding);
    for (const Case& c : cases) {
      const std::string what = c.name + " over " + std::to_string(frames) + " frames";
      const PhaseTrajectory& trajectory = c.trajectory;
      PhaseMixtureWork work;
      const MixtureIntegrationOutcome outcome =
          integrate_phase_mixture(fx::source_controls(), trajectory, *binding, work, *scratch);
      ASSERT_TRUE(outcome) << what << ": " << display_text(outcome.error());
      // Each trajectory takes the path it is here for.
      if (c.name == "steady") {
        EXPECT_EQ(work.reader_affine_admitted_intervals, 32u) << what;
      } else if (c.name == "fast steady" || c.name == "backward") {
        EXPECT_EQ(work.reader_affine_admitted_intervals, 32u) << what;
        EXPECT_GT(work.reader_moment_blocks, 0u) << what;
      } else if (c.name == "too fast") {
        // The carrier was tried once and admitted nothing, so the moments checked below come from
        // the panels.
        EXPECT_EQ(work.affine_attempts, 1u) << what;
        EXPECT_EQ(work.affine_admitted_intervals, 0u) << what;
      } else if (c.name == "loud steady") {
        EXPECT_EQ(work.reader_affine_admitted_intervals, 0u) << what;
        EXPECT_EQ(work.affine_admitted_intervals, 32u) << what;
      } else {
        EXPECT_EQ(work.affine_attempts, 0u) << what;
      }

      checked += check_containment(*binding, trajectory, scratch->results, 3.75e-7, what);
    }
  }
  // 5376 moments. The total also catches a check that returned early without comparing anything.
  EXPECT_EQ(checked, 3 * 7 * 32 * 8);
}

// With a source radius that is not a number every panel is a boundary
// panel, admitted on the table's enclosure over the panel's controls or
// split: under a loose target those moments hold the truth too.
TEST(IntegrateDenseIntervals, BoundaryPanelsContainTheMpfrIntegrals) {
  const auto binding = fx::bound_mixture(fx::harmonic_spec(2, 256, 8, 22));
  ASSERT_TRUE(binding);
  const PhaseTrajectory trajectory = fx::vibrato(100.0, 0.02, 0.6, 0.3);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  auto bundle = build_derivative_bundle(*model);
  ASSERT_TRUE(bundle);
  bundle->bases[index_of(ControlChannel::Frequency)].upper = NAN;
  MixtureIntegrationControls controls = fx::source_controls();
  // The context below copies the controls, so the loose target has to be set first.
  controls.accuracy_target = 1.0;
  auto scratch = std::make_unique<MixtureIntegrationScratch>();
  PhaseMixtureWork work;
  const MixtureIntegrationContext context{&trajectory, &work, &*binding, controls};
  const MixtureComponentProfile profile = component_profile(binding->mixture->taylor[0][0]);
  const auto outcome =
      validated_integration_controls(*bundle, ValueProductTable{}, profile, 0, context, *scratch);
  ASSERT_TRUE(outcome) << display_text(outcome.error());
  EXPECT_EQ(work.boundary_panels, work.candidate_panels);
  // Each of the 32 dense intervals needs at least one admitted panel; splitting only adds to that.
  EXPECT_GE(work.boundary_admitted_panels, 32u);
  EXPECT_EQ(work.stable_panels, 0u);
  EXPECT_EQ(check_containment(*binding, trajectory, scratch->results, 1.0, "boundary panels"),
            32 * 8);
}

}  // namespace mixture_containment_test
}  // namespace veltrane::synth
