// The mixture integration of whole output samples: the tolerance split, the
// boundary ledger, the source's seeded tables and the panel cells; which
// path each kind of trajectory takes; the failures each budget gives with
// their texts; and the counters of fixed trajectories.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/synth/phase/affine_carrier.hpp"
#include "core/synth/phase/affine_reader.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/integrator.hpp"
#include "core/synth/phase/panel_integration.hpp"
#include "core/synth/phase/trajectory.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/integration_fixture.hpp"
#include "tests/synth/sources/random_wavetable.hpp"

namespace veltrane::synth {
namespace mixture_integration_test {

namespace fx = integration_fixture;
using interval::Enclosure;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the counters beside the outcome, so they can be read after a failure and compared with the
// copy the error carries.
struct Integration {
  PhaseMixtureWork work;
  MixtureIntegrationOutcome outcome;
};

// One sample integrated inside a real-time scope. The first read of a
// process detects the processor's vector kernels once; a warm-up read
// outside the scope does that.
Integration integrate(const MixtureIntegrationControls& controls, const PhaseTrajectory& trajectory,
                      const MixtureRateBinding& binding, MixtureIntegrationScratch& scratch) {
  // Runs once per process, with the first caller's binding and scratch, so that scratch comes back
  // already used by a vibrato. The warm-up has its own counters and leaves those of the measured
  // run untouched.
  static const bool warmed = [&] {
    PhaseMixtureWork work;
    (void)integrate_phase_mixture(fx::source_controls(), fx::vibrato(100.0, 0.01, 0.5, 0.5),
                                  binding, work, scratch);
    return true;
  }();
  (void)warmed;
  Integration run;
  // Opened only after the warm-up and the construction of the result, so the scope covers the
  // integration call and little else.
  test::RealTimeScope real_time;
  run.outcome = integrate_phase_mixture(controls, trajectory, binding, run.work, scratch);
  return run;
}

std::string error_text(const Integration& run) {
  // Success becomes the plain text "ok", so a case table can hold expected successes and failures
  // in one string column.
  return run.outcome ? std::string("ok") : display_text(run.outcome.error());
}

MixtureRateBinding binding_of(const WavetableSpec& spec) {
  auto binding = fx::bound_mixture(spec);
  // A fatal assertion needs a function returning void, so this one only records the failure and
  // hands back an empty binding.
  EXPECT_TRUE(binding.has_value());
  return binding ? std::move(*binding) : MixtureRateBinding{};
}

const MixtureRateBinding& two_frames() {
  // Built on first use and kept for the whole process. Contexts store its address, which therefore
  // stays valid in every test.
  static const MixtureRateBinding binding = binding_of(fx::harmonic_spec(2, 256, 8, 5));
  return binding;
}

std::unique_ptr<MixtureIntegrationScratch> new_scratch() {
  return std::make_unique<MixtureIntegrationScratch>();
}

TEST(SplitIntegrationTolerance, TolerancesExistOnlyWhenAllArePositive) {
  struct Case {
    double accuracy, fraction;
    std::uint32_t budget;
    bool exists;
  };
  // Tolerances exist for an accuracy above 0, a fraction strictly between 0 and 1, and a budget of
  // at least 1. Fraction 0 would leave nothing for boundary panels and fraction 1 nothing for
  // interior ones; NaN fails in either place. An infinite accuracy still counts as positive.
  const Case cases[] = {
      {3.75e-7, 0.25, 64, true},  {3.75e-7, 0.0, 64, false}, {3.75e-7, 1.0, 64, false},
      {3.75e-7, 0.25, 0, false},  {0.0, 0.25, 64, false},    {kNan, 0.25, 64, false},
      {3.75e-7, kNan, 64, false}, {-1.0, 0.25, 64, false},   {3.75e-7, 1.5, 64, false},
      {kInf, 0.25, 64, true},     {1e-300, 0.5, 1, true},
  };
  for (const Case& c : cases) {
    MixtureIntegrationControls controls = fx::source_controls();
    controls.accuracy_target = c.accuracy;
    controls.boundary_fraction = c.fraction;
    controls.boundary_budget = c.budget;
    const auto t = split_integration_tolerance(controls);
    ASSERT_EQ(t.has_value(), c.exists) << c.accuracy << " " << c.fraction << " " << c.budget;
    // Infinity has no rational value, so the exact comparison below cannot take that case.
    if (!t || std::isinf(c.accuracy)) continue;
    // Each is a lower bound of its exact value.
    const mpq_class a(c.accuracy), f(c.fraction);
    // The right-hand sides are exact rationals of the very doubles passed in. Rounding a share up,
    // even by one unit, could let the panels together spend more than the target.
    EXPECT_LE(mpq_class(t->interior_tolerance), a * (1 - f));
    EXPECT_LE(mpq_class(t->boundary_tolerance), a * f);
    EXPECT_LE(mpq_class(t->boundary_panel_tolerance), a * f / c.budget);
    // Rounding down must not reach zero: an accuracy of 1e-300 halved over a budget of 1 still
    // leaves about 5e-301.
    EXPECT_GT(t->boundary_panel_tolerance, 0.0);
  }
  const auto t = split_integration_tolerance(fx::source_controls());
  ASSERT_TRUE(t);
  // A quarter of 3.75e-7 goes to boundary panels, so three quarters, 2.8125e-7, remain for the
  // interior; the quarter is then divided over 64 panels, about 1.46e-9 each.
  EXPECT_NEAR(t->interior_tolerance, 2.8125e-7, 1e-21);
  EXPECT_NEAR(t->boundary_panel_tolerance, 3.75e-7 / 4 / 64, 1e-22);
}

Enclosures8 results_of_radius(double r) {
  Enclosures8 x;
  // All eight moments get the same enclosure around 0.5, so a test can spoil a single one and know
  // which moment caused the refusal.
  x.fill({0.5 - r, 0.5 + r});
  return x;
}

TEST(AdmitBoundaryPanel, RefusesWithoutChangingTheLedger) {
  IntegrationTolerances tolerances{1.0, 1e-3, 1e-4};
  // Three slots, at most 1e-4 a panel and 1e-3 in each moment's running sum. The first panel, of
  // radius 5e-5, meets all three limits.
  BoundaryRadiusLedger ledger = make_boundary_ledger(tolerances, 3);
  EXPECT_TRUE(admit_boundary_panel(ledger, results_of_radius(5e-5)));
  EXPECT_EQ(ledger.count, 1u);
  // Slightly below 5e-5, because the ends 0.5 - r and 0.5 + r are themselves rounded.
  EXPECT_GT(ledger.radius_sums[0], 4.9e-5);
  // A refusal must be all or nothing. The spoiled moments below sit at indices 5, 2 and 7, so code
  // that added radii while still checking would already have changed the earlier sums, and this
  // snapshot would show it.
  const BoundaryRadiusLedger before = ledger;
  const auto unchanged = [&] {
    EXPECT_EQ(ledger.count, before.count);
    EXPECT_EQ(ledger.radius_sums, before.radius_sums);
  };
  // One radius above the per-panel tolerance, with room in the sums.
  Enclosures8 one_wide = results_of_radius(1e-6);
  // Radius 1.5e-4 is over the panel limit of 1e-4, while the sum would only reach about 2e-4 of
  // the 1e-3 allowed, so the panel limit alone refuses it.
  one_wide[5] = {0.0, 3e-4};
  EXPECT_FALSE(admit_boundary_panel(ledger, one_wide));
  unchanged();
  // A bound that is not finite.
  Enclosures8 open = results_of_radius(1e-6);
  open[2].upper = kInf;
  EXPECT_FALSE(admit_boundary_panel(ledger, open));
  unchanged();
  Enclosures8 nan = results_of_radius(1e-6);
  nan[7].lower = kNan;
  EXPECT_FALSE(admit_boundary_panel(ledger, nan));
  unchanged();
  // Sums that would pass the boundary tolerance.
  BoundaryRadiusLedger full_sums = make_boundary_ledger({1.0, 1e-4, 1e-4}, 10);
  // 6e-5 is under the panel limit of 1e-4, but a second one would bring the sums to 1.2e-4, over
  // the boundary tolerance. Seven or more slots are still free, so the count plays no part.
  EXPECT_TRUE(admit_boundary_panel(full_sums, results_of_radius(6e-5)));
  EXPECT_FALSE(admit_boundary_panel(full_sums, results_of_radius(6e-5)));
  EXPECT_EQ(full_sums.count, 1u);
  // A ledger at capacity refuses every panel.
  EXPECT_TRUE(admit_boundary_panel(ledger, results_of_radius(1e-6)));
  EXPECT_TRUE(admit_boundary_panel(ledger, results_of_radius(1e-6)));
  EXPECT_EQ(ledger.count, 3u);
  // Zero radius adds nothing to any sum, which leaves the count as the only ground for refusal.
  EXPECT_FALSE(admit_boundary_panel(ledger, results_of_radius(0.0)));
  EXPECT_EQ(ledger.count, 3u);
}

// A source over the bundle of a trajectory, through the validated controls
// of a run that stops before its first panel (no tolerances), so the seeded
// tables can be read: slope cells (n, 1) up to each channel's order, the
// affine seeds at (n, 0) of channel 1 alone.
TEST(ValidatedIntegrationControls, SeedsSlopeCellsAndChannelOneValues) {
  auto scratch = new_scratch();
  const PhaseTrajectory trajectory = fx::vibrato(220.0, 0.02, 0.5, 0.5);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  auto bundle = build_derivative_bundle(*model);
  ASSERT_TRUE(bundle);
  // Channel 3 (position) is constant: order 0.
  ASSERT_EQ(bundle->channels[3].order, 0u);
  // The slope checks below tell little unless channel 0 has several orders, so the trajectory is
  // checked for that first.
  ASSERT_GT(bundle->channels[0].order, 1u);
  // Make channel 2 use all 19 orders, with slope slots of its own.
  bundle->channels[2].order = 19;
  // Derivatives are stored from order 1, so order n sits at n - 1. Giving each order its own point
  // value n makes a shift by one slot visible in the table.
  for (std::size_t n = 1; n <= 19; ++n) bundle->channels[2].derivatives[n - 1] = {1.0 * n, 1.0 * n};
  ValueProductTable seeds;
  // Seeds are indexed by order. Only orders 0 and 4 are filled, so the test also sees that the
  // gaps between them are not copied as seeds.
  seeds.cells[0] = {{0.25, 0.5}, true};
  seeds.cells[4] = {{-1.0, 1.0}, true};
  MixtureIntegrationControls controls = fx::source_controls();
  // Without a boundary share no tolerances exist, which ends the run with AccuracyNotMet after the
  // tables are seeded and before a panel can add cells of its own.
  controls.boundary_fraction = 0.0;
  PhaseMixtureWork work;
  const MixtureIntegrationContext context{&trajectory, &work, &two_frames(), controls};
  const MixtureComponentProfile profile{};
  const auto outcome =
      validated_integration_controls(*bundle, seeds, profile, 1, context, *scratch);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().failure, PhaseMixtureFailure::AccuracyNotMet);
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    const DerivativeProductTable& table = scratch->tables[c];
    for (std::uint64_t n = 0; n < 20; ++n) {
      for (std::uint64_t k = 0; k <= n; ++k) {
        // Rows of a triangle laid end to end: row n starts at n(n + 1)/2, so the slope cell of
        // order 4 is at 10 + 1 = 11 and the value seed of order 4 at 10.
        const ProductCell& cell = table.cells[n * (n + 1) / 2 + k];
        // Column 1 is filled from order 1 up to the channel's own order. Channel 3, of order 0,
        // therefore gets no slope cells and channel 2 gets all 19.
        const bool slope = k == 1 && n >= 1 && n <= bundle->channels[c].order;
        const bool seed = c == 1 && k == 0 && seeds.cells[n].filled;
        // The run's completion state reads channels 0 and 1 at the centre
        // of the sample, filling their order-0 cells on the way.
        if (k != 0 || c >= 2) {
          // Compares in both directions, so a cell filled without cause fails just like a missing
          // one. Value cells of channels 0 and 1 are left out because the run may fill them
          // itself.
          EXPECT_EQ(cell.filled, slope) << c << " " << n << " " << k;
        }
        if (seed) {
          EXPECT_TRUE(cell.filled) << n;
        }
        if (c == 0 && k == 0 && n == 4) {
          // Seed 4 starts at -1, so finding that bound in channel 0 would mean the seeds had gone
          // to the wrong channel.
          EXPECT_NE(cell.value.lower, -1.0);
        }
        if (slope) {
          // Exact equality: seeding copies the bounds and must not widen them.
          EXPECT_EQ(cell.value.lower, bundle->channels[c].derivatives[n - 1].lower);
          EXPECT_EQ(cell.value.upper, bundle->channels[c].derivatives[n - 1].upper);
        }
        if (seed) {
          EXPECT_EQ(cell.value.lower, seeds.cells[n].value.lower);
          EXPECT_EQ(cell.value.upper, seeds.cells[n].value.upper);
        }
      }
    }
  }
  EXPECT_EQ(scratch->source.avx2_kernels, 1);
  // The source points at the slot of its own scratch, and the slot is still empty because the run
  // ended before any panel could use it.
  EXPECT_EQ(scratch->source.projection, &scratch->projection);
  EXPECT_EQ(scratch->projection.state, WholeIntervalProjectionSlot::State::Empty);
}

TEST(PrepareIntervalCell, ChecksInOrder) {
  auto scratch = new_scratch();
  const PhaseTrajectory trajectory = fx::vibrato(220.0, 0.02, 0.5, 0.5);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  // The source assembled below keeps pointers into the scratch, so the bundle has to be stored
  // there before its channel addresses are taken.
  scratch->bundle = *build_derivative_bundle(*model);
  ValidatedMixtureSource& source = scratch->source;
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    source.channels[c] = {&scratch->bundle.channels[c], &scratch->tables[c],
                          scratch->bundle.channels[c].order};
  }
  source.bases = scratch->bundle.bases;
  source.projection = &scratch->projection;
  // The same weights go into every case. They are only handed through to the cell, so they need
  // not match the bounds of each row.
  const Enclosures8 w = mass_weights(0.25, 0.5);
  struct Case {
    std::uint64_t index;
    double lower, upper;
    std::optional<IntervalCellFailure> failure;
  };
  // An index of 32 with NaN bounds must still report the index, which fixes the order of the
  // checks. Bounds then need 0 <= lower < upper <= 1, and NaN fails. The width 5e-324 passes that
  // test, but half of it rounds to 0 and leaves nothing to divide by. The last row is the largest
  // index with the widest cell.
  const Case cases[] = {
      {32, 0.25, 0.5, IntervalCellFailure::IndexOutOfRange},
      {32, kNan, kNan, IntervalCellFailure::IndexOutOfRange},
      {3, 0.5, 0.5, IntervalCellFailure::InvalidBounds},
      {3, 0.6, 0.5, IntervalCellFailure::InvalidBounds},
      {3, -0.25, 0.5, IntervalCellFailure::InvalidBounds},
      {3, 0.5, 1.25, IntervalCellFailure::InvalidBounds},
      {3, kNan, 0.5, IntervalCellFailure::InvalidBounds},
      {3, 0.25, kNan, IntervalCellFailure::InvalidBounds},
      {3, 0.0, 5e-324, IntervalCellFailure::DegenerateCell},
      {3, 0.25, 0.5, std::nullopt},
      {31, 0.0, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    IntervalCell cell;
    EXPECT_EQ(prepare_interval_cell(source, c.index, c.lower, c.upper, w, cell), c.failure)
        << c.index << " [" << c.lower << ", " << c.upper << "]";
    if (c.failure) continue;
    // The bounds are compared exactly, so the expressions follow the same rounding: [0.25, 0.5]
    // gives a midpoint of 0.375 and a half width of 0.125.
    EXPECT_EQ(cell.midpoint, 0.5 * c.lower + 0.5 * c.upper);
    EXPECT_EQ(cell.half_width, (c.upper - c.lower) * 0.5);
    // In the cell's own coordinate the ends are -1 and 1. Rounding may miss them, so the cell
    // carries enclosures that must reach both.
    EXPECT_LE(cell.lower_normalized.lower, -1.0);
    EXPECT_GE(cell.lower_normalized.upper, -1.0);
    EXPECT_LE(cell.upper_normalized.lower, 1.0);
    EXPECT_GE(cell.upper_normalized.upper, 1.0);
    EXPECT_TRUE(cell_belongs_to(cell, source));
    EXPECT_EQ(cell.mass_weights[3].lower, w[3].lower);
  }
}

TEST(MassWeights, EnclosesTheBernsteinIntegrals) {
  const Enclosures8 whole = mass_weights(0.0, 1.0);
  // Every degree-7 Bernstein polynomial integrates to 1/8 over [0, 1]. That is a dyadic number, so
  // the full interval must give it with no widening at all.
  for (const Enclosure& m : whole) {
    EXPECT_EQ(m.lower, 0.125);
    EXPECT_EQ(m.upper, 0.125);
  }
  // An interval of no length has no mass, and here too the answer must be exact and not a small
  // enclosure of zero.
  for (const Enclosure& m : mass_weights(0.375, 0.375)) {
    EXPECT_EQ(m.lower, 0.0);
    EXPECT_EQ(m.upper, 0.0);
  }
  Enclosure half{0.0, 0.0};
  for (const Enclosure& m : mass_weights(0.0, 0.5)) {
    // The eight polynomials add up to 1 everywhere, so the masses over [0, 0.5] must add up to
    // 0.5. Adding outward keeps the sum an enclosure.
    half = interval::interval_add_outward(half, m);
  }
  EXPECT_LE(half.lower, 0.5);
  EXPECT_GE(half.upper, 0.5);
  EXPECT_LT(half.upper - half.lower, 1e-14);
  // Against the exact integrals of C(7, k) s^k (1 - s)^(7 - k).
  const auto exact_mass = [](unsigned k, const mpq_class& a, const mpq_class& b) {
    // The antiderivative of B(k, 7) is (1/8) sum over j > k of B(j, 8).
    const auto basis8 = [](unsigned j, const mpq_class& s) {
      mpz_class c;
      // Exact binomial C(8, j); the products that follow are rational too, so the reference has no
      // rounding anywhere.
      mpz_bin_uiui(c.get_mpz_t(), 8, j);
      mpq_class v(c);
      for (unsigned i = 0; i < j; ++i) v *= s;
      for (unsigned i = j; i < 8; ++i) v *= 1 - s;
      return v;
    };
    mpq_class sum = 0;
    // For k = 7 only j = 8 remains, which gives (b^8 - a^8) / 8 after the division below.
    for (unsigned j = k + 1; j <= 8; ++j) sum += basis8(j, b) - basis8(j, a);
    // The conversion matters: gmpxx division yields an expression object that refers to the local
    // sum, and a deduced return type would let it outlive that sum.
    return mpq_class(sum / 8);
  };
  // Covers dyadic and non-dyadic ends, a cell at the right edge, a very short one at the left
  // edge, and two neighbouring doubles at 0.3, whose difference of about 5.6e-17 leaves the
  // endpoint terms almost cancelling.
  const double ends[][2] = {{0.0, 0.5},     {0.25, 0.75},   {0.1, 0.9},
                            {0.96875, 1.0}, {0.0, 0x1p-20}, {0.3, 0.30000000000000004},
                            {0.5, 1.0}};
  for (const auto& e : ends) {
    const Enclosures8 w = mass_weights(e[0], e[1]);
    for (unsigned k = 0; k < 8; ++k) {
      EXPECT_TRUE(interval::ref::contains(w[k], exact_mass(k, mpq_class(e[0]), mpq_class(e[1]))))
          << e[0] << " " << e[1] << " " << k << ": " << w[k];
      // Outward rounding must not carry a weight outside the range [0, 1/8] that every exact mass
      // obeys.
      EXPECT_GE(w[k].lower, 0.0);
      EXPECT_LE(w[k].upper, 0.125);
      EXPECT_LT(w[k].upper - w[k].lower, 4e-15);
    }
  }
}

TEST(IntegratePhaseMixture, EachTrajectoryTakesItsPath) {
  auto scratch = new_scratch();
  // A steady tone: the affine reader admits all 32 intervals; no panel runs
  // and no derivative table is filled.
  const Integration steady =
      integrate(fx::source_controls(), fx::steady_tone(100.0, 0.5, 0.3), two_frames(), *scratch);
  ASSERT_TRUE(steady.outcome) << error_text(steady);
  EXPECT_EQ(steady.work.affine_admitted_intervals, 32u);
  EXPECT_EQ(steady.work.reader_affine_admitted_intervals, 32u);
  // No harmonic was summed, so the reader alone supplied the moments and the series was never
  // needed.
  EXPECT_EQ(steady.work.affine_harmonics, 0u);
  // The successful outcome carries the number of panel candidates used, here one for each dense
  // interval.
  EXPECT_EQ(*steady.outcome, 32u);
  EXPECT_EQ(steady.work.reader_hull_calls, 0u);
  EXPECT_EQ(steady.work.taylor_completion_attempts, 0u);
  for (const IntervalMoments& r : scratch->results.intervals) EXPECT_EQ(r.panel_candidates, 1u);
  // The first scratch may have been through the vibrato warm-up, which can fill tables. Only a new
  // one, used after the warm-up, can show that a steady tone leaves every cell empty.
  auto fresh = new_scratch();
  const Integration again =
      integrate(fx::source_controls(), fx::steady_tone(100.0, 0.5, 0.3), two_frames(), *fresh);
  ASSERT_TRUE(again.outcome);
  for (const DerivativeProductTable& table : fresh->tables) {
    for (const ProductCell& cell : table.cells) EXPECT_FALSE(cell.filled);
  }

  // A vibrato goes straight to the panels.
  const Integration vibrato =
      integrate(fx::source_controls(), fx::vibrato(100.0, 0.02, 0.5, 0.3), two_frames(), *scratch);
  ASSERT_TRUE(vibrato.outcome) << error_text(vibrato);
  EXPECT_EQ(vibrato.work.affine_attempts, 0u);
  EXPECT_EQ(vibrato.work.reader_affine_attempts, 0u);
  // Every interval needs at least one candidate, and splits would add more.
  EXPECT_GE(vibrato.work.candidate_panels, 32u);
  // Each whole interval admitted at once consumes one candidate.
  for (const IntervalMoments& r : scratch->results.intervals) EXPECT_EQ(r.panel_candidates, 1u);

  // A level one unit in the last place apart at one point declines the
  // carrier before it counts anything.
  PhaseTrajectory uneven = fx::steady_tone(100.0, 0.5, 0.3);
  // Just above 0.5 the next double is 2^-53 away, about 1.1e-16. The carrier takes one level for
  // the whole sample, so even this must send the trajectory to the panels.
  uneven.points[13].level = std::nextafter(0.5, 1.0);
  const Integration declined = integrate(fx::source_controls(), uneven, two_frames(), *scratch);
  ASSERT_TRUE(declined.outcome) << error_text(declined);
  EXPECT_EQ(declined.work.affine_attempts, 0u);
  EXPECT_EQ(declined.work.affine_admitted_intervals, 0u);
}

PhaseTrajectory with_increment(PhaseTrajectory trajectory, double increment) {
  // Moves the increment and the points together so that they agree, with point 9 held at 0.125
  // cycles. An increment of 0 makes the phase constant, and 3 turns it three times a sample.
  trajectory.increment = increment;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    trajectory.points[p].unwrapped_phase = 0.125 + increment * (static_cast<double>(p) - 9.0);
  }
  return trajectory;
}

TEST(IntegratePhaseMixture, ReaderDeclinesToTheHarmonicSeries) {
  // At a level of a million the tables' read bound alone passes the accuracy
  // target, so the reader declines; the series' tolerance scales with the
  // level and integrates the tone.
  auto scratch = new_scratch();
  const Integration run =
      integrate(fx::source_controls(), fx::steady_tone(100.0, 1e6, 0.3), two_frames(), *scratch);
  ASSERT_TRUE(run.outcome) << error_text(run);
  EXPECT_EQ(run.work.reader_affine_attempts, 1u);
  EXPECT_EQ(run.work.reader_affine_admitted_intervals, 0u);
  // No piece was read, so the reader declined on its bound alone, before spending work on any
  // cell.
  EXPECT_EQ(run.work.reader_cell_pieces, 0u);
  EXPECT_EQ(run.work.affine_admitted_intervals, 32u);
  EXPECT_GT(run.work.affine_harmonics, 0u);
  // The series takes more than one term per harmonic on average, so this counter must run ahead of
  // the number of harmonics.
  EXPECT_GT(run.work.affine_series_terms, run.work.affine_harmonics);
  EXPECT_EQ(run.work.reader_hull_calls, 0u);
  for (const IntervalMoments& r : scratch->results.intervals) {
    EXPECT_EQ(r.panel_candidates, 1u);
    // The target is absolute: at a level of a million each radius must still stay within 3.75e-7.
    for (const double radius : r.radii) EXPECT_LE(radius, 3.75e-7);
  }

  // Three cycles a sample: 384 cells a dense interval of a 256-sample frame,
  // and harmonic angles too large for the series. The panels run with the
  // seeds the carrier's allowance filled.
  const Integration both =
      integrate(fx::source_controls(), with_increment(fx::steady_tone(100.0, 0.5, 0.3), 3.0),
                two_frames(), *scratch);
  ASSERT_TRUE(both.outcome) << error_text(both);
  EXPECT_EQ(both.work.affine_attempts, 1u);
  EXPECT_EQ(both.work.affine_admitted_intervals, 0u);
  // The series did start on some harmonics before giving up, so its counters remain in the record
  // although it admitted no interval.
  EXPECT_GT(both.work.affine_harmonics, 0u);
  // More than two candidates an interval on average: one went to the carrier, and the panels had
  // to split as well.
  EXPECT_GT(both.work.candidate_panels, 64u);
  EXPECT_TRUE(scratch->seeds.cells[0].filled);
  EXPECT_TRUE(scratch->tables[1].cells[0].filled);
  // Channel 1 must start from the carrier's seeds bit for bit; a cell computed again by the panels
  // could carry other bounds.
  EXPECT_EQ(scratch->tables[1].cells[0].value.lower, scratch->seeds.cells[0].value.lower);
  EXPECT_EQ(scratch->tables[1].cells[0].value.upper, scratch->seeds.cells[0].value.upper);
  // The carrier spent one candidate per interval, which every record counts.
  for (const IntervalMoments& r : scratch->results.intervals) EXPECT_GE(r.panel_candidates, 2u);
}

TEST(IntegratePhaseMixture, FailuresNameTheirBudget) {
  auto scratch = new_scratch();
  const PhaseTrajectory steady = fx::steady_tone(100.0, 0.5, 0.3);
  const PhaseTrajectory vibrato = fx::vibrato(100.0, 0.02, 0.5, 0.3);
  struct Case {
    const char* what;
    MixtureIntegrationControls controls;
    const PhaseTrajectory* trajectory;
    const char* text;
  };
  // Each set of controls departs from the defaults in one setting, so the text that comes back can
  // be tied to that setting.
  MixtureIntegrationControls no_work = fx::source_controls();
  no_work.work_budget = 0;
  MixtureIntegrationControls no_fraction = fx::source_controls();
  no_fraction.boundary_fraction = 0.0;
  MixtureIntegrationControls all_fraction = fx::source_controls();
  all_fraction.boundary_fraction = 1.0;
  MixtureIntegrationControls no_boundary = fx::source_controls();
  no_boundary.boundary_budget = 0;
  MixtureIntegrationControls few_components = fx::source_controls();
  // Fits two component attempts a panel: intervals 0 and 1 use 4, and interval 2 would need a
  // total of 6 where 5 are allowed. The error therefore names interval 2 and counts its candidate
  // as the third.
  few_components.component_budget = 5;
  MixtureIntegrationControls few_panels = fx::source_controls();
  // A steady tone needs 32 candidates, one for each interval, so a budget of 40 is enough and the
  // run succeeds.
  few_panels.work_budget = 40;
  // Budget and tolerance failures are tried on both the carrier and the panel route, and both must
  // report interval 0 with no candidate spent. The texts are compared whole, so a change of
  // wording in the error display shows up here.
  const Case cases[] = {
      {"no work on the carrier", no_work, &steady,
       "moving wavetable integration WorkBudgetExceeded at interval 0, [0, 1] after 0 candidates"},
      {"no work on the panels", no_work, &vibrato,
       "moving wavetable integration WorkBudgetExceeded at interval 0, [0, 1] after 0 candidates"},
      {"boundary fraction 0", no_fraction, &steady,
       "moving wavetable integration AccuracyNotMet at interval 0, [0, 1] after 0 candidates"},
      {"boundary fraction 1", all_fraction, &vibrato,
       "moving wavetable integration AccuracyNotMet at interval 0, [0, 1] after 0 candidates"},
      {"boundary budget 0", no_boundary, &vibrato,
       "moving wavetable integration AccuracyNotMet at interval 0, [0, 1] after 0 candidates"},
      {"component budget", few_components, &vibrato,
       "moving wavetable integration ComponentBudgetExceeded at interval 2, [0, 1] after 3 "
       "candidates"},
      {"work budget", few_panels, &steady, "ok"},
  };
  for (const Case& c : cases) {
    const Integration run = integrate(c.controls, *c.trajectory, two_frames(), *scratch);
    EXPECT_EQ(error_text(run), c.text) << c.what;
    if (!run.outcome) {
      // The error holds its own copy of the counters, which must equal the caller's at the moment
      // of failure.
      EXPECT_EQ(run.outcome.error().work, run.work) << c.what;
    }
  }

  // A trajectory that cannot be modelled: zero work.
  PhaseTrajectory broken = vibrato;
  // One NaN level is enough to stop the trajectory from being modelled, and that happens before
  // any counter moves.
  broken.points[4].level = kNan;
  const Integration invalid = integrate(fx::source_controls(), broken, two_frames(), *scratch);
  ASSERT_FALSE(invalid.outcome);
  EXPECT_EQ(error_text(invalid),
            "moving wavetable integration InvalidTrajectory at interval 0, [0, 1] after 0 "
            "candidates");
  EXPECT_EQ(invalid.work, PhaseMixtureWork{});
  EXPECT_EQ(invalid.outcome.error().work, PhaseMixtureWork{});
}

// A table of random samples read fast against a tight target is hard: its
// panels need bisections.
TEST(IntegratePhaseMixture, DepthLimitsOnAHardTable) {
  const MixtureRateBinding binding = binding_of(test::random_wavetable_spec(8, 1, 256, 3));
  auto scratch = new_scratch();
  const PhaseTrajectory vibrato = fx::vibrato(1500.0, 0.02, 0.8, 0.0);
  MixtureIntegrationControls shallow = fx::source_controls();
  // Depth 0 permits the whole interval and no bisection, so the first panel that misses the tight
  // target has to end the run.
  shallow.depth_limit = 0;
  shallow.accuracy_target = 1e-12;
  const Integration at_zero = integrate(shallow, vibrato, binding, *scratch);
  ASSERT_FALSE(at_zero.outcome);
  const PhaseMixtureFailure failure = at_zero.outcome.error().failure;
  // Either failure is a correct end: which one comes first depends on whether the panel counts as
  // stable or as a boundary panel.
  EXPECT_TRUE(failure == PhaseMixtureFailure::DepthLimit ||
              failure == PhaseMixtureFailure::BoundaryBudgetExceeded)
      << error_text(at_zero);
  // Exactly one candidate proves that no half was tried after the whole interval had failed.
  EXPECT_EQ(at_zero.work.candidate_panels, 1u);

  // With an accuracy no panel can meet, the left spine is bisected 32 times
  // before the depth limit stops it.
  MixtureIntegrationControls exact = fx::source_controls();
  // Tiny but positive, so the tolerance split still succeeds and the run reaches the panels
  // instead of stopping with AccuracyNotMet.
  exact.accuracy_target = 1e-300;
  const Integration deep = integrate(exact, vibrato, binding, *scratch);
  ASSERT_FALSE(deep.outcome);
  EXPECT_EQ(deep.outcome.error().failure, PhaseMixtureFailure::DepthLimit) << error_text(deep);
  EXPECT_EQ(deep.outcome.error().begin, 0.0);
  // The left half is taken first each time, so the lower end stays at 0 while the upper end halves
  // from 1 down to 2^-32.
  EXPECT_EQ(deep.outcome.error().end, 0x1p-32);
  // One candidate at each depth from 0 to 32: the whole interval and 32 successive left halves.
  EXPECT_EQ(deep.work.candidate_panels, 33u);

  // Only the depth limit's low byte counts; a low byte above 52 would bisect
  // past the panel stack.
  MixtureIntegrationControls wrapped = fx::source_controls();
  // 288 has the low byte 32, so the run behaves as with a limit of 32 and succeeds.
  wrapped.depth_limit = 256 + 32;
  EXPECT_TRUE(
      integrate(wrapped, fx::vibrato(100.0, 0.02, 0.5, 0.3), two_frames(), *scratch).outcome);
  // 53 is the first refused value, 255 the largest low byte, and 309 wraps to 53, so the check has
  // to look at the low byte and not at the full number.
  for (const std::uint32_t limit : {53u, 255u, 256u + 53u}) {
    MixtureIntegrationControls unsafe = fx::source_controls();
    unsafe.depth_limit = limit;
    PhaseMixtureWork work;
    EXPECT_THAT(
        [&] {
          (void)integrate_phase_mixture(unsafe, fx::vibrato(100.0, 0.02, 0.5, 0.3), two_frames(),
                                        work, *scratch);
        },
        test::ThrowsInternalError("a panel depth limit above 52 would bisect past the panel stack"))
        << limit;
    // The limit is rejected before the first panel is counted, so nothing is left half done.
    EXPECT_EQ(work.candidate_panels, 0u) << limit;
  }
}

TEST(RunMixtureIntegration, RefusesUnusableComponentBounds) {
  auto scratch = new_scratch();
  const PhaseTrajectory trajectory = fx::steady_tone(100.0, 0.5, 0.3);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  struct Case {
    double bound;
    bool accepted;
  };
  // Bounds must be finite and not negative. Negative zero compares equal to zero and is accepted,
  // and so is the subnormal 1e-310, while its negative is refused however small it is.
  const Case cases[] = {{-0.0, true},     {1e-310, true}, {0.0, true},   {-1e-310, false},
                        {-1e-300, false}, {kInf, false},  {kNan, false}, {-kInf, false}};
  for (const Case& c : cases) {
    // Spoiling order 24 as well as order 0 shows that the check does not stop at the first bound.
    for (const std::size_t order : {0u, 24u}) {
      MixtureComponentProfile profile = component_profile(two_frames().mixture->taylor[0][0]);
      profile.derivative_bounds[order] = c.bound;
      PhaseMixtureWork work;
      const MixtureIntegrationContext context{&trajectory, &work, &two_frames(),
                                              fx::source_controls()};
      const auto outcome = run_mixture_integration(*model, profile, context, *scratch);
      EXPECT_EQ(outcome.has_value(), c.accepted) << c.bound << " at " << order;
      if (!c.accepted) {
        // The steady tone would otherwise count a carrier attempt, so untouched counters show that
        // the refusal comes before either route starts.
        EXPECT_EQ(work, PhaseMixtureWork{}) << c.bound;
      }
    }
  }
}

TEST(IntegrateDenseIntervals, NanSourceRadiusMakesEveryPanelABoundaryPanel) {
  auto scratch = new_scratch();
  const PhaseTrajectory trajectory = fx::vibrato(100.0, 0.02, 0.5, 0.3);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  auto bundle = build_derivative_bundle(*model);
  ASSERT_TRUE(bundle);
  // The bundle is changed after it was built and handed straight to the validated run, because a
  // trajectory with a NaN in it would already fail at modelling.
  bundle->bases[index_of(ControlChannel::Frequency)].upper = kNan;
  PhaseMixtureWork work;
  const MixtureIntegrationContext context{&trajectory, &work, &two_frames(), fx::source_controls()};
  const MixtureComponentProfile profile = component_profile(two_frames().mixture->taylor[0][0]);
  (void)validated_integration_controls(*bundle, ValueProductTable{}, profile, 0, context, *scratch);
  // The outcome is discarded on purpose, since at the default target the run may succeed or fail.
  // What is checked is the route: panels did run, so the equalities below are not merely 0 against
  // 0.
  EXPECT_GT(work.candidate_panels, 0u);
  EXPECT_EQ(work.boundary_panels, work.candidate_panels);
  EXPECT_EQ(work.stable_panels, 0u);
  // One enclosure read from the table for each panel, and no component work, since none of the
  // panels took the stable route.
  EXPECT_EQ(work.reader_hull_calls, work.candidate_panels);
  EXPECT_EQ(work.component_attempts, 0u);
}

// The counters of fixed trajectories, as the error texts show them: a fast
// steady tone read with moment-tree blocks, a loud one by its harmonics, a
// vibrato completed from derivative anchors, and a tone too fast for either
// closed form, integrated by panels after the carrier's attempt.
TEST(IntegratePhaseMixture, GoldenCounters) {
  const MixtureRateBinding hard = binding_of(test::random_wavetable_spec(8, 1, 256, 3));
  auto scratch = new_scratch();
  struct Case {
    const char* what;
    const MixtureRateBinding* binding;
    PhaseTrajectory trajectory;
    const char* work;
  };
  // Each row pins one route. In "blocks" the 19 moment blocks cover 152 cells, eight apiece. In
  // "harmonics" 127 harmonics take 1217 terms, between nine and ten each. In "anchors" 32 panels
  // make 128 component attempts, four apiece, all completed from just 4 anchor builds. In "panels"
  // the carrier leaves 31 harmonics and no admitted interval behind, and the candidates rise to
  // 512, sixteen for every dense interval.
  const Case cases[] = {
      {"blocks", &hard, fx::steady_tone(600.0, 0.5, 0.3),
       "PhaseMixtureWork { candidate_panels: 32, stable_panels: 32, boundary_panels: 0, "
       "component_attempts: 2, taylor_preparation_failures: 0, taylor_preflight_refinements: 0, "
       "taylor_completion_attempts: 0, taylor_completion_failures: 0, reader_hull_calls: 0, "
       "boundary_admitted_panels: 0, zero_components: 0, affine_attempts: 1, "
       "affine_component_attempts: 2, affine_admitted_intervals: 32, affine_harmonics: 0, "
       "affine_series_terms: 0, reader_affine_attempts: 1, reader_cell_pieces: 525, "
       "reader_cell_boundaries: 480, reader_affine_admitted_intervals: 32, "
       "reader_polynomial_attempts: 0, reader_polynomial_component_evaluations: 0, "
       "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
       "reader_polynomial_fallbacks: 0, derivative_anchor_builds: 0, derivative_anchor_shifts: 0, "
       "derivative_anchor_completion_attempts: 0, derivative_anchor_fallbacks: 0, "
       "reader_moment_blocks: 19, reader_moment_cells: 152, reader_moment_fallbacks: 0 }"},
      {"harmonics", &two_frames(), fx::steady_tone(100.0, 1e6, 0.3),
       "PhaseMixtureWork { candidate_panels: 32, stable_panels: 32, boundary_panels: 0, "
       "component_attempts: 2, taylor_preparation_failures: 0, taylor_preflight_refinements: 0, "
       "taylor_completion_attempts: 0, taylor_completion_failures: 0, reader_hull_calls: 0, "
       "boundary_admitted_panels: 0, zero_components: 0, affine_attempts: 1, "
       "affine_component_attempts: 2, affine_admitted_intervals: 32, affine_harmonics: 127, "
       "affine_series_terms: 1217, reader_affine_attempts: 1, reader_cell_pieces: 0, "
       "reader_cell_boundaries: 0, reader_affine_admitted_intervals: 0, "
       "reader_polynomial_attempts: 0, reader_polynomial_component_evaluations: 0, "
       "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
       "reader_polynomial_fallbacks: 0, derivative_anchor_builds: 0, derivative_anchor_shifts: 0, "
       "derivative_anchor_completion_attempts: 0, derivative_anchor_fallbacks: 0, "
       "reader_moment_blocks: 0, reader_moment_cells: 0, reader_moment_fallbacks: 0 }"},
      {"anchors", &two_frames(), fx::vibrato(1500.0, 0.02, 0.5, 0.3),
       "PhaseMixtureWork { candidate_panels: 32, stable_panels: 32, boundary_panels: 0, "
       "component_attempts: 128, taylor_preparation_failures: 0, taylor_preflight_refinements: 0, "
       "taylor_completion_attempts: 128, taylor_completion_failures: 0, reader_hull_calls: 0, "
       "boundary_admitted_panels: 0, zero_components: 0, affine_attempts: 0, "
       "affine_component_attempts: 0, affine_admitted_intervals: 0, affine_harmonics: 0, "
       "affine_series_terms: 0, reader_affine_attempts: 0, reader_cell_pieces: 0, "
       "reader_cell_boundaries: 0, reader_affine_admitted_intervals: 0, "
       "reader_polynomial_attempts: 32, reader_polynomial_component_evaluations: 0, "
       "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
       "reader_polynomial_fallbacks: 32, derivative_anchor_builds: 4, derivative_anchor_shifts: "
       "128, derivative_anchor_completion_attempts: 128, derivative_anchor_fallbacks: 16, "
       "reader_moment_blocks: 0, reader_moment_cells: 0, reader_moment_fallbacks: 0 }"},
      {"panels", &two_frames(), with_increment(fx::steady_tone(100.0, 0.5, 0.3), 3.0),
       "PhaseMixtureWork { candidate_panels: 512, stable_panels: 512, boundary_panels: 0, "
       "component_attempts: 962, taylor_preparation_failures: 0, taylor_preflight_refinements: "
       "448, taylor_completion_attempts: 512, taylor_completion_failures: 0, reader_hull_calls: "
       "224, boundary_admitted_panels: 0, zero_components: 0, affine_attempts: 1, "
       "affine_component_attempts: 2, affine_admitted_intervals: 0, affine_harmonics: 31, "
       "affine_series_terms: 1171, reader_affine_attempts: 1, reader_cell_pieces: 0, "
       "reader_cell_boundaries: 0, reader_affine_admitted_intervals: 0, "
       "reader_polynomial_attempts: 256, reader_polynomial_component_evaluations: 0, "
       "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
       "reader_polynomial_fallbacks: 256, derivative_anchor_builds: 2, derivative_anchor_shifts: "
       "512, derivative_anchor_completion_attempts: 512, derivative_anchor_fallbacks: 254, "
       "reader_moment_blocks: 0, reader_moment_cells: 0, reader_moment_fallbacks: 0 }"},
  };
  for (const Case& c : cases) {
    // All four cases share one scratch while their counters start from zero, so a result that
    // depended on what an earlier run left behind would change the numbers.
    const Integration run = integrate(fx::source_controls(), c.trajectory, *c.binding, *scratch);
    EXPECT_TRUE(run.outcome) << c.what << ": " << error_text(run);
    // The text covers every counter with its name and position, so adding, renaming or reordering
    // a counter needs these strings updated too.
    EXPECT_EQ(debug_text(run.work), c.work) << c.what;
  }
}

// A carrier attempt on one trajectory, from the derivative bundle on.
struct CarrierFixture {
  // A copy, so that the context can point at it even when the caller passes a temporary.
  PhaseTrajectory trajectory;
  MixtureIntegrationControls controls = fx::source_controls();
  PhaseMixtureWork work;
  std::unique_ptr<MixtureIntegrationScratch> scratch = new_scratch();
  // Points at this fixture's own trajectory and counters, so a fixture must stay where it was
  // built: a copy would still refer to the original's members. The binding is held by address as
  // well and has to outlive the fixture.
  MixtureIntegrationContext context;

  CarrierFixture(const PhaseTrajectory& t, const MixtureRateBinding& binding) : trajectory(t) {
    const auto model = model_phase_trajectory(trajectory);
    EXPECT_TRUE(model);
    // Stored in the scratch because the carrier context hands out its address.
    scratch->bundle = *build_derivative_bundle(*model);
    context = {&trajectory, &work, &binding, controls};
  }
  AffineCarrierContext carrier() {
    // The context has its own copy of the controls; refreshing it here lets a test edit the
    // fixture's controls after construction.
    context.controls = controls;
    return {&context, &scratch->bundle, &scratch->seeds, scratch.get()};
  }
  // There are three possible answers: an empty optional when the carrier declines and the panels
  // should take over, an error inside the optional when the run must stop, or the count of
  // candidates used.
  std::optional<MixtureIntegrationOutcome> attempt(std::uint64_t start, std::uint64_t end) {
    return affine_carrier_integrate(carrier(), trajectory, start, end, work);
  }
};

TEST(AffineCarrierIntegrate, RangesBudgetsAndDeclines) {
  CarrierFixture steady(fx::steady_tone(100.0, 0.5, 0.3), two_frames());
  // An empty range, one that ends past interval 31, and a reversed one. Each must come back as an
  // error and not as a decline.
  for (const auto& [start, end] :
       {std::pair<std::uint64_t, std::uint64_t>{4, 4}, {0, 33}, {7, 3}}) {
    const auto outcome = steady.attempt(start, end);
    ASSERT_TRUE(outcome && !*outcome) << start << " " << end;
    EXPECT_EQ(outcome->error().failure, PhaseMixtureFailure::InvalidInterval);
    // The error names the requested start even where it is itself the odd value, as with 7 in the
    // reversed range.
    EXPECT_EQ(outcome->error().interval_index, start);
    EXPECT_EQ(outcome->error().begin, 0.0);
    EXPECT_EQ(outcome->error().end, 1.0);
  }
  // The range is checked before anything is counted, so three refused calls leave every counter at
  // zero.
  EXPECT_EQ(steady.work, PhaseMixtureWork{});

  // The work budget already spent stops the carrier at its first interval.
  steady.work.candidate_panels = steady.controls.work_budget;
  const auto spent = steady.attempt(5, 32);
  ASSERT_TRUE(spent && !*spent);
  EXPECT_EQ(display_text(spent->error()),
            "moving wavetable integration WorkBudgetExceeded at interval 5, [0, 1] after 16384 "
            "candidates");
  // The attempt is counted before the budget stops it, and the resulting error names interval 5,
  // where this range starts.
  EXPECT_EQ(steady.work.affine_attempts, 1u);

  // A part of the range: the other records stay zero.
  steady.work = PhaseMixtureWork{};
  const auto part = steady.attempt(3, 9);
  ASSERT_TRUE(part && *part);
  // The end is exclusive: intervals 3 to 8 make six.
  EXPECT_EQ(**part, 6u);
  EXPECT_EQ(steady.work.affine_admitted_intervals, 6u);
  for (std::uint64_t i = 0; i < kDenseIntervals; ++i) {
    // The scratch is new to this fixture and the calls before this one admitted nothing, so any
    // record written outside the range must come from this call.
    const IntervalMoments& r = steady.scratch->results.intervals[i];
    EXPECT_EQ(r.panel_candidates, i >= 3 && i < 9 ? 1u : 0u) << i;
    if (i < 3 || i >= 9) {
      EXPECT_EQ(r.moments[0].upper, 0.0) << i;
    }
  }

  // A mixture whose frames are all silent declines before any counter moves.
  WavetableSpec silent;
  silent.id = 9;
  silent.frames.assign(2, std::vector<float>(256, 0.0f));
  const MixtureRateBinding quiet = binding_of(silent);
  CarrierFixture hush(fx::steady_tone(100.0, 0.5, 0.3), quiet);
  // An empty optional and not an error, since silence is no failure and the panels can still deal
  // with it.
  EXPECT_FALSE(hush.attempt(0, 32).has_value());
  EXPECT_EQ(hush.work, PhaseMixtureWork{});
  // The panels integrate silence to zero moments.
  const Integration zero =
      integrate(fx::source_controls(), fx::steady_tone(100.0, 0.5, 0.3), quiet, *hush.scratch);
  ASSERT_TRUE(zero.outcome) << error_text(zero);
  EXPECT_EQ(zero.work.affine_attempts, 0u);
  EXPECT_GT(zero.work.zero_components, 0u);
  for (const IntervalMoments& r : hush.scratch->results.intervals) {
    for (const Enclosure& m : r.moments) {
      // The enclosure has to contain 0 but may be wider, as outward rounding is allowed.
      EXPECT_LE(m.lower, 0.0);
      EXPECT_GE(m.upper, 0.0);
    }
  }

  // A phase offset of exactly 0 is not divided; any other offset is.
  CarrierFixture offset(fx::steady_tone(100.0, 0.5, 0.3, 0.125, 0.5), two_frames());
  ASSERT_TRUE(offset.attempt(0, 32).value_or(MixtureIntegrationOutcome(0u)));
}

TEST(IntegrateCarrierHarmonics, AStillPhaseGivesEveryIntervalTheSameMoments) {
  // Increment 0 keeps the phase at 0.125 cycles in all 32 intervals, so the harmonic sums should
  // not change from one interval to the next.
  CarrierFixture still(with_increment(fx::steady_tone(100.0, 0.5, 0.3), 0.0), two_frames());
  // Position and frequency are single points here, because neither moves during a steady tone.
  const MixtureClassification classification = *classify_frame_mixture_at_position(
      two_frames(), {{0.3, 0.3}, {100.0, 100.0}, {100.0, 100.0}, 0.3, 100.0});
  CarrierComponents components;
  const AffineCarrierContext context = still.carrier();
  ASSERT_TRUE(gather_carrier_components(context, 0.5, classification, 0, still.work, components));
  ASSERT_GT(components.count, 0u);
  AffinePhaseCarrier carrier;
  // Has to match the fixture's trajectory, whose points all lie at 0.125 cycles, or the two calls
  // would describe different tones.
  carrier.phase = {0.125, 0.125};
  carrier.increment = 0.0;
  carrier.level = 0.5;
  std::array<Enclosures8, kDenseIntervals> table{};
  const CarrierStep step =
      integrate_carrier_harmonics(context, carrier, components, 0, 32, still.work, table);
  // Both layers are checked: the step neither declined nor failed.
  ASSERT_TRUE(step && *step);
  // The phasor does not turn; only its rounding radius may grow.
  for (std::size_t i = 1; i < kDenseIntervals; ++i) {
    for (std::size_t m = 0; m < 8; ++m) {
      // Later enclosures may be wider than the first, so they are asked to contain its centre and
      // to agree with its ends within 1e-14, not to be equal.
      const double centre = 0.5 * table[0][m].lower + 0.5 * table[0][m].upper;
      EXPECT_LE(table[i][m].lower, centre) << i << " " << m;
      EXPECT_GE(table[i][m].upper, centre) << i << " " << m;
      EXPECT_NEAR(table[i][m].lower, table[0][m].lower, 1e-14) << i << " " << m;
      EXPECT_NEAR(table[i][m].upper, table[0][m].upper, 1e-14) << i << " " << m;
    }
  }
  // The reader sees single cells: one piece per component and interval.
  const auto before = still.work;
  const auto read = still.attempt(0, 32);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(still.work.reader_cell_pieces - before.reader_cell_pieces, 32u * components.count);
  // A phase that stands still never leaves its cell, so no cell boundary is met.
  EXPECT_EQ(still.work.reader_cell_boundaries, before.reader_cell_boundaries);
}

TEST(ReadAffineCells, SaturatedAttemptsAndAdmission) {
  CarrierFixture steady(fx::steady_tone(100.0, 0.5, 0.3), two_frames());
  const MixtureClassification classification = *classify_frame_mixture_at_position(
      two_frames(), {{0.3, 0.3}, {100.0, 100.0}, {100.0, 100.0}, 0.3, 100.0});
  AffinePhaseCarrier carrier;
  carrier.phase = {0.125, 0.125};
  carrier.increment = 100.0 / fx::kOutputRate;
  carrier.level = 0.5;
  // With the attempt counter at its largest value another attempt could not be counted without
  // wrapping to 0, so the call has to stop with a budget error. It names interval 2, the start of
  // the range.
  steady.work.reader_affine_attempts = std::numeric_limits<std::uint32_t>::max();
  const auto saturated =
      read_affine_cells(steady.context, carrier, classification, 2, 32, 0.0, *steady.scratch);
  ASSERT_TRUE(saturated && !*saturated);
  EXPECT_EQ(display_text(saturated->error()),
            "moving wavetable integration WorkBudgetExceeded at interval 2, [0, 1] after 0 "
            "candidates");
  // An allowance above the target declines.
  steady.work = PhaseMixtureWork{};
  // 1e-3 alone is far above the target of 3.75e-7, so no reading could be admitted. The call
  // declines and leaves the tone to another route.
  EXPECT_FALSE(
      read_affine_cells(steady.context, carrier, classification, 0, 32, 1e-3, *steady.scratch));

  Enclosures8 moments;
  moments.fill({0.25, 0.25 + 1e-9});
  // The moments are 1e-9 wide, a radius of 5e-10. The allowance of 1e-8 is added on both sides,
  // giving about 1.05e-8, well under the target.
  const auto admitted = admit_reader_interval(moments, 1e-8, 3.75e-7);
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->panel_candidates, 1u);
  for (std::size_t m = 0; m < 8; ++m) {
    EXPECT_LE(admitted->moments[m].lower, 0.25 - 1e-8);
    EXPECT_GE(admitted->moments[m].upper, 0.25 + 1e-9 + 1e-8);
    EXPECT_LE(admitted->radii[m], 3.75e-7);
    EXPECT_GE(admitted->radii[m], 1e-8);
  }
  // An allowance must be a number, must not be negative, and must leave room under the target;
  // 1e-6 is already more than 3.75e-7.
  EXPECT_FALSE(admit_reader_interval(moments, -1e-9, 3.75e-7));
  EXPECT_FALSE(admit_reader_interval(moments, kNan, 3.75e-7));
  EXPECT_FALSE(admit_reader_interval(moments, 1e-6, 3.75e-7));
  // One infinite value among eight is enough to reject the whole set.
  EXPECT_FALSE(finite_moment_values({0, 1, 2, 3, 4, 5, kInf, 7}));
  EXPECT_TRUE(finite_moment_values({0, 1, 2, 3, 4, 5, 6, 7}));
}

// Four components crossing 128 cells in each of the 32 intervals read
// exactly the 16384 cells one call may read (no call can read more).
TEST(ReadAffineCells, ReadsTheLargestCellCount) {
  const MixtureRateBinding& binding = two_frames();
  const PeriodicTableEntry* entry = mixture_entry_view(binding, 0, 0);
  ASSERT_NE(entry, nullptr);
  // The cell counts below assume this length: 4096 cells a cycle divided over 32 intervals is 128
  // cells for each whole cycle a sample.
  ASSERT_EQ(entry->table_length, 4096u);
  CarrierFixture steady(fx::steady_tone(100.0, 0.5, 0.3), binding);
  MixtureClassification classification = *classify_frame_mixture_at_position(
      binding, {{0.0, 0.0}, {100.0, 100.0}, {100.0, 100.0}, 0.0, 100.0});
  // The valid classification is only a starting point. All its components are replaced by one and
  // the same entry with frame weight 0.25 and level weight 1, so the four weights in use still add
  // up to 1.
  classification.component_count = 4;
  for (MixtureComponent& component : classification.components) {
    component = MixtureComponent{0,
                                 0,
                                 {{0.0, 0.0}, {0.25, 0.25}, MixtureWeightSelector::Frame},
                                 {{0.0, 0.0}, {1.0, 1.0}, MixtureWeightSelector::Level}};
  }
  AffinePhaseCarrier carrier;
  // 127 cells a dense interval from a position 0.84 into a cell: 128 cells.
  carrier.phase = {1228.84 / 4096.0, 1228.84 / 4096.0};
  // 127/128 of a cycle is 4064 cells a sample, or 127 an interval. Starting 0.84 into a cell, an
  // interval ends at 127.84 and touches cells 0 to 127. Four components times 32 intervals times
  // 128 cells is 16384.
  carrier.increment = 127.0 / 128.0;
  carrier.level = 0.5;
  const auto read =
      read_affine_cells(steady.context, carrier, classification, 0, 32, 0.0, *steady.scratch);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(*read);
  // A cell is read either as a piece of its own or inside a moment block, so only the sum of the
  // two counters gives the cells covered.
  EXPECT_EQ(steady.work.reader_cell_pieces + steady.work.reader_moment_cells, 16384u);
  EXPECT_GT(steady.work.reader_moment_blocks, 0u);
  EXPECT_EQ(steady.work.reader_affine_admitted_intervals, 32u);
  // 129 cells in one interval is a span the reader does not take.
  carrier.phase = {1228.0 / 4096.0, 1228.0 / 4096.0};
  // A full cycle moves exactly 128 cells an interval. From a start on a cell's edge the end falls
  // on the edge of the next cell, which brings in one more.
  carrier.increment = 128.0 / 128.0;
  steady.work = PhaseMixtureWork{};
  EXPECT_FALSE(
      read_affine_cells(steady.context, carrier, classification, 0, 32, 0.0, *steady.scratch));
  // The span is refused before any cell is read; the counters were cleared just above, so this
  // zero belongs to the second call.
  EXPECT_EQ(steady.work.reader_cell_pieces, 0u);
}

}  // namespace mixture_integration_test
}  // namespace veltrane::synth
