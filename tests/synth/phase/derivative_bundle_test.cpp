// The derivative bundle, the trajectory window and the small polynomial
// routines, with the lane and channel orders they exchange.
#include "core/synth/phase/derivative_bundle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/phase/cardinal_basis.hpp"
#include "core/synth/phase/channels.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::ref::BigFloat;
using interval::ref::exact;
using interval::ref::same_bits;

using ref::kInf;
using ref::kLanes;
using ref::kNan;

// The order is the highest index from 1 up whose enclosure is not exactly zero. NaN counts as
// nonzero and negative zero counts as zero, so an unknown coefficient is not dropped from the
// polynomial.
TEST(DerivativeBundle, ChannelOrder) {
  struct Case {
    const char* name;
    std::size_t index;
    Enclosure value;
    std::uint64_t order;
  };
  const Case cases[] = {
      {"constant term only", 0, {5.0, 5.0}, 0},    {"c1 only", 1, {0.0, 1e-300}, 1},
      {"c1 is negative zero", 1, {-0.0, -0.0}, 0}, {"c7", 7, {-1.0, 1.0}, 7},
      {"NaN in c19", 19, {kNan, kNan}, 19},        {"one NaN end in c2", 2, {0.0, kNan}, 2},
  };
  for (const Case& c : cases) {
    CoefficientArray a{};
    // A nonzero constant term in each case shows that index 0 does not raise the order.
    a[0] = {3.0, 3.0};
    a[c.index] = c.value;
    EXPECT_EQ(channel_order(a), c.order) << c.name;
  }
}

TEST(DerivativeBundle, PackingOneToThreeFiniteArrays) {
  CoefficientArray a{};
  a[0] = {1.0, 1.0};
  a[4] = {2.0, 2.0};
  // Only one end of one cell is infinite; the rest of the array equals the accepted one.
  CoefficientArray infinite = a;
  infinite[3] = {0.0, kInf};
  const std::vector<CoefficientArray> none;
  const std::vector<CoefficientArray> four(4, a);
  // The count must lie between one and three, so the empty list and the list of four both fail
  // although their arrays are finite.
  EXPECT_FALSE(pack_channel_polynomials(none));
  EXPECT_FALSE(pack_channel_polynomials(four));
  // One array with an infinite end refuses the whole set, including the finite array before it.
  EXPECT_FALSE(pack_channel_polynomials(std::vector<CoefficientArray>{a, infinite}));
  const std::vector<CoefficientArray> two{a, CoefficientArray{}};
  const auto set = pack_channel_polynomials(two);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->count, 2u);
  EXPECT_EQ(set->orders[0], 4u);
  EXPECT_EQ(set->orders[1], 0u);
  // The unused third slot reads as a zero polynomial of order 0, so code that walks the fixed
  // slots past the count finds defined values.
  EXPECT_EQ(set->orders[2], 0u);
  EXPECT_TRUE(same_bits(set->arrays[0][4], {2.0, 2.0}));
  EXPECT_TRUE(same_bits(set->arrays[2][0], {0.0, 0.0}));
}

TEST(DerivativeBundle, MappingACoefficientArray) {
  CoefficientArray a{};
  a[1] = {1.0, 1.0};
  // Zero constant term: the offset becomes it unchanged.
  const auto mapped = map_coefficient_array({2.0, 2.0}, {0.5, 0.75}, a);
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(same_bits((*mapped)[0], {0.5, 0.75}));
  // The product 1 x 2 is exact, yet the outward multiplication still moves each end by one double.
  // The offset touches the constant term alone.
  EXPECT_TRUE(same_bits((*mapped)[1], {base::next_down(2.0), base::next_up(2.0)}));
  // Zero offset keeps the product.
  a[0] = {1.0, 1.0};
  const auto kept = map_coefficient_array({2.0, 2.0}, {0.0, 0.0}, a);
  ASSERT_TRUE(kept);
  // The product is widened once by the multiplication. Adding an exact zero offset must not widen
  // it a second time.
  EXPECT_TRUE(same_bits((*kept)[0], {base::next_down(2.0), base::next_up(2.0)}));
  // A scale, offset or coefficient with a NaN or infinite end refuses the whole map.
  EXPECT_FALSE(map_coefficient_array({kNan, 1.0}, {0.0, 0.0}, a));
  EXPECT_FALSE(map_coefficient_array({1.0, 1.0}, {0.0, kInf}, a));
  a[5] = {-kInf, 0.0};
  EXPECT_FALSE(map_coefficient_array({1.0, 1.0}, {0.0, 0.0}, a));
  CoefficientArray huge{};
  huge[2] = {1e300, 1e300};
  // All inputs are finite here, but 1e300 x 1e10 exceeds the double range, so the results have to
  // be checked as well as the arguments.
  EXPECT_FALSE(map_coefficient_array({1e10, 1e10}, {0.0, 0.0}, huge));
}

TEST(DerivativeBundle, ChannelsAreTheLanesInChannelOrder) {
  // Every lane moves differently, so an exchanged channel shows.
  PhaseTrajectory trajectory;
  // Point 9 has x = 0 and carries the base values. The lanes are straight lines, so the first
  // coefficient of each channel should be that lane's step from point to point.
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double x = static_cast<double>(p) - 9.0;
    trajectory.points[p] = {1.0 + 0.1 * x, 0.0, 0.5 + 0.01 * x, 0.25 + 0.02 * x, 440.0 + 3.0 * x};
  }
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  const auto bundle = build_derivative_bundle(*model);
  ASSERT_TRUE(bundle);
  // Containment alone would pass for a very wide enclosure, so the width is limited too. The
  // slopes differ by far more than 1e-9, which lets an exchanged channel fail.
  const auto expect_slope = [&](ControlChannel c, double slope) {
    const Enclosure s = bundle->channels[index_of(c)].coefficients[1];
    EXPECT_TRUE(s.lower <= slope && slope <= s.upper && s.upper - s.lower < 1e-9)
        << index_of(c) << " " << s;
  };
  expect_slope(ControlChannel::TotalPhase, 0.1);
  expect_slope(ControlChannel::Level, 0.01);
  expect_slope(ControlChannel::Frequency, 3.0);
  expect_slope(ControlChannel::Position, 0.02);
  // The bases are the lane errors, each moved up by u |slope|.
  for (std::size_t c = 0; c < kControlChannels; ++c) {
    // Channels and trajectory lanes are numbered separately, so the error has to be looked up
    // through lane_of and not with the channel's own index.
    const double error = model->error(lane_of(static_cast<ControlChannel>(c)));
    EXPECT_GE(bundle->bases[c].lower, base::next_down(error)) << c;
    EXPECT_LE(bundle->bases[c].upper, error + 1e-12) << c;
  }
  // Shows that the slope term is really added: for a slope of 3 it is about 3 x 2^-53. Using 2.9
  // leaves room for rounding in the comparison.
  EXPECT_GT(bundle->bases[index_of(ControlChannel::Frequency)].upper,
            model->error(TrajectoryLane::Frequency) + 2.9 * 0x1p-53);
  // Slope cells are copied into the derivative slots.
  const ChannelPolynomial& frequency = bundle->channels[index_of(ControlChannel::Frequency)];
  // The derivative of c_n t^n is n c_n t^(n-1), so coefficient n feeds slot n - 1. For example,
  // coefficient 1 times 1 lands in slot 0. The bits are compared, so the multiplication must be
  // the zero-aware one.
  for (std::uint64_t n = 1; n <= frequency.order; ++n) {
    EXPECT_TRUE(
        same_bits(frequency.derivatives[n - 1],
                  interval::interval_mul_zero_aware(
                      frequency.coefficients[n], {static_cast<double>(n), static_cast<double>(n)})))
        << n;
  }
}

TEST(DerivativeBundle, ChannelOneOverAnInterval) {
  PhaseTrajectory trajectory;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double x = static_cast<double>(p) - 9.0;
    // The level alone moves, by 0.125 per point and through 0.5 at point 9. The other lanes stay
    // constant.
    trajectory.points[p] = {0.0, 0.0, 0.5 + 0.125 * x, 0.0, 100.0};
  }
  const auto bundle = build_derivative_bundle(*model_phase_trajectory(trajectory));
  ASSERT_TRUE(bundle);
  // The table starts empty and belongs to the caller; the call fills cells in it as it needs them.
  ValueProductTable seeds;
  // Interval 16 from 0 to 1: t from 1/2 to 1/2 + 1/32, so level 0.5 + [1/16, 1/16 + 1/256].
  const auto level = channel_one_over_interval(*bundle, seeds, 16, 0.0, 1.0);
  ASSERT_TRUE(level);
  EXPECT_TRUE(interval::ref::contains(*level, exact(0.5625)));
  EXPECT_TRUE(interval::ref::contains(*level, exact(0.5625 + 0.125 / 32)));
  // The level changes by 0.125 / 32, about 0.0039, over the interval. The extra 1e-9 is the room
  // allowed for rounding and lane error.
  EXPECT_LT(level->upper - level->lower, 0.125 / 32 + 1e-9);
  EXPECT_TRUE(seeds.cells[0].filled);
  // The 32 intervals are numbered 0 to 31, so 32 is the first index refused. The next call is
  // refused because its start lies after its end.
  EXPECT_FALSE(channel_one_over_interval(*bundle, seeds, 32, 0.0, 1.0));
  EXPECT_FALSE(channel_one_over_interval(*bundle, seeds, 3, 0.75, 0.5));
}

TEST(TrajectoryWindow, PositionLimits) {
  const PhaseTrajectory trajectory = ref::smooth_trajectory(ref::TrajectoryShape::Uniform, 1);
  struct Case {
    double a, b;
    bool present;
  };
  // Both ends must lie in [0, 1] with a no greater than b. Negative zero equals zero and passes,
  // the double next above 1 fails, and a single point at 1 is a valid window.
  const Case cases[] = {{-0.0, 0.5, true},  {-1e-300, 0.5, false},
                        {0.75, 0.5, false}, {0.0, 1.0000000000000002, false},
                        {kNan, 0.5, false}, {0.0, kInf, false},
                        {1.0, 1.0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(read_trajectory_window(trajectory, 4, c.a, c.b).has_value(), c.present)
        << c.a << " " << c.b;
  }
  // Interval 31 up to b = 1 reaches position 1 and no further. A large
  // uniform step shows the last place of the position's upper end.
  PhaseTrajectory steep;
  steep.uniform = true;
  steep.increment = 0x1p20;
  const auto last = read_trajectory_window(steep, 31, 1.0, 1.0);
  ASSERT_TRUE(last);
  // Repeats the expected phase sum for a zero start phase and zero offset: start, plus increment
  // times position, plus the offset quotient. The same outward operations in the same order are
  // needed, because the result is compared for equality below.
  const auto phase_at = [&](double upper) {
    const Enclosure ramp =
        interval::interval_mul_outward({steep.increment, steep.increment}, {0.5, upper});
    return interval::interval_add_outward(
               interval::interval_add_outward({0.0, 0.0}, ramp),
               interval::interval_div_outward({0.0, 0.0}, {kOffsetTwoPi, kOffsetTwoPi}))
        .upper;
  };
  EXPECT_EQ(last->values[index_of(TrajectoryLane::TotalPhase)].upper, phase_at(1.0));
  // Guards the equality above: if one step past position 1 gave the same phase, the test could not
  // tell whether the window had gone too far.
  EXPECT_LT(phase_at(1.0), phase_at(base::next_up(1.0)));
}

TEST(TrajectoryWindow, AUniformRampWithStillControls) {
  PhaseTrajectory trajectory;
  trajectory.uniform = true;
  trajectory.increment = 0.01;
  // The points all hold phase 7, so the expected movement can come from the increment alone and
  // not from interpolating the points.
  for (TrajectoryPoint& p : trajectory.points) p = {7.0, 0.0, 0.5, 0.25, 440.0};
  const TrajectoryWindow w = interpolate_trajectory(trajectory, {0.25, 0.5});
  const Enclosure phase = w.values[index_of(TrajectoryLane::TotalPhase)];
  // The phase runs from 7 + 0.01 x 0.25 = 7.0025 to 7 + 0.01 x 0.5 = 7.005, which gives the width
  // of 0.0025 checked below.
  EXPECT_TRUE(interval::ref::contains(phase, exact(7.0) + exact(0.01) * exact(0.25)));
  EXPECT_TRUE(interval::ref::contains(phase, exact(7.0) + exact(0.01) * exact(0.5)));
  EXPECT_LT(phase.upper - phase.lower, 0.0025 + 1e-14);
  EXPECT_TRUE(interval::ref::contains(w.rates[index_of(TrajectoryLane::TotalPhase)], exact(0.01)));
  for (TrajectoryLane lane :
       {TrajectoryLane::Frequency, TrajectoryLane::Level, TrajectoryLane::Position}) {
    // Equal samples must give a rate of exactly zero, with no rounding width around it.
    EXPECT_TRUE(same_bits(w.rates[index_of(lane)], {0.0, 0.0})) << index_of(lane);
  }
  EXPECT_EQ(w.values[index_of(TrajectoryLane::Frequency)].lower, 440.0);
  EXPECT_EQ(w.values[index_of(TrajectoryLane::Level)].lower, 0.5);
  EXPECT_EQ(w.values[index_of(TrajectoryLane::Position)].lower, 0.25);
}

TEST(TrajectoryWindow, EnclosesTheInterpolantAndItsRates) {
  std::mt19937 random(17);
  std::uniform_int_distribution<std::uint64_t> interval_index(0, 31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (ref::TrajectoryShape shape :
       {ref::TrajectoryShape::Vibrato, ref::TrajectoryShape::Ramp,
        ref::TrajectoryShape::PositionStep, ref::TrajectoryShape::Uniform}) {
    const PhaseTrajectory trajectory = ref::smooth_trajectory(shape, 2);
    for (int trial = 0; trial < 6; ++trial) {
      const std::uint64_t i = interval_index(random);
      double a = unit(random);
      double b = unit(random);
      // The window refuses a start after its end, so the two random positions are put in order
      // first.
      if (a > b) std::swap(a, b);
      const auto window = read_trajectory_window(trajectory, i, a, b);
      ASSERT_TRUE(window);
      for (int sample = 0; sample < 3; ++sample) {
        // The reference takes the position across all 32 intervals as a share of one. Interval 4
        // at offset 0.25, for example, is t = 4.25 / 32.
        const double t = (static_cast<double>(i) + a + (b - a) * unit(random)) / 32.0;
        for (TrajectoryLane lane : kLanes) {
          BigFloat value, rate;
          ref::lane_value_and_rate(trajectory, lane, t, value.get(), rate.get());
          // Values and rates are both compared with the high-precision interpolant, since a window
          // can enclose the value and still miss its rate.
          EXPECT_TRUE(interval::ref::contains(window->values[index_of(lane)], value.get()))
              << static_cast<int>(shape) << " lane " << index_of(lane) << " t " << t;
          EXPECT_TRUE(interval::ref::contains(window->rates[index_of(lane)], rate.get()))
              << static_cast<int>(shape) << " lane " << index_of(lane) << " t " << t;
        }
      }
    }
  }
}

TEST(DerivativeBundle, ReadsRunWithoutAllocating) {
  const PhaseTrajectory trajectory = ref::smooth_trajectory(ref::TrajectoryShape::Vibrato, 5);
  const auto model = model_phase_trajectory(trajectory);
  ASSERT_TRUE(model);
  ValueProductTable seeds;
  // The scope opens after the trajectory and its model exist, so the bundle build and the two
  // reads are held to the no-allocation rule while the preparation is not.
  test::RealTimeScope real_time;
  const auto bundle = build_derivative_bundle(*model);
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(channel_one_over_interval(*bundle, seeds, 3, 0.0, 1.0));
  EXPECT_TRUE(read_trajectory_window(trajectory, 3, 0.25, 0.5));
}

}  // namespace
}  // namespace veltrane::synth
