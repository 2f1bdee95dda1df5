// The trajectory model's error bounds and the expansion's coefficients
// against exact rational and high-precision references.
#include "core/synth/phase/trajectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/base/numeric.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::ref::BigFloat;
using interval::ref::exact;
using ref::TrajectoryShape;

using ref::kInf;
using ref::kLanes;
using ref::kNan;

// All twenty points share the same five values, so each lane is a constant polynomial with nothing
// to interpolate. 12.25, 0.75, 0.125 and 440 are exact in binary, which lets the tests below
// compare with == instead of a tolerance.
PhaseTrajectory still_trajectory() {
  PhaseTrajectory trajectory;
  for (TrajectoryPoint& p : trajectory.points) p = {12.25, 1.5, 0.75, 0.125, 440.0};
  return trajectory;
}

// The expansion is indexed by coefficient first and lane second; this gathers one lane's column,
// lowest power first, ready for Horner's scheme.
CoefficientArray lane_array(const TrajectoryExpansion& expansion, TrajectoryLane lane) {
  CoefficientArray a;
  for (std::size_t m = 0; m < kChannelCoefficients; ++m)
    a[m] = expansion.entries[m][index_of(lane)];
  return a;
}

TEST(TrajectoryModel, AStillWindowHasNoInterpolationError) {
  const PhaseTrajectory trajectory = still_trajectory();
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  // The model keeps the address of the trajectory it was given, so the trajectory must outlive the
  // model and stay in place until the expansion is done.
  EXPECT_EQ(model->trajectory, &trajectory);
  for (bool constant : model->constant) EXPECT_TRUE(constant);
  EXPECT_EQ(model->error(TrajectoryLane::Frequency), 0.0);
  EXPECT_EQ(model->error(TrajectoryLane::Level), 0.0);
  EXPECT_EQ(model->error(TrajectoryLane::Position), 0.0);
  // The phase lane still bounds the rounding of phase + offset / 2 pi.
  const double total = 12.25 + 1.5 / kOffsetTwoPi;
  EXPECT_GT(model->error(TrajectoryLane::TotalPhase), 0.0);
  // The limit is eight units of 2^-53 relative to the total: 12.25 + 1.5 / 2 pi is about 12.489,
  // so the bound must stay below about 1.1e-14.
  EXPECT_LT(model->error(TrajectoryLane::TotalPhase), 8 * 0x1p-53 * total);

  const auto expansion = expand_phase_trajectory(*model);
  ASSERT_TRUE(expansion);
  const Enclosure phase = expansion->entries[0][index_of(TrajectoryLane::TotalPhase)];
  EXPECT_TRUE(interval::ref::contains(phase, exact(12.25) + exact(1.5) / ref::exact_two_pi()));
  EXPECT_EQ(expansion->entries[0][index_of(TrajectoryLane::Frequency)].lower, 440.0);
  EXPECT_EQ(expansion->entries[0][index_of(TrajectoryLane::Level)].upper, 0.75);
  EXPECT_EQ(expansion->entries[0][index_of(TrajectoryLane::Position)].lower, 0.125);
  // A constant has only coefficient 0, so in the three lanes that add nothing to the stored value
  // the higher ones must be exactly zero, not merely close to it.
  for (std::size_t m = 1; m < kChannelCoefficients; ++m) {
    for (TrajectoryLane lane :
         {TrajectoryLane::Frequency, TrajectoryLane::Level, TrajectoryLane::Position}) {
      EXPECT_TRUE(interval::is_exact_zero(expansion->entries[m][index_of(lane)])) << m;
    }
    // The outward sum with offset / 2 pi leaves a subnormal enclosure of 0.
    const Enclosure higher = expansion->entries[m][index_of(TrajectoryLane::TotalPhase)];
    EXPECT_TRUE(higher.lower <= 0.0 && higher.upper >= 0.0 && higher.upper < 1e-320) << m;
  }
}

TEST(TrajectoryModel, AUniformRampIsExpandedDirectly) {
  PhaseTrajectory trajectory = still_trajectory();
  trajectory.uniform = true;
  trajectory.increment = 0.0625;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    // Stored phases need not follow the ramp: the increment decides.
    trajectory.points[p].unwrapped_phase = 1000.0 + 0.5 * static_cast<double>(p);
  }
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  // Point 9 sits at t = 0 of the window. Its stored phase is 1000 + 0.5 * 9 = 1004.5, which puts
  // the limit on the next line near 8.9e-13.
  const double p9 = trajectory.points[9].unwrapped_phase;
  EXPECT_LT(model->error(TrajectoryLane::TotalPhase), 8 * 0x1p-53 * p9);
  const auto expansion = expand_phase_trajectory(*model);
  ASSERT_TRUE(expansion);
  const ref::ExactPolynomial exact_phase =
      ref::exact_lane_polynomial(trajectory, TrajectoryLane::TotalPhase);
  EXPECT_TRUE(interval::ref::contains(expansion->entries[0][0], exact_phase[0]));
  // The slope must be the increment, 0.0625, although the stored phases rise by 0.5 per point.
  // Lane index 0 is the total phase, as the reference polynomial above shows.
  EXPECT_TRUE(interval::ref::contains(expansion->entries[1][0], exact(0.0625)));
  EXPECT_LT(expansion->entries[0][0].upper - expansion->entries[0][0].lower, 1e-12);
  // The still offset's zero slope, divided outward, adds a subnormal.
  EXPECT_EQ(expansion->entries[1][0].lower, base::next_down(0.0625));
  EXPECT_EQ(expansion->entries[1][0].upper, base::next_up(0.0625));
}

// Each row spoils one value of an otherwise still trajectory, so a refusal can come from that
// value alone. The points used include both ends of the window, 0 and 19, and the middle pair, 9
// and 10.
TEST(TrajectoryModel, RefusesValuesThatAreNotFinite) {
  struct Case {
    const char* name;
    std::size_t point;
    double TrajectoryPoint::*field;
    double value;
    bool uniform;
    double increment;
  };
  const Case cases[] = {
      {"NaN phase", 0, &TrajectoryPoint::unwrapped_phase, kNan, false, 0.0},
      {"NaN offset", 19, &TrajectoryPoint::phase_offset, kNan, false, 0.0},
      {"NaN level", 9, &TrajectoryPoint::level, kNan, false, 0.0},
      {"infinite position", 10, &TrajectoryPoint::position, kInf, false, 0.0},
      {"NaN frequency", 4, &TrajectoryPoint::frequency, -kNan, false, 0.0},
      {"infinite increment", 0, &TrajectoryPoint::level, 0.75, true, kInf},
      {"NaN increment", 0, &TrajectoryPoint::level, 0.75, true, kNan},
  };
  for (const Case& c : cases) {
    PhaseTrajectory trajectory = still_trajectory();
    trajectory.uniform = c.uniform;
    trajectory.increment = c.increment;
    // For the two increment rows this writes 0.75 over a level that is already 0.75, which leaves
    // the increment as the only bad value.
    trajectory.points[c.point].*c.field = c.value;
    EXPECT_FALSE(model_phase_trajectory(trajectory)) << c.name;
  }
  // An infinite increment does not matter when the window is not uniform.
  PhaseTrajectory trajectory = still_trajectory();
  trajectory.increment = kInf;
  EXPECT_TRUE(model_phase_trajectory(trajectory));
}

// Checks the expansion twice per lane: each coefficient against the exact rational polynomial,
// then the value obtained by evaluating the enclosures at random points. The generator's seed is
// fixed, so a failure repeats.
TEST(TrajectoryModel, ExpansionEnclosesTheExactInterpolant) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> centred(-0.5, 0.5);
  for (TrajectoryShape shape : {TrajectoryShape::Vibrato, TrajectoryShape::Ramp,
                                TrajectoryShape::PositionStep, TrajectoryShape::Uniform}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const PhaseTrajectory trajectory = ref::smooth_trajectory(shape, seed);
      const auto model = model_phase_trajectory(trajectory);
      ASSERT_TRUE(model);
      const auto expansion = expand_phase_trajectory(*model);
      ASSERT_TRUE(expansion);
      for (TrajectoryLane lane : kLanes) {
        const ref::ExactPolynomial p = ref::exact_lane_polynomial(trajectory, lane);
        const CoefficientArray a = lane_array(*expansion, lane);
        for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
          EXPECT_TRUE(interval::ref::contains(a[m], p[m]))
              << static_cast<int>(shape) << " lane " << index_of(lane) << " m " << m;
        }
        for (int trial = 0; trial < 8; ++trial) {
          const double u = centred(random);
          BigFloat value, rate;
          // The polynomial is written in u, measured from the middle of the interval between
          // points 9 and 10, while the reference takes t, measured from point 9. So u = -0.25 is t
          // = 0.25.
          ref::lane_value_and_rate(trajectory, lane, u + 0.5, value.get(), rate.get());
          // Horner on the enclosures at the point u.
          Enclosure sum{0.0, 0.0};
          // The index is tested before it is decremented, so the unsigned counter runs from the
          // highest coefficient down to 0 and the loop ends without using a wrapped value.
          for (std::size_t m = kChannelCoefficients; m-- > 0;) {
            sum = interval::interval_add_zero_aware(interval::interval_mul_zero_aware(sum, {u, u}),
                                                    a[m]);
          }
          // The MPFR Lagrange form agrees with the polynomial to far below
          // the enclosure's width.
          EXPECT_TRUE(interval::ref::contains(sum, value.get()))
              << static_cast<int>(shape) << " lane " << index_of(lane) << " u " << u;
        }
      }
    }
  }
}

TEST(TrajectoryModel, ErrorBoundsCoverTheDoubleEvaluation) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> position(0.0, 1.0);
  for (TrajectoryShape shape : {TrajectoryShape::Vibrato, TrajectoryShape::Ramp,
                                TrajectoryShape::PositionStep, TrajectoryShape::Uniform}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const PhaseTrajectory trajectory = ref::smooth_trajectory(shape, seed);
      const auto model = model_phase_trajectory(trajectory);
      ASSERT_TRUE(model);
      for (TrajectoryLane lane : kLanes) {
        // This check has to come before the comparisons below: an infinite bound would satisfy
        // them all, and MPFR's compare returns 0 when an operand is NaN, so a NaN bound would pass
        // as well.
        EXPECT_TRUE(std::isfinite(model->error(lane)) && model->error(lane) >= 0.0);
        for (int trial = 0; trial < 16; ++trial) {
          // The first two trials pin the ends of the interval, t = 0 and t = 1, which random draws
          // would hardly hit; the rest fall between them.
          const double t = trial == 0 ? 0.0 : trial == 1 ? 1.0 : position(random);
          BigFloat value, rate, difference;
          ref::lane_value_and_rate(trajectory, lane, t, value.get(), rate.get());
          mpfr_sub_d(difference.get(), value.get(), ref::lane_in_double(trajectory, lane, t),
                     MPFR_RNDN);
          mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
          EXPECT_LE(mpfr_cmp_d(difference.get(), model->error(lane)), 0)
              << static_cast<int>(shape) << " lane " << index_of(lane) << " t " << t;
        }
      }
    }
  }
}

TEST(TrajectoryModel, WeightsEncloseTheLagrangeWeightsAndSumToOne) {
  const TrajectoryWeights weights = trajectory_lagrange_weights();
  Enclosure sum{0.0, 0.0};
  // Lagrange weights sum to 1 at any t, because they reproduce the constant 1. Outward addition
  // keeps that true sum inside the total, so 1 must lie between its ends.
  for (const Enclosure& w : weights.value) sum = interval::interval_add_outward(sum, w);
  EXPECT_TRUE(sum.lower <= 1.0 && 1.0 <= sum.upper);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> position(0.0, 1.0);
  for (int trial = 0; trial < 8; ++trial) {
    const double t = position(random);
    for (int j = 0; j < 20; ++j) {
      // Node k lies at k - 9, so the nodes run from -9 to 10 and the denominator (j - 9) - (k - 9)
      // shortens to j - k. At t = 0 and j = 9 each factor is (9 - k) / (9 - k) = 1, giving weight
      // 1.
      mpq_class exact_weight = 1;
      double in_double = 1.0;
      for (int k = 0; k < 20; ++k) {
        if (k == j) continue;
        exact_weight *= (exact(t) - (k - 9)) / mpq_class(j - k);
        in_double *= (t - (k - 9)) / static_cast<double>(j - k);
      }
      // The enclosure takes no t, so it has to hold the weight for each t drawn from the interval,
      // not for a single point.
      EXPECT_TRUE(interval::ref::contains(weights.value[j], exact_weight)) << j;
      // A finite double is a rational number, so this difference has no rounding of its own and
      // measures just the error of the product in double, multiplied in this order.
      const mpq_class error = abs(exact(in_double) - exact_weight);
      EXPECT_LE(error, exact(weights.error[j])) << j << " at " << t;
    }
  }
}

TEST(TrajectoryModel, RunsWithoutAllocating) {
  const PhaseTrajectory trajectory = ref::smooth_trajectory(TrajectoryShape::Vibrato, 2);
  // Opened after the trajectory is built, so that the reference helper may allocate and the scope
  // covers only the model and its expansion.
  test::RealTimeScope real_time;
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  EXPECT_TRUE(expand_phase_trajectory(*model));
}

}  // namespace
}  // namespace veltrane::synth
