// The point read of a classified mixture against a high-precision
// quadrature of the exact integrand, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "core/interval/packed_kernels.hpp"
#include "core/synth/phase/amplitude_solve.hpp"
#include "core/synth/phase/channels.hpp"
#include "core/synth/phase/derivative_anchors.hpp"
#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/trajectory.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_reference.hpp"
#include "tests/synth/phase/source_fixture.hpp"
#include "tests/synth/sources/random_wavetable.hpp"

namespace veltrane::synth {
namespace point_read_test {

using interval::Enclosure;
using test_support::SourceFixture;

// Every Big is initialised at this one precision, so a copy or an assignment between two of them
// is exact.
constexpr mpfr_prec_t kBits = 128;

// A binary64-free MPFR number for the reference integrand.
class Big {
 public:
  Big() {
    // mpfr_init2 leaves the value NaN. The explicit zero matters because running sums in horner,
    // waveform and reference_moments start from a default Big.
    mpfr_init2(v_, kBits);
    mpfr_set_zero(v_, 1);
  }
  // The conversion is exact, since a double's 53-bit significand fits in 128 bits.
  Big(double x) {
    mpfr_init2(v_, kBits);
    mpfr_set_d(v_, x, MPFR_RNDN);
  }  // NOLINT
  // A rational is rounded to nearest here once. The exact polynomials therefore stay rational
  // until their coefficients are used.
  explicit Big(const mpq_class& q) {
    mpfr_init2(v_, kBits);
    mpfr_set_q(v_, q.get_mpq_t(), MPFR_RNDN);
  }
  // The copy needs its own mpfr_init2, because mpfr_t refers to heap memory. A memberwise copy
  // would leave two destructors clearing the same limbs.
  Big(const Big& o) {
    mpfr_init2(v_, kBits);
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  // The target is already initialised, so only the value is set and no memory is acquired.
  // Self-assignment is harmless, as MPFR lets source and target be the same number.
  Big& operator=(const Big& o) {
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  ~Big() { mpfr_clear(v_); }
  friend Big operator+(const Big& a, const Big& b) {
    Big r;
    mpfr_add(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  friend Big operator-(const Big& a, const Big& b) {
    Big r;
    mpfr_sub(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  friend Big operator*(const Big& a, const Big& b) {
    Big r;
    mpfr_mul(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  friend Big operator/(const Big& a, const Big& b) {
    Big r;
    mpfr_div(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  mpfr_srcptr get() const { return v_; }
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

Big big_pi() {
  Big r;
  mpfr_const_pi(r.get(), MPFR_RNDN);
  return r;
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method.
struct GaussRule {
  // Parallel vectors: weights[q] belongs to nodes[q]. gauss_rule fills them from the node nearest
  // 1 down to the one nearest -1.
  std::vector<Big> nodes, weights;
};

// The n-point rule is exact for polynomials up to degree 2n - 1, so the tests' 16 points cover
// degree 31. The smooth waveform integrand is approximated by such a polynomial over a narrow
// panel.
GaussRule gauss_rule(int n) {
  GaussRule rule;
  for (int i = 1; i <= n; ++i) {
    // The cosine is a double starting guess close enough to the i-th root of the Legendre
    // polynomial that Newton stays with that root. For n = 16 and i = 1 it gives about 0.9898, and
    // the root is about 0.9894.
    Big x(std::cos(M_PI * (i - 0.25) / (n + 0.5)));
    Big derivative;
    // A fixed count replaces a convergence test. Newton roughly doubles the correct digits with
    // each pass, so twelve passes go well beyond what 128 bits can hold.
    for (int iteration = 0; iteration < 12; ++iteration) {
      // The three-term recurrence k P_k = (2k - 1) x P_(k-1) - (k - 1) P_(k-2) runs up from P_0 =
      // 1 and P_1 = x. After the loop p1 holds P_n and p0 holds P_(n-1), which the derivative
      // formula needs together.
      Big p0(1.0), p1 = x;
      for (int k = 2; k <= n; ++k) {
        const Big p2 = (Big(2.0 * k - 1) * x * p1 - Big(k - 1.0) * p0) / Big(double(k));
        p0 = p1;
        p1 = p2;
      }
      // P_n' follows from P_n and P_(n-1) without a second recurrence. The divisor is nonzero
      // because the roots lie strictly inside (-1, 1).
      derivative = Big(double(n)) * (x * p1 - p0) / (x * x - Big(1.0));
      x = x - p1 / derivative;
    }
    rule.nodes.push_back(x);
    // The derivative was taken just before the final Newton step. By then x has settled to working
    // precision, so it serves as the derivative at the node.
    rule.weights.push_back(Big(2.0) / ((Big(1.0) - x * x) * derivative * derivative));
  }
  return rule;
}

// Coefficients are stored lowest power first, so the loop runs from the back. Testing before
// decrementing lets the unsigned index finish at 0 without wrapping, and an empty polynomial gives
// zero.
Big horner(const ref::ExactPolynomial& p, const Big& u) {
  Big sum;
  for (std::size_t k = p.size(); k-- > 0;) sum = sum * u + Big(p[k]);
  return sum;
}

// The degree 7 Bernstein polynomial C(7, r) s^r (1 - s)^(7 - r), with r from 0 to 7. For r = 2 and
// s = 0.5 it is 21 / 128 = 0.1640625. The eight together sum to one for any s.
Big bernstein(unsigned r, const Big& s) {
  static constexpr double kBinomial[] = {1, 7, 21, 35, 35, 21, 7, 1};
  Big v(kBinomial[r]);
  for (unsigned i = 0; i < r; ++i) v = v * s;
  for (unsigned i = r; i < 7; ++i) v = v * (Big(1.0) - s);
  return v;
}

// The band-limited waveform of harmonics c_1.. at phase x cycles; the
// harmonics' phasors by repeated multiplication of the first.
Big waveform(std::span<const interval::HarmonicCoefficient> harmonics, const Big& x) {
  const Big angle = Big(2.0) * big_pi() * x;
  Big c1, s1;
  // MPFR writes the sine to the first argument and the cosine to the second.
  mpfr_sin_cos(s1.get(), c1.get(), angle.get(), MPFR_RNDN);
  // The running phasor starts at the first harmonic, so harmonics[0] is the fundamental and the
  // sum has no constant term.
  Big c = c1, s = s1, sum;
  for (std::size_t n = 0; n < harmonics.size(); ++n) {
    // Twice the real part of the coefficient times its phasor: the coefficient stands for itself
    // and its conjugate at the negative frequency.
    sum = sum + Big(2.0) * (Big(harmonics[n].re) * c - Big(harmonics[n].im) * s);
    // The new cosine waits in a temporary because the sine update still needs the old one.
    // Assigning c first would corrupt the rotation.
    const Big next_c = c * c1 - s * s1;
    s = s * c1 + c * s1;
    c = next_c;
  }
  return sum;
}

// The range of a polynomial in u over [-1, 1]: c0 -+ sum |c_k|, outward.
Enclosure polynomial_range(const CoefficientArray& p) {
  // The constant term stays out of the spread, which collects a symmetric bound from the higher
  // terms alone.
  Enclosure spread{0.0, 0.0};
  for (std::size_t k = 1; k < p.size(); ++k) {
    // A power of u lies within [-1, 1], so the larger end in magnitude bounds the term with either
    // sign. With p = 3 + [-2, 1] u, m is 2 and the range is [1, 5], widened by the outward
    // rounding. Even powers are not negative, so the result can be wider than the true range.
    const double m = std::max(std::abs(p[k].lower), std::abs(p[k].upper));
    spread = interval::interval_add_outward(spread, Enclosure{-m, m});
  }
  return interval::interval_add_outward(p[0], spread);
}

// Turns a trajectory into what SourceFixture takes, by way of the phase model.
DerivativeBundle point_bundle(const PhaseTrajectory& trajectory) {
  const auto model = model_phase_trajectory(trajectory);
  EXPECT_TRUE(model);
  const auto bundle = build_derivative_bundle(*model);
  EXPECT_TRUE(bundle);
  return *bundle;
}

// A panel [lower, upper] of dense interval k with the source's controls
// re-expanded about its midpoint.
std::optional<IntervalCell> panel_cell(const SourceFixture& fixture, std::uint64_t k, double lower,
                                       double upper) {
  // The bounds are local coordinates within interval k, where the whole interval is [0, 1]. The
  // tests use multiples of 1/16 or 1/32, so midpoint and half width come out exact: [0.25,
  // 0.28125] gives 0.265625 and 0.015625.
  IntervalCell cell;
  cell.channels = fixture.source.channels;
  cell.bases = fixture.source.bases;
  // The projection is held by pointer, so the slot it refers to must outlive the cell.
  cell.projection = fixture.source.projection;
  cell.interval_index = k;
  cell.lower = lower;
  cell.upper = upper;
  cell.midpoint = (lower + upper) / 2.0;
  cell.half_width = (upper - lower) / 2.0;
  const auto expansions = channel_expansions_in_cell(fixture.source, k, cell.midpoint,
                                                     cell.midpoint, cell.half_width, true);
  if (!expansions) return std::nullopt;
  cell.expansions = *expansions;
  // The cell's own coordinate runs over exactly [-1, 1], with s = midpoint + half_width * u.
  // polynomial_range depends on that when it is applied to these expansions.
  cell.lower_normalized = {-1.0, -1.0};
  cell.upper_normalized = {1.0, 1.0};
  const auto matrix = build_projection_matrix(cell);
  if (!matrix) return std::nullopt;
  // Each mass weight bounds the integral of its basis polynomial.
  for (std::size_t j = 0; j < 8; ++j) {
    // Column 0 pairs b_j with the constant term of an expansion, so the entry is the integral of
    // b_j itself. Taking the upper end for both bounds makes a point value that errs on the high
    // side.
    const double w = (*matrix)[j][0].upper;
    cell.mass_weights[j] = {w, w};
  }
  // The flag follows the kernel level found at run time, with level 0 turning it off, so the tests
  // exercise the path that the running machine supports.
  cell.avx2_kernels = interval::packed_kernel_level() != 0 ? 1 : 0;
  return cell;
}

// Classification sees the panel only through these ranges. The expansions are indexed phase,
// level, frequency, position, the order in which DerivativeBundle lists its channels. No extra
// margin is added to the widened frequency here.
MixtureQuery query_of(const IntervalCell& cell) {
  MixtureQuery query;
  query.position = polynomial_range(cell.expansions[3]);
  query.frequency = polynomial_range(cell.expansions[2]);
  query.widened_frequency = query.frequency;
  return query;
}

// Frames of 256 samples holding 1 to 8 harmonics of random amplitude and
// phase: a band-limited table whose higher levels drop harmonics.
WavetableSpec harmonic_spec(std::size_t frames, unsigned seed) {
  // The seed makes a table repeatable. The order of the draws matters as well: one more or one
  // fewer draw changes every later value, and with it the cases whose counters are pinned.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> count(1, 8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  WavetableSpec spec;
  spec.id = 3;
  for (std::size_t f = 0; f < frames; ++f) {
    const int harmonics = count(random);
    std::vector<double> amplitude, phase;
    for (int n = 0; n < harmonics; ++n) {
      // Amplitudes fall off with the harmonic number: the first is below 0.5 and the fourth below
      // 0.125.
      amplitude.push_back(0.5 * unit(random) / (n + 1));
      phase.push_back(unit(random));
    }
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double x = 0.0;
      for (int n = 0; n < harmonics; ++n) {
        // n counts from zero, so the harmonic number is n + 1. Each harmonic completes whole
        // cycles in 256 samples, and the highest, 8, lies far below the limit of 128.
        x += amplitude[n] * std::sin(2.0 * M_PI * ((n + 1) * (i / 256.0) + phase[n]));
      }
      // Rounding to float moves the samples slightly away from the drawn sum. The reference
      // therefore reads the harmonics stored in the binding instead of these amplitudes.
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// 32 x 6 kHz: 440 Hz lies in level 0's blend band of a 256-sample frame.
constexpr double kLookupRate = 192000.0;

// The wavetable's mixture template bound at the lookup rate; empty when a step
// refuses.
MixtureRateBinding bound_mixture(const WavetableSpec& spec) {
  // Each result is dereferenced only after its check, since a failed expectation does not leave
  // the function. Callers detect the empty binding by its null mixture and stop there.
  auto storage = prepare_wavetable_reconstruction(spec);
  EXPECT_TRUE(storage.has_value());
  if (!storage) return {};
  auto mixture = prepare_wavetable_mixture(*storage);
  EXPECT_TRUE(mixture.has_value());
  if (!mixture) return {};
  // The binding depends on a shape computed for this rate. If the shape fails, its error is
  // carried over into the binding's result, so one check covers both steps. The conditional needs
  // both arms to have the same type, hence the spelled-out expected.
  auto shape = mixture_rate_binding_shape(*mixture, kLookupRate);
  auto binding =
      shape
          ? bind_mixture_rate(*shape, std::nullopt)
          : tl::expected<MixtureRateBinding, WavetableMixtureError>(tl::unexpected(shape.error()));
  EXPECT_TRUE(binding.has_value());
  if (!binding) return {};
  // The dereferenced result is an lvalue, so without the move the binding would be copied.
  return std::move(*binding);
}

// The moments start at zero through Big's default constructor, and reference_moments adds to them
// node by node.
struct Reference {
  std::array<Big, 8> moments;
};

// The exact integrand of every component: level x frame weight x level
// weight x waveform at the phase, against b_j over the panel.
Reference reference_moments(const PhaseTrajectory& trajectory, const MixtureRateBinding& binding,
                            const MixtureClassification& classification, std::uint64_t k,
                            double lower, double upper, const GaussRule& rule) {
  // The lanes come straight from the trajectory as rational polynomials, not from the cell's
  // expansions. An error in the expansions thus cannot cancel out of the comparison.
  const ref::ExactPolynomial phase =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::TotalPhase);
  const ref::ExactPolynomial level = ref::exact_lane_polynomial(trajectory, TrajectoryLane::Level);
  const ref::ExactPolynomial frequency =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::Frequency);
  const ref::ExactPolynomial position =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::Position);
  const Big mid((lower + upper) / 2.0), half((upper - lower) / 2.0);
  Reference result;
  for (std::size_t q = 0; q < rule.nodes.size(); ++q) {
    // Maps a node from [-1, 1] to the panel's place within the interval.
    const Big s = mid + half * rule.nodes[q];
    // The 32 intervals together span u from -0.5 to 0.5, the variable of the lane polynomials.
    // With k = 9 and s = 0.25, u = 9.25 / 32 - 0.5 = -0.2109375.
    const Big u = (Big(static_cast<double>(k)) + s) / Big(32.0) - Big(0.5);
    const Big x = horner(phase, u), a = horner(level, u), f = horner(frequency, u),
              p = horner(position, u);
    Big value;
    for (std::size_t c = 0; c < classification.component_count; ++c) {
      const MixtureComponent& component = classification.components[c];
      const auto harmonics = binding.mixture->harmonics.storage->levels[component.level]
                                 .entries[component.frame]
                                 .harmonics();
      Big frame_weight(1.0), level_weight(1.0);
      // A zero slope marks a component whose weight does not vary, and it keeps the weight of one.
      // Otherwise the weight is linear in the position at this node.
      if (component.frame_weight.slope.lower != 0.0) {
        frame_weight =
            Big(component.frame_weight.slope.lower) * p + Big(component.frame_weight.offset.lower);
      }
      // The level weight is worked out again from the band record and the frequency, with the
      // descriptor's slope deciding only whether a blend applies. For a band starting at 400 with
      // width 80, a frequency of 420 gives a share of 0.25: the classified level gets 0.75 and the
      // other level 0.25, so the pair sums to one.
      if (component.level_weight.slope.lower != 0.0) {
        const MixtureBandRecord& band = binding.bands[classification.level];
        const Big share = (f - Big(band.lower_edge)) / Big(band.width);
        level_weight = component.level == classification.level ? Big(1.0) - share : share;
      }
      value = value + frame_weight * level_weight * waveform(harmonics, x);
    }
    // The factor half converts the rule's measure on [-1, 1] to the panel's length in s. Without
    // it the moments would be too large by 1 / half.
    value = a * value * rule.weights[q] * half;
    // The eight moments share one evaluation of the costly integrand. The basis is taken at s, the
    // coordinate of the whole interval, so a narrow panel sees only a slice of each b_j.
    for (unsigned j = 0; j < 8; ++j)
      result.moments[j] = result.moments[j] + value * bernstein(j, s);
  }
  return result;
}

TEST(IntegrateMixturePoint, ContainsTheExactMomentsOfRandomMixtures) {
  const GaussRule rule = gauss_rule(16);
  std::mt19937 random(1310);
  // Only panels that classify count as tried. Admitted ones are those for which the point read
  // returned moments.
  int admitted = 0;
  int tried = 0;
  for (unsigned table = 0; table < 4; ++table) {
    const WavetableSpec spec = harmonic_spec(2 + table % 2, 40 + table);
    const MixtureRateBinding binding = bound_mixture(spec);
    ASSERT_NE(binding.mixture, nullptr);
    const double rounding = binding.mixture->rounding_bound;

    for (const ref::TrajectoryShape trajectory_shape :
         {ref::TrajectoryShape::Vibrato, ref::TrajectoryShape::Ramp,
          ref::TrajectoryShape::Uniform}) {
      const PhaseTrajectory trajectory = ref::smooth_trajectory(trajectory_shape, table + 5);
      // The run keeps pointers to the binding and to the fixture's source, so both must stay alive
      // for all the trials below.
      SourceFixture fixture(point_bundle(trajectory));
      const MixtureIntegrationRun run{&binding, &fixture.source, {}};
      std::uniform_int_distribution<std::uint64_t> interval_of(0, 31);
      std::uniform_int_distribution<int> start_of(0, 31);
      for (int trial = 0; trial < 3; ++trial) {
        const std::uint64_t k = interval_of(random);
        // Starts 0 to 31 over 32 keep the panel inside [0, 1], as the last one ends exactly at 1.
        const double lower = start_of(random) / 32.0;
        const double upper = lower + 1.0 / 32.0;
        const auto cell = panel_cell(fixture, k, lower, upper);
        ASSERT_TRUE(cell.has_value());
        // Declared outside the block so that the result outlives the real-time scope. The scope
        // ends before the MPFR reference is computed, because that allocates memory.
        std::optional<MixtureClassification> classification;
        {
          test::RealTimeScope scope;
          classification = classify_frame_mixture_at_position(binding, query_of(*cell));
          if (classification) {
            EXPECT_TRUE(mixture_bound_fits(binding, *classification, 1e-9, 1e-9, 1e-6));
          }
        }
        // A panel that does not classify is skipped, not failed; the ratio at the end does not
        // count it.
        if (!classification) continue;
        MixturePointPanel panel;
        panel.mass_weights = cell->mass_weights;
        panel.allowances.fill(1e-6);
        panel.level = polynomial_range(cell->expansions[1]);
        // The mixture's rounding bound holds for the unscaled waveform, so it is scaled by the
        // largest level magnitude on the panel. A level range of [-0.25, 0.5] gives 0.5 times the
        // bound, and the upper end of the outward product keeps it from being rounded down.
        const double level = std::max(std::abs(panel.level.lower), std::abs(panel.level.upper));
        panel.rounding_bound =
            interval::interval_mul_outward({level, level}, {rounding, rounding}).upper;
        PhaseMixtureWork work;
        ++tried;
        MixturePointResult result;
        {
          test::RealTimeScope scope;
          result = integrate_mixture_point(run, *cell, *classification, panel, work, nullptr);
        }
        // Two layers of result: an empty outer one is a failure and ends the test, while an empty
        // inner one means that the panel declined, which is allowed.
        ASSERT_TRUE(result.has_value());
        // The attempt is counted whether or not the panel is then admitted, so this check comes
        // before the decline is skipped.
        EXPECT_EQ(work.reader_polynomial_attempts, 1u);
        if (!result->has_value()) continue;
        ++admitted;
        EXPECT_EQ(work.reader_polynomial_component_evaluations, classification->component_count);
        EXPECT_EQ(work.reader_polynomial_admitted_panels, 1u);
        const Reference expected =
            reference_moments(trajectory, binding, *classification, k, lower, upper, rule);
        for (unsigned j = 0; j < 8; ++j) {
          const Enclosure& moment = (**result)[j];
          EXPECT_TRUE(interval::ref::contains(moment, expected.moments[j].get()))
              << "table " << table << " shape " << static_cast<int>(trajectory_shape)
              << " interval " << k << " [" << lower << ", " << upper << "] moment " << j << ": "
              << moment;
          // Containment alone would let an absurdly wide enclosure pass. The width limit is twice
          // the allowance of 1e-6, one allowance on either side.
          EXPECT_LE(moment.upper - moment.lower, 2e-6) << j;
        }
      }
    }
  }
  // Most panels stay inside one table cell at these rates.
  EXPECT_GT(admitted, tried / 2) << admitted << " of " << tried;
}

// The completion of the same panels by derivative anchors and by the plain
// path: the components are the template's Taylor preparations, the
// band-limited waveforms themselves.
TEST(CompleteWithAnchors, BothPathsContainTheExactMoments) {
  const GaussRule rule = gauss_rule(16);
  std::mt19937 random(1312);
  // Index 0 counts the anchored path and index 1 the plain path, matching the variable path below.
  int completed[2] = {0, 0};
  int tried = 0;
  for (unsigned table = 0; table < 2; ++table) {
    const WavetableSpec spec = harmonic_spec(2 + table, 50 + table);
    const MixtureRateBinding binding = bound_mixture(spec);
    ASSERT_NE(binding.mixture, nullptr);
    for (const ref::TrajectoryShape trajectory_shape :
         {ref::TrajectoryShape::Vibrato, ref::TrajectoryShape::Ramp}) {
      const PhaseTrajectory trajectory = ref::smooth_trajectory(trajectory_shape, table + 11);
      SourceFixture fixture(point_bundle(trajectory));
      const MixtureIntegrationRun run{&binding, &fixture.source, {}};
      // One state per path for the whole run, so later panels reuse anchors.
      CompletionState anchored;
      init_completion_state(run, anchored);
      ASSERT_TRUE(anchored.anchor_present);
      CompletionState plain;
      init_completion_state(run, plain);
      // Clearing the flag after initialisation is what selects the plain path. The state is
      // otherwise set up exactly like the anchored one.
      plain.anchor_present = false;
      // Separate counters per path let the checks after the trials show that the plain path
      // touched no anchors.
      PhaseMixtureWork anchored_work, plain_work;
      std::uniform_int_distribution<std::uint64_t> interval_of(0, 31);
      std::uniform_int_distribution<int> start_of(0, 15);
      for (int trial = 0; trial < 3; ++trial) {
        const std::uint64_t k = interval_of(random);
        const double lower = start_of(random) / 16.0;
        const double upper = lower + 1.0 / 16.0;
        const auto cell = panel_cell(fixture, k, lower, upper);
        ASSERT_TRUE(cell.has_value());
        const auto classification = classify_frame_mixture_at_position(binding, query_of(*cell));
        if (!classification) continue;
        const std::size_t count = classification->component_count;
        // Slots beyond count stay value-initialised, and their model pointers stay null.
        std::array<ComponentPreparation, 4> preparations{};
        std::array<const MixtureComponentModel*, 4> components{};
        bool prepared = true;
        for (std::size_t c = 0; c < count; ++c) {
          const MixtureComponent& component = classification->components[c];
          // Points into the binding's mixture, so the binding must outlive the completion calls.
          components[c] = &binding.mixture->taylor[component.level][component.frame];
          const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(component);
          const auto result = prepare_component(fixture.source, *cell, *components[c], descriptors,
                                                2, nullptr, cell->expansions[0]);
          // One component that is not prepared rules out the whole panel, since the moments are
          // those of the full mixture.
          prepared = prepared && result.status == PreparationStatus::Prepared;
          preparations[c] = result.preparation;
        }
        if (!prepared) continue;
        ++tried;
        // Computed once and compared with both paths, which must each contain the same exact
        // values.
        const Reference expected =
            reference_moments(trajectory, binding, *classification, k, lower, upper, rule);
        std::array<double, 8> tolerances;
        tolerances.fill(1e-6);
        int path = 0;
        // The list holds pointers, so whatever the anchored state keeps from one panel is still
        // there in the next trial. The matching work counters are picked through path.
        for (auto* state_and_work : {&anchored, &plain}) {
          PhaseMixtureWork& work = path == 0 ? anchored_work : plain_work;
          CompletionOutcome outcome;
          {
            test::RealTimeScope scope;
            outcome =
                complete_with_anchors(run, &*cell, preparations, components, count,
                                      std::array<double, 8>{}, tolerances, *state_and_work, work);
          }
          // A failure ends the test, while a declined panel is accepted and merely lowers the
          // completed count.
          ASSERT_NE(outcome.kind, CompletionKind::Failed);
          if (outcome.kind == CompletionKind::Completed) {
            ++completed[path];
            for (unsigned j = 0; j < 8; ++j) {
              EXPECT_TRUE(interval::ref::contains(outcome.moments[j], expected.moments[j].get()))
                  << (path == 0 ? "anchor" : "plain") << " path, table " << table << " interval "
                  << k << " moment " << j << ": " << outcome.moments[j];
            }
          }
          ++path;
        }
      }
      // Consecutive panels of a run reuse one batch of anchors.
      EXPECT_LE(anchored_work.derivative_anchor_builds, 4u);
      EXPECT_LE(anchored_work.derivative_anchor_fallbacks, 1u);
      // Zero here confirms that the cleared flag bypasses the anchors altogether.
      EXPECT_EQ(plain_work.derivative_anchor_builds, 0u);
      EXPECT_EQ(plain_work.derivative_anchor_shifts, 0u);
    }
  }
  EXPECT_GT(completed[0], tried / 2) << completed[0] << " of " << tried;
  EXPECT_GT(completed[1], tried / 2) << completed[1] << " of " << tried;
}

// The work counters of the completion, pinned case by case.
TEST(CompleteWithAnchors, GoldenCounters) {
  const WavetableSpec spec = harmonic_spec(2, 91);
  const MixtureRateBinding binding = bound_mixture(spec);
  ASSERT_NE(binding.mixture, nullptr);
  const PhaseTrajectory trajectory = ref::smooth_trajectory(ref::TrajectoryShape::Ramp, 3);
  SourceFixture fixture(point_bundle(trajectory));
  const MixtureIntegrationRun run{&binding, &fixture.source, {}};
  // Two adjacent panels of one interval, each 1/16 wide, so that the second can draw on the
  // anchors built for the first.
  const auto first = panel_cell(fixture, 9, 0.25, 0.3125);
  const auto second = panel_cell(fixture, 9, 0.3125, 0.375);
  ASSERT_TRUE(first && second);
  // Classified once, from the first panel. The second panel is prepared with the same components,
  // which keeps the pair comparable.
  const auto classification = classify_frame_mixture_at_position(binding, query_of(*first));
  ASSERT_TRUE(classification.has_value());
  // The literal counts of 2 below all rest on this.
  ASSERT_EQ(classification->component_count, 2u);
  auto prepare = [&](const IntervalCell& cell) {
    std::array<ComponentPreparation, 4> preparations{};
    for (std::size_t c = 0; c < 2; ++c) {
      const MixtureComponent& component = classification->components[c];
      const std::array<AmplitudeDescriptor, 2> descriptors = component_descriptors(component);
      const auto result = prepare_component(
          fixture.source, cell, binding.mixture->taylor[component.level][component.frame],
          descriptors, 2, nullptr, cell.expansions[0]);
      EXPECT_EQ(result.status, PreparationStatus::Prepared);
      preparations[c] = result.preparation;
    }
    return preparations;
  };
  std::array<const MixtureComponentModel*, 4> components{};
  for (std::size_t c = 0; c < 2; ++c) {
    const MixtureComponent& component = classification->components[c];
    components[c] = &binding.mixture->taylor[component.level][component.frame];
  }
  const auto first_preparations = prepare(*first);
  const auto second_preparations = prepare(*second);
  std::array<double, 8> tolerances;
  tolerances.fill(1e-6);
  const std::array<double, 8> no_radii{};
  // The largest value of the 32-bit counters.
  constexpr std::uint32_t kMax = 4294967295u;

  // The member order is the order of the brace lists in the expectations below, so a reordering
  // here silently changes their meaning.
  struct Counters {
    std::uint32_t builds, shifts, anchor_attempts, fallbacks, attempts, failures, refinements;
  };
  auto counters_of = [](const PhaseMixtureWork& w) {
    return Counters{w.derivative_anchor_builds,
                    w.derivative_anchor_shifts,
                    w.derivative_anchor_completion_attempts,
                    w.derivative_anchor_fallbacks,
                    w.taylor_completion_attempts,
                    w.taylor_completion_failures,
                    w.taylor_preflight_refinements};
  };
  // Compared field by field, so that a mismatch reports which counter moved and in which case.
  auto expect = [](const char* name, const Counters& got, const Counters& want) {
    EXPECT_EQ(got.builds, want.builds) << name;
    EXPECT_EQ(got.shifts, want.shifts) << name;
    EXPECT_EQ(got.anchor_attempts, want.anchor_attempts) << name;
    EXPECT_EQ(got.fallbacks, want.fallbacks) << name;
    EXPECT_EQ(got.attempts, want.attempts) << name;
    EXPECT_EQ(got.failures, want.failures) << name;
    EXPECT_EQ(got.refinements, want.refinements) << name;
  };

  {
    // Two panels on one anchor batch.
    CompletionState state;
    init_completion_state(run, state);
    PhaseMixtureWork work;
    EXPECT_EQ(complete_with_anchors(run, &*first, first_preparations, components, 2, no_radii,
                                    tolerances, state, work)
                  .kind,
              CompletionKind::Completed);
    // With two components, each of the builds, shifts and attempts counts once per component.
    expect("first anchored panel", counters_of(work), {2, 2, 2, 0, 2, 0, 0});
    EXPECT_EQ(complete_with_anchors(run, &*second, second_preparations, components, 2, no_radii,
                                    tolerances, state, work)
                  .kind,
              CompletionKind::Completed);
    // The work object carries over, so these are running totals. Builds stay at 2 while shifts and
    // attempts grow by two, which is the reuse of the batch.
    expect("second anchored panel", counters_of(work), {2, 4, 4, 0, 4, 0, 0});
    // A preparation of another panel fails both paths.
    EXPECT_EQ(complete_with_anchors(run, &*first, second_preparations, components, 2, no_radii,
                                    tolerances, state, work)
                  .kind,
              CompletionKind::Declined);
    // Relative to the totals above, there is one more shift and one more anchored attempt, then a
    // fallback whose plain attempt fails. The growth by one instead of two shows that the second
    // component is not reached.
    expect("mismatched preparations", counters_of(work), {2, 5, 5, 1, 5, 1, 1});
  }
  {
    CompletionState state;
    init_completion_state(run, state);
    state.anchor_present = false;
    PhaseMixtureWork work;
    EXPECT_EQ(complete_with_anchors(run, &*first, first_preparations, components, 2, no_radii,
                                    tolerances, state, work)
                  .kind,
              CompletionKind::Completed);
    // Only the completion attempts move, one per component.
    expect("plain panel", counters_of(work), {0, 0, 0, 0, 2, 0, 0});
  }
  {
    // Saturated anchor counters fail the interval.
    CompletionState state;
    init_completion_state(run, state);
    PhaseMixtureWork work;
    // One below the limit, so the two builds the panel needs do not both fit. The counter stops at
    // kMax instead of wrapping to zero, and the outcome is Failed, not Declined.
    work.derivative_anchor_builds = kMax - 1;
    const auto outcome = complete_with_anchors(run, &*first, first_preparations, components, 2,
                                               no_radii, tolerances, state, work);
    EXPECT_EQ(outcome.kind, CompletionKind::Failed);
    EXPECT_EQ(outcome.failure, PhaseMixtureFailure::WorkBudgetExceeded);
    expect("saturated builds", counters_of(work), {kMax, 0, 0, 0, 0, 0, 2});
    PhaseMixtureWork shifts;
    shifts.derivative_anchor_shifts = kMax;
    EXPECT_EQ(complete_with_anchors(run, &*first, first_preparations, components, 2, no_radii,
                                    tolerances, state, shifts)
                  .kind,
              CompletionKind::Failed);
    // Both builds are counted before the first shift is refused, which shows that the batch is
    // built ahead of the shifts.
    expect("saturated shifts", counters_of(shifts), {2, kMax, 0, 0, 0, 0, 2});
  }
  {
    // A whole-interval slot that failed leaves no projection.
    WholeIntervalProjectionSlot failed;
    mark_whole_interval_projection_failed(failed);
    // A copy, so that first stays usable. Its expansions remain those of the small panel, and only
    // the bounds and the projection slot change.
    IntervalCell whole = *first;
    whole.lower = 0.0;
    whole.upper = 1.0;
    whole.projection = &failed;
    CompletionState state;
    init_completion_state(run, state);
    PhaseMixtureWork work;
    EXPECT_EQ(complete_with_anchors(run, &whole, first_preparations, components, 2, no_radii,
                                    tolerances, state, work)
                  .kind,
              CompletionKind::Declined);
    // The missing projection stops the work at its first completion attempt, before an anchor is
    // built and without a fallback being counted.
    expect("no projection", counters_of(work), {0, 0, 0, 0, 1, 1, 1});
  }
  {
    // No cell: nothing to complete but the radii.
    CompletionState state;
    PhaseMixtureWork work;
    std::array<double, 8> radii{};
    radii[2] = 0.5;
    const auto empty =
        complete_with_anchors(run, nullptr, {}, {}, 0, radii, tolerances, state, work);
    ASSERT_EQ(empty.kind, CompletionKind::Completed);
    // The result may exceed the given radius by at most one step of double precision, the room
    // that outward rounding takes.
    EXPECT_GE(empty.moments[2].upper, 0.5);
    EXPECT_LE(empty.moments[2].upper, std::nextafter(0.5, 1.0));
    // Components without a cell break the caller's contract, so the call throws instead of
    // declining.
    EXPECT_THROW(complete_with_anchors(run, nullptr, first_preparations, components, 2, radii,
                                       tolerances, state, work),
                 base::InternalError);
  }
}

TEST(IntegrateMixturePoint, EdgeCases) {
  const WavetableSpec spec = harmonic_spec(2, 77);
  const MixtureRateBinding binding = bound_mixture(spec);
  ASSERT_NE(binding.mixture, nullptr);
  const PhaseTrajectory trajectory = ref::smooth_trajectory(ref::TrajectoryShape::Ramp, 2);
  SourceFixture fixture(point_bundle(trajectory));
  const MixtureIntegrationRun run{&binding, &fixture.source, {}};
  auto cell = panel_cell(fixture, 5, 0.25, 0.28125);
  ASSERT_TRUE(cell.has_value());
  const auto classification = classify_frame_mixture_at_position(binding, query_of(*cell));
  ASSERT_TRUE(classification.has_value());
  MixturePointPanel panel;
  panel.mass_weights = cell->mass_weights;
  panel.allowances.fill(1e-6);
  panel.level = polynomial_range(cell->expansions[1]);
  {
    // The unmodified panel must be admitted first. Each refusal below can then be put down to the
    // single change made in its case.
    PhaseMixtureWork work;
    test::RealTimeScope scope;
    const auto admitted =
        integrate_mixture_point(run, *cell, *classification, panel, work, nullptr);
    ASSERT_TRUE(admitted.has_value());
    EXPECT_TRUE(admitted->has_value());
  }

  MixturePointPanel infinite_level = panel;
  infinite_level.level.upper = std::numeric_limits<double>::infinity();
  MixturePointPanel negative_rounding = panel;
  // Tiny on purpose: the sign alone must cause the refusal, whatever the magnitude.
  negative_rounding.rounding_bound = -1e-300;
  MixturePointPanel tight = panel;
  tight.allowances.fill(0.0);
  constexpr std::uint32_t kMax = 4294967295u;
  PhaseMixtureWork at_limit_attempts;
  at_limit_attempts.reader_polynomial_attempts = kMax;
  PhaseMixtureWork at_limit_evaluations;
  at_limit_evaluations.reader_polynomial_component_evaluations = kMax;
  PhaseMixtureWork at_limit_radii;
  at_limit_radii.reader_polynomial_radius_evaluations = kMax;
  PhaseMixtureWork at_limit_admitted;
  at_limit_admitted.reader_polynomial_admitted_panels = kMax;
  const PhaseMixtureWork fresh;
  struct Case {
    const char* name;
    const MixturePointPanel* panel;
    const PhaseMixtureWork* work;
    bool fails;
    // The four reader counters afterwards: attempts, component
    // evaluations, radius evaluations (0 when not pinned), admitted panels.
    std::array<std::uint32_t, 4> after;
  };
  // The expected counters trace the order of the work. The attempt is counted first, then a
  // component evaluation and its radius evaluation, and the admission last. A saturated radius
  // counter thus stops after one component, and a saturated admission counter after both. Bad
  // panel inputs are refused before a component is read, but tight allowances only after both have
  // been.
  const Case cases[] = {
      {"saturated attempts", &panel, &at_limit_attempts, true, {kMax, 0, 0, 0}},
      {"saturated component evaluations", &panel, &at_limit_evaluations, true, {1, kMax, 0, 0}},
      {"saturated radius evaluations", &panel, &at_limit_radii, true, {1, 1, kMax, 0}},
      {"saturated admitted panels", &panel, &at_limit_admitted, true, {1, 2, 0, kMax}},
      {"a level that is not finite", &infinite_level, &fresh, false, {1, 0, 0, 0}},
      {"a negative rounding bound", &negative_rounding, &fresh, false, {1, 0, 0, 0}},
      {"allowances too tight", &tight, &fresh, false, {1, 2, 0, 0}},
  };
  ASSERT_EQ(classification->component_count, 2u);
  for (const Case& c : cases) {
    // Each case works on a copy, because the call changes the counters and several cases share the
    // fresh ones.
    PhaseMixtureWork work = *c.work;
    const auto result =
        integrate_mixture_point(run, *cell, *classification, *c.panel, work, nullptr);
    // An exhausted counter is an error that the caller has to handle, whereas an unsuitable panel
    // is a success with no moments.
    if (c.fails) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), PhaseMixtureFailure::WorkBudgetExceeded) << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_FALSE(result->has_value()) << c.name;
    }
    EXPECT_EQ(work.reader_polynomial_attempts, c.after[0]) << c.name;
    EXPECT_EQ(work.reader_polynomial_component_evaluations, c.after[1]) << c.name;
    if (c.after[2] != 0) {
      EXPECT_EQ(work.reader_polynomial_radius_evaluations, c.after[2]) << c.name;
    }
    EXPECT_EQ(work.reader_polynomial_admitted_panels, c.after[3]) << c.name;
  }
}

// A constant phase on a table cell boundary: the outward read of the phase
// reaches both neighbouring cells, so the panel declines; the same phase a
// quarter cell further is read.
TEST(IntegrateMixturePoint, APhaseOnACellBoundaryDeclines) {
  const WavetableSpec spec = harmonic_spec(1, 78);
  const MixtureRateBinding binding = bound_mixture(spec);
  ASSERT_NE(binding.mixture, nullptr);
  // The cell count of the single frame at level 0. A phase of (3 + offset) / m cycles then falls
  // at cell coordinate 3 or 3.25.
  const double m =
      static_cast<double>(binding.mixture->harmonics.storage->levels[0].entries[0].cells().size());
  for (const double offset : {0.0, 0.25}) {
    DerivativeBundle bundle;
    // Constant channels in the order phase, level, frequency, position. With nothing varying, only
    // the outward rounding gives the phase any width.
    bundle.channels = {test_support::polynomial_of({{(3.0 + offset) / m, (3.0 + offset) / m}}),
                       test_support::polynomial_of({{0.5, 0.5}}),
                       test_support::polynomial_of({{100.0, 100.0}}),
                       test_support::polynomial_of({{0.25, 0.25}})};
    SourceFixture fixture(bundle);
    const MixtureIntegrationRun run{&binding, &fixture.source, {}};
    const auto cell = panel_cell(fixture, 7, 0.5, 0.53125);
    ASSERT_TRUE(cell.has_value());
    const auto classification = classify_frame_mixture_at_position(binding, query_of(*cell));
    ASSERT_TRUE(classification.has_value());
    MixturePointPanel panel;
    panel.mass_weights = cell->mass_weights;
    panel.allowances.fill(1e-6);
    // The level channel is the constant 0.5, so its exact range can be written down directly.
    panel.level = {0.5, 0.5};
    PhaseMixtureWork work;
    const auto result = integrate_mixture_point(run, *cell, *classification, panel, work, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->has_value(), offset != 0.0) << offset;
    // The decline comes before the single component is evaluated, so the counter stays at zero on
    // the boundary.
    EXPECT_EQ(work.reader_polynomial_component_evaluations, offset != 0.0 ? 1u : 0u) << offset;
  }
}

// The remainder lies in [0, |d|) whatever the signs, unlike the % operator, which gives -1 for -1
// and 4. For -9 and -4 it is 3, since -9 = 3 * -4 + 3.
TEST(SignedEuclideanRemainder, WrapsIntoTheDivisor) {
  struct Case {
    std::int64_t x, d, r;
  };
  for (const Case& c : {Case{7, 4, 3}, Case{-1, 4, 3}, Case{-8, 4, 0}, Case{-9, -4, 3},
                        Case{std::numeric_limits<std::int64_t>::min(), 3, 1}}) {
    EXPECT_EQ(signed_euclidean_remainder(c.x, c.d), c.r) << c.x << " mod " << c.d;
  }
  // A zero divisor has no remainder and must throw.
  EXPECT_THROW(signed_euclidean_remainder(5, 0), base::InternalError);
  // The quotient of the smallest value and -1 does not fit in 64 bits, so the pair is rejected
  // even though the remainder would be zero.
  EXPECT_THROW(signed_euclidean_remainder(std::numeric_limits<std::int64_t>::min(), -1),
               base::InternalError);
}

}  // namespace point_read_test
}  // namespace veltrane::synth
