// Reading control channels through their product tables: values, Taylor
// coefficients and local expansions against exact references, the packed
// and scalar forms bit for bit, and the readers' edge cases.
#include "core/synth/phase/channels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/base/numeric.hpp"
#include "core/synth/phase/enclosure_kernels.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/phase/phase_reference.hpp"
#include "tests/synth/phase/source_fixture.hpp"

namespace veltrane::synth {
namespace {

using base::next_down;
using base::next_up;
using interval::Enclosure;
using interval::ref::exact;
using interval::ref::same_bits;
using test::ThrowsInternalError;
using test_support::polynomial_of;
using test_support::SourceFixture;

using ref::kInf;
using ref::kNan;
constexpr Enclosure kZero{0.0, 0.0};

// Predicts the result of one outward rounding: each end moves by one double. Nested calls stand
// for as many roundings, which lets the tests below demand exact bits instead of mere containment.
Enclosure widened_once(const Enclosure& x) { return {next_down(x.lower), next_up(x.upper)}; }

// Tells whether a reader went through the product table at all, and whether a second read filled
// anything new.
std::size_t filled_cells(const DerivativeProductTable& table) {
  std::size_t n = 0;
  for (const ProductCell& cell : table.cells) n += cell.filled ? 1 : 0;
  return n;
}

// Both steps must accept the trajectory, since their results are dereferenced here. The checks are
// EXPECT because ASSERT returns without a value and does not compile in a function that returns
// one.
DerivativeBundle bundle_of(const PhaseTrajectory& trajectory) {
  const auto model = model_phase_trajectory(trajectory);
  EXPECT_TRUE(model);
  const auto bundle = build_derivative_bundle(*model);
  EXPECT_TRUE(bundle);
  return *bundle;
}

TEST(ChannelReaders, AnOrderZeroChannel) {
  // The two ends are neighbouring doubles, so a reader that collapsed the interval or swapped its
  // ends would change the bits.
  const ChannelPolynomial p = polynomial_of({{0.3, 0.30000000000000004}});
  ASSERT_EQ(p.order, 0u);
  DerivativeProductTable table;
  const ChannelView view{&p, &table, 0};
  const Enclosure t{-0.25, -0.125};
  EXPECT_TRUE(same_bits(channel_value_at(view, t), p.coefficients[0]));
  // Counted before the next read, which does go through the product cells.
  EXPECT_EQ(filled_cells(table), 0u);
  EXPECT_TRUE(same_bits(channel_control_products(view, 0, t), widened_once(p.coefficients[0])));
  // Derivatives of a constant are exactly zero, and they must come back without the outward step
  // that order 0 gets.
  for (std::uint64_t k = 1; k < 20; ++k) {
    EXPECT_TRUE(same_bits(channel_control_products(view, k, t), kZero)) << k;
  }
  // The cell-position reader widens the product cell once more.
  DerivativeBundle bundle;
  // All four channels share one polynomial, so any difference between the results below comes from
  // the reader and not from the data.
  bundle.channels = {p, p, p, p};
  SourceFixture fixture(bundle);
  const auto values = channels01_values_in_cell(fixture.source, 3, 0.5, 0.5, 1.0);
  ASSERT_TRUE(values);
  for (const Enclosure& v : *values) {
    EXPECT_TRUE(same_bits(v, widened_once(widened_once(p.coefficients[0]))));
  }
  const auto level = channel1_value_in_cell(fixture.source, 3, 0.5, 0.5);
  ASSERT_TRUE(level);
  EXPECT_TRUE(same_bits(*level, widened_once(widened_once(p.coefficients[0]))));
  // Channels 2 and 3 are read as stored.
  const auto rest = channels23_values_in_cell(fixture.source, 3, 0.5, 0.5);
  ASSERT_TRUE(rest);
  EXPECT_TRUE(same_bits((*rest)[0], p.coefficients[0]));
  // The step does not matter for the entries checked here: coefficient 0 is scaled by the step's
  // zeroth power.
  const auto expansions = channel_expansions_in_cell(fixture.source, 3, 0.5, 0.5, 0.5, true);
  ASSERT_TRUE(expansions);
  EXPECT_TRUE(same_bits((*expansions)[2][0], p.coefficients[0]));
  // Channel 0's term goes through its product cell and the power [1, 1].
  EXPECT_TRUE(same_bits((*expansions)[0][0], widened_once(widened_once(p.coefficients[0]))));
}

TEST(ChannelReaders, OrdersAboveTheChannelAndZeroCoefficients) {
  // The polynomial is 1 + 0 t + 2 t^2, with a zero in the middle that still counts towards the
  // order.
  const ChannelPolynomial p = polynomial_of({{1.0, 1.0}, {0.0, 0.0}, {2.0, 2.0}});
  ASSERT_EQ(p.order, 2u);
  DerivativeProductTable table;
  const ChannelView view{&p, &table, 2};
  // Order 5 lies above the polynomial's order 2, so the answer is zero and no cell may be touched.
  EXPECT_TRUE(same_bits(channel_control_products(view, 5, {0.5, 0.5}), kZero));
  EXPECT_EQ(filled_cells(table), 0u);
  // T_1(t) = 4 t with the zero coefficient contributing nothing.
  const Enclosure slope = channel_control_products(view, 1, {0.5, 0.5});
  // Row m of the triangular table starts at m (m + 1) / 2 and the derivative order is added to it,
  // so coefficient 1 at order 1 sits in cell 1 + 1 = 2. The cell is marked filled although its
  // coefficient is zero.
  EXPECT_TRUE(table.cells[1 * 2 / 2 + 1].filled);
  EXPECT_TRUE(same_bits(table.cells[1].value, kZero));
  // A product with a zero coefficient stays exactly zero; widening it would add needless width to
  // the slope.
  EXPECT_TRUE(same_bits(table.cells[2].value, kZero));
  // The exact slope at t = 0.5 is 4 x 0.5 = 2.
  EXPECT_LE(slope.lower, 2.0);
  EXPECT_GE(slope.upper, 2.0);
}

TEST(ChannelReaders, AFilledCellIsReadNotRecomputed) {
  const ChannelPolynomial p = polynomial_of({{1.0, 1.0}, {2.0, 2.0}});
  DerivativeProductTable table;
  // The owner may seed cells; a seeded cell is used as it is.
  table.cells[0] = {{42.0, 42.0}, true};
  const ChannelView view{&p, &table, 1};
  // At t = 0 the linear term vanishes exactly, which leaves cell 0 as the whole result.
  const Enclosure first = channel_control_products(view, 0, {0.0, 0.0});
  EXPECT_TRUE(same_bits(first, {42.0, 42.0}));
  // The first read may fill the cells it lacks; the second must find them all there and give the
  // same bits.
  const std::size_t filled = filled_cells(table);
  const Enclosure again = channel_control_products(view, 0, {0.0, 0.0});
  EXPECT_TRUE(same_bits(first, again));
  EXPECT_EQ(filled_cells(table), filled);
  // Filling takes the polynomial and two indices but no time, so a cell holds for any position.
  // Filling one twice is refused, even when the first value was seeded by hand.
  EXPECT_THAT([&] { fill_product_cell(table.cells[0], p, 0, 0); },
              ThrowsInternalError("control product cell is filled once"));
  // A fresh cell passes the filled-once check, so the coefficient index 20 is what gets refused.
  ProductCell cell;
  EXPECT_THAT([&] { fill_product_cell(cell, p, 20, 0); },
              ThrowsInternalError("index out of bounds: the len is 20 but the index is 20"));
}

TEST(ChannelReaders, TableAccessPanics) {
  // The polynomial has order 1; the views below claim order 20 on their own, so the failing index
  // comes from the view and not from the polynomial.
  const ChannelPolynomial p = polynomial_of({{1.0, 1.0}, {2.0, 2.0}});
  DerivativeProductTable derivative;
  ValueProductTable value;
  SlopeProductTable slope;
  const Enclosure t{0.25, 0.25};
  struct Case {
    const char* name;
    // The lambdas all have different types, and std::function lets them share one array.
    std::function<void()> read;
    const char* text;
  };
  const Case cases[] = {
      {"derivative view of order 20",
       [&] {
         // Row 20 would start at 20 x 21 / 2 = 210, one past the last cell, 19 x 20 / 2 + 19 =
         // 209.
         channel_control_products({&p, &derivative, 20}, 0, t);
       },
       "index out of bounds: the len is 210 but the index is 210"},
      {"value view of order 20",
       [&] {
         channel_value_from_products({&p, &value, 20}, 0, t);
       },
       "index out of bounds: the len is 20 but the index is 20"},
      {"slope view of order 20",
       [&] {
         // The slope table has no entry for coefficient 0, so coefficient m sits at m - 1 and
         // order 20 asks for index 19 of 19.
         channel_slope_from_products({&p, &slope, 20}, 1, t);
       },
       "index out of bounds: the len is 19 but the index is 19"},
      {"value table at order 1",
       [&] {
         // The view fits its table here and in the cases after it; only the requested derivative
         // order is wrong.
         channel_value_from_products({&p, &value, 1}, 1, t);
       },
       "value products are read at order 0"},
      {"slope table at order 0",
       [&] {
         channel_slope_from_products({&p, &slope, 1}, 0, t);
       },
       "slope products are read at order 1"},
      {"slope table at order 2",
       [&] {
         channel_slope_from_products({&p, &slope, 1}, 2, t);
       },
       "slope products are read at order 1"},
  };
  for (const Case& c : cases) EXPECT_THAT(c.read, ThrowsInternalError(c.text)) << c.name;
}

TEST(ChannelReaders, CellCentredTime) {
  // The doubles just outside -1/2 and 1/2 are the furthest the enclosure may reach at the two ends
  // of the trajectory.
  const double half_below = next_down(-0.5);
  const double half_above = next_up(0.5);
  struct Case {
    std::uint64_t k;
    double lo, hi;
    bool present;
  };
  // Cells run from 0 to 31 and positions inside a cell from 0 to 1, both ends included. The
  // rejected positions are a cell past the end, reversed ends, values barely outside the range
  // such as 1.0000000000000002, the next double after 1, and values that are not finite.
  const Case cases[] = {
      {0, 0.0, 0.0, true},   {31, 1.0, 1.0, true},     {32, 0.0, 0.0, false},
      {5, 0.6, 0.4, false},  {5, -1e-300, 0.5, false}, {5, 0.5, 1.0000000000000002, false},
      {5, kNan, 0.5, false}, {5, 0.0, kInf, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_centred_time(c.k, c.lo, c.hi).has_value(), c.present)
        << c.k << " " << c.lo << " " << c.hi;
  }
  // The centred time is (k + x) / 32 - 1/2, so cell 0 at x = 0 is exactly -1/2, enclosed here by
  // one step on each side.
  const Enclosure start = *cell_centred_time(0, 0.0, 0.0);
  EXPECT_EQ(start.lower, half_below);
  EXPECT_EQ(start.upper, next_up(-0.5));
  const Enclosure end = *cell_centred_time(31, 1.0, 1.0);
  // The rounding of 32 / 32 leaves a few steps below 1/2; the clamp keeps
  // the upper end one step above.
  EXPECT_LT(end.lower, 0.5);
  EXPECT_GT(end.lower, 0.5 - 1e-15);
  EXPECT_EQ(end.upper, half_above);
  // Inside, the exact centred time lies in the enclosure.
  const Enclosure inner = *cell_centred_time(7, 0.25, 0.75);
  // Cell 7 from 0.25 to 0.75 covers 7.25 / 32 = 29/128 to 7.75 / 32 = 31/128, before the half is
  // taken off.
  EXPECT_TRUE(interval::ref::contains(inner, mpq_class(29, 128) - mpq_class(1, 2)));
  EXPECT_TRUE(interval::ref::contains(inner, mpq_class(31, 128) - mpq_class(1, 2)));
}

TEST(ChannelReaders, StepsThatAreNotPositiveAndFinite) {
  SourceFixture fixture(bundle_of(ref::smooth_trajectory(ref::TrajectoryShape::Vibrato, 1)));
  const ValidatedMixtureSource& s = fixture.source;
  struct Case {
    double step;
    bool present;
  };
  // The rule is positive and finite with no lower limit, so even the smallest subnormal, 5e-324,
  // is accepted, while -0.0 is refused like 0.0.
  const Case cases[] = {{0.0, false},  {-0.0, false},  {-1.0, false}, {kInf, false},
                        {kNan, false}, {5e-324, true}, {0.5, true}};
  // Each form that takes a step must refuse the same ones, or callers would see an absent result
  // depend on the form chosen.
  for (const Case& c : cases) {
    EXPECT_EQ(channels01_values_in_cell(s, 4, 0.5, 0.5, c.step).has_value(), c.present) << c.step;
    EXPECT_EQ(channels01_expansions_scalar(s, 4, 0.5, 0.5, c.step).has_value(), c.present);
    for (bool packed : {false, true}) {
      EXPECT_EQ(channels01_expansions(s, 4, 0.5, 0.5, c.step, packed).has_value(), c.present);
      EXPECT_EQ(channel_expansions_in_cell(s, 4, 0.5, 0.5, c.step, packed).has_value(), c.present);
    }
  }
  // A bad cell position is absent too.
  EXPECT_FALSE(channel1_value_in_cell(s, 32, 0.0, 0.0));
  EXPECT_FALSE(channels23_values_in_cell(s, 0, 0.5, 0.25));
  EXPECT_FALSE(channel_expansions_in_cell(s, 0, -0.5, 0.25, 1.0, true));
}

TEST(ChannelReaders, PackedAndScalarFormsAgreeBitForBit) {
  for (ref::TrajectoryShape shape :
       {ref::TrajectoryShape::Vibrato, ref::TrajectoryShape::Ramp,
        ref::TrajectoryShape::PositionStep, ref::TrajectoryShape::Uniform}) {
    SourceFixture fixture(bundle_of(ref::smooth_trajectory(shape, 4)));
    // The limit runs the packed request once with the vector code held to the scalar level and
    // once with the best level of this processor. Where the processor has only the scalar level,
    // both rounds are the same.
    for (cpu::VectorLevel level : {cpu::VectorLevel::Scalar, cpu::detected_vector_level()}) {
      cpu::ScopedVectorLevelLimit limit(level);
      for (std::uint64_t k : {0u, 13u, 31u}) {
        // Tables are emptied between the forms so that the packed one has to fill its own cells.
        // Without this it would read the products the scalar form left behind, and a difference in
        // filling would stay hidden.
        fixture.reset_tables();
        const Enclosure t = *cell_centred_time(k, 0.25, 0.75);
        for (const ChannelView& view : fixture.source.channels) {
          const CoefficientArray scalar = channel_taylor_coefficients(view, t, false);
          fixture.reset_tables();
          const CoefficientArray packed = channel_taylor_coefficients(view, t, true);
          for (std::size_t n = 0; n < kChannelCoefficients; ++n) {
            EXPECT_TRUE(same_bits(scalar[n], packed[n])) << k << " " << n;
          }
        }
        const auto scalar = channel_expansions_in_cell(fixture.source, k, 0.25, 0.75, 0.5, false);
        fixture.reset_tables();
        const auto packed = channel_expansions_in_cell(fixture.source, k, 0.25, 0.75, 0.5, true);
        ASSERT_TRUE(scalar && packed);
        // This reader covers channels 0 and 1 alone, so it is compared below only for c < 2.
        const auto low = channels01_expansions_scalar(fixture.source, k, 0.25, 0.75, 0.5);
        ASSERT_TRUE(low);
        for (std::size_t c = 0; c < kControlChannels; ++c) {
          for (std::size_t n = 0; n < kChannelCoefficients; ++n) {
            EXPECT_TRUE(same_bits((*scalar)[c][n], (*packed)[c][n])) << k << " " << c << " " << n;
            if (c < 2) {
              EXPECT_TRUE(same_bits((*low)[c][n], (*packed)[c][n]));
            }
          }
        }
      }
    }
  }
}

TEST(ChannelReaders, TaylorCoefficientsAndExpansionsEncloseTheExactDerivatives) {
  std::mt19937 random(9);
  std::uniform_int_distribution<std::uint64_t> cell(0, 31);
  std::uniform_int_distribution<int> sixteenth(0, 16);
  for (ref::TrajectoryShape shape :
       {ref::TrajectoryShape::Vibrato, ref::TrajectoryShape::Ramp,
        ref::TrajectoryShape::PositionStep, ref::TrajectoryShape::Uniform}) {
    const PhaseTrajectory trajectory = ref::smooth_trajectory(shape, 6);
    SourceFixture fixture(bundle_of(trajectory));
    for (int trial = 0; trial < 4; ++trial) {
      const std::uint64_t k = cell(random);
      // Sixteenths are exact in a double and include both 0 and 1, so cell borders are drawn too.
      // Cell 7 at 4/16 gives u = 7.25 / 32 - 1/2 = -35/128.
      const double lo = sixteenth(random) / 16.0;
      // The exact centred time of the position, and h = step / 32.
      const mpq_class u = (mpq_class(static_cast<long>(k)) + exact(lo)) / 32 - mpq_class(1, 2);
      const double step = 0.375;
      const mpq_class h = exact(step) / 32;
      // Passing lo for both ends makes the position a single point, so there is one exact value
      // for each coefficient to compare with.
      const auto expansions = channel_expansions_in_cell(fixture.source, k, lo, lo, step, true);
      ASSERT_TRUE(expansions);
      for (std::size_t c = 0; c < kControlChannels; ++c) {
        // Channels and lanes are numbered differently, so the exact polynomial must be looked up
        // through the lane.
        const TrajectoryLane lane = lane_of(static_cast<ControlChannel>(c));
        const ref::ExactPolynomial p = ref::exact_lane_polynomial(trajectory, lane);
        const CoefficientArray taylor = channel_taylor_coefficients(
            fixture.source.channels[c], *cell_centred_time(k, lo, lo), true);
        // Holds h^n. The expansion is the Taylor coefficient scaled to the step: with h = 0.375 /
        // 32 = 3/256, order 2 is multiplied by 9/65536.
        mpq_class power = 1;
        for (unsigned n = 0; n < kChannelCoefficients; ++n) {
          const mpq_class exact_taylor = ref::exact_taylor_coefficient(p, n, u);
          EXPECT_TRUE(interval::ref::contains(taylor[n], exact_taylor))
              << static_cast<int>(shape) << " channel " << c << " order " << n;
          EXPECT_TRUE(interval::ref::contains((*expansions)[c][n], exact_taylor * power))
              << static_cast<int>(shape) << " channel " << c << " order " << n;
          power *= h;
        }
      }
    }
  }
}

TEST(ChannelReaders, ReadersFollowTheChannelOrder) {
  PhaseTrajectory trajectory;
  // Every point is the same, so the channels are still, and each quantity has its own value so
  // that an exchange shows. The offset is 0, which leaves the total phase at 3.
  for (TrajectoryPoint& p : trajectory.points) p = {3.0, 0.0, 0.75, 0.125, 440.0};
  SourceFixture fixture(bundle_of(trajectory));
  const auto level = channel1_value_in_cell(fixture.source, 2, 0.5, 0.5);
  ASSERT_TRUE(level);
  // The upper limit of 0.76 rejects an enclosure so wide that it would contain the level by
  // accident.
  EXPECT_TRUE(level->lower <= 0.75 && level->upper >= 0.75 && level->upper < 0.76);
  const auto rest = channels23_values_in_cell(fixture.source, 2, 0.5, 0.5);
  ASSERT_TRUE(rest);
  // Channel 2 is the frequency and channel 3 the position; both come back as stored, so they are
  // compared exactly.
  EXPECT_EQ((*rest)[0].lower, 440.0);
  EXPECT_EQ((*rest)[1].lower, 0.125);
  const auto first = channels01_values_in_cell(fixture.source, 2, 0.5, 0.5, 1.0);
  ASSERT_TRUE(first);
  EXPECT_TRUE((*first)[0].lower <= 3.0 && (*first)[0].upper >= 3.0 && (*first)[0].upper < 3.1);
  EXPECT_TRUE((*first)[1].lower <= 0.75 && (*first)[1].upper >= 0.75);
}

TEST(ChannelReaders, SameChannelViews) {
  const ChannelPolynomial p = polynomial_of({{1.0, 1.0}});
  const ChannelPolynomial q = polynomial_of({{1.0, 1.0}});
  DerivativeProductTable a_table, b_table;
  // All four views share one polynomial and one table, so each variant below differs from the base
  // in just the pointer it changes.
  const ChannelViews base{ChannelView{&p, &a_table, 0}, ChannelView{&p, &a_table, 0},
                          ChannelView{&p, &a_table, 0}, ChannelView{&p, &a_table, 0}};
  ChannelViews other_storage = base;
  other_storage[2].polynomial = &q;
  ChannelViews other_table = base;
  other_table[3].table = &b_table;
  // Channel 2 still points at q here. The equal result at the end therefore shows that the
  // comparison stops at channel 1 and does not reach the difference behind it.
  ChannelViews empty_second = other_storage;
  empty_second[1].polynomial = nullptr;
  EXPECT_TRUE(same_channel_views(base, base));
  // Equal values in other storage are another channel.
  EXPECT_FALSE(same_channel_views(base, other_storage));
  EXPECT_FALSE(same_channel_views(base, other_table));
  // A different table counts from either side of the comparison.
  EXPECT_FALSE(same_channel_views(other_table, base));
  // A channel of b without storage ends the comparison as equal.
  EXPECT_TRUE(same_channel_views(base, empty_second));
}

TEST(ChannelReaders, BaseEnclosuresTakeTheBasesInLaneOrder) {
  const ChannelPolynomial still = polynomial_of({{1.0, 1.0}});
  std::array<SlopeProductTable, 4> tables{};
  std::array<SlopeChannelView, 4> views;
  // With order 0 there is no slope term, so the first results show the bases alone.
  for (std::size_t c = 0; c < 4; ++c) views[c] = {&still, &tables[c], 0};
  // Lane order: total phase 1, frequency 2, level 3, position 4.
  const auto bases = channel_base_enclosures({1.0, 2.0, 3.0, 4.0}, {-0.5, 0.5}, views);
  // The smallest subnormal disappears when added to 1.0 or 3.0, so the expected ends are simply
  // one double below and one above the base.
  constexpr double eta = 0x1p-1074;
  EXPECT_TRUE(same_bits(bases[0], {next_down(1.0 - eta), next_up(1.0 + eta)}));
  // The bases go in by lane and come out by channel: entry 1 is the level, 3.0, and entry 2 the
  // frequency, 2.0.
  EXPECT_TRUE(same_bits(bases[1], {next_down(3.0 - eta), next_up(3.0 + eta)}));
  EXPECT_TRUE(same_bits(bases[2], {2.0, 2.0}));
  EXPECT_TRUE(same_bits(bases[3], {4.0, 4.0}));
  // A NaN base is the whole line.
  const ChannelPolynomial ramp = polynomial_of({{0.0, 0.0}, {-8.0, -8.0}});
  views[2] = {&ramp, &tables[2], 1};
  const auto moving = channel_base_enclosures({kNan, 2.0, 3.0, 4.0}, {-0.5, 0.5}, views);
  EXPECT_TRUE(same_bits(moving[0], interval::kWholeLine));
  // The base is an error bound: the allowance u |slope| is added to it.
  EXPECT_TRUE(interval::ref::contains(moving[2], exact(2.0) + exact(8.0 * 0x1p-53)));
  EXPECT_GT(moving[2].lower, 2.0);
  // Coefficient 1 is the first entry of the slope table, and reading the moving channel has filled
  // it.
  EXPECT_TRUE(tables[2].cells[0].filled);
}

TEST(ChannelReaders, ReadersRunWithoutAllocating) {
  SourceFixture fixture(bundle_of(ref::smooth_trajectory(ref::TrajectoryShape::Vibrato, 3)));
  // The processor's features are detected once per process, before any
  // rendering thread reads a channel.
  EXPECT_TRUE(channel_expansions_in_cell(fixture.source, 6, 0.0, 1.0, 0.5, true));
  // Emptying the tables again makes the reads below fill their cells inside the scope, so filling
  // is held to the same rule as reading.
  fixture.reset_tables();
  // The fixture is built before this point because building it may allocate; the scope lasts to
  // the end of the test.
  test::RealTimeScope real_time;
  EXPECT_TRUE(channel_expansions_in_cell(fixture.source, 7, 0.0, 1.0, 0.5, true));
  // The scalar form now follows a packed read of the same tables, so both forms run under the
  // scope.
  EXPECT_TRUE(channel_expansions_in_cell(fixture.source, 8, 0.0, 1.0, 0.5, false));
  EXPECT_TRUE(channels01_values_in_cell(fixture.source, 9, 0.5, 0.5, 1.0));
  EXPECT_TRUE(channel1_value_in_cell(fixture.source, 9, 0.5, 0.5));
  EXPECT_TRUE(channels23_values_in_cell(fixture.source, 9, 0.5, 0.5));
}

}  // namespace
}  // namespace veltrane::synth
