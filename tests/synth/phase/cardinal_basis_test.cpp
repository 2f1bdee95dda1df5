// The stored cardinal basis against the exact rationals it encloses, the
// still-channel test and the mapping of the five channels onto the lanes.
#include "core/synth/phase/cardinal_basis.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using interval::ref::ceil_double;
using interval::ref::exact;
using interval::ref::floor_double;
using interval::ref::same_bits;
using test::ThrowsInternalError;

// The table's text as it is checked in, regenerated from the exact basis.
std::string regenerated_table_text() {
  // These four header lines take part in the byte comparison below, so changing a word here also
  // means replacing the checked-in table.
  std::string text =
      "// Generated data: the cardinal basis of the 20 control points at t = i - 9.5.\n"
      "// Column i holds the coefficients of t^0 .. t^19 of the Lagrange polynomial\n"
      "// that is 1 at point i and 0 at the other 19, each the exact rational\n"
      "// rounded down and up. Regenerated and compared by the cardinal basis test.\n";
  for (std::size_t i = 0; i < kTrajectoryPoints; ++i) {
    // In a fmt format string a doubled brace writes one brace, so the four braces here put two in
    // the text: column 3 opens with "{{  // column 3".
    text += fmt::format("{{{{  // column {}\n", i);
    for (const mpq_class& c : ref::exact_cardinal_basis()[i]) {
      // Hexadecimal floats write a double exactly, so the text loses no bits of either end.
      text += fmt::format("  {{{:a}, {:a}}},\n", floor_double(c), ceil_double(c));
    }
    // Appended without fmt, so these braces go into the text as they stand.
    text += "}},\n";
  }
  return text;
}

TEST(CardinalBasis, StoredTableIsTheExactCoefficientsRoundedOutward) {
  const auto& table = midpoint_basis_table();
  int mismatches = 0;
  for (std::size_t i = 0; i < kTrajectoryPoints; ++i) {
    for (std::size_t m = 0; m < kChannelCoefficients; ++m) {
      const mpq_class& c = ref::exact_cardinal_basis()[i][m];
      // Column i is, up to a constant factor, (t + x_i) times nine factors t^2 - x^2, one for each
      // other pair of mirrored points. That product has a nonzero coefficient at every power from
      // 0 to 19, so a zero here means the reference itself is broken and the test stops.
      ASSERT_NE(c, 0) << i << " " << m;
      const BasisPair& pair = table[i][m];
      // Enclosing c is not enough: each end has to be the nearest double on its side, so a table
      // that is valid but one step too wide fails too.
      if (!same_bits(pair.lower, floor_double(c)) || !same_bits(pair.upper, ceil_double(c))) {
        ++mismatches;
        // A non-fatal failure lets the loop list each bad entry and still reach the comparison of
        // the file.
        ADD_FAILURE() << "column " << i << " entry " << m;
      }
    }
  }
  // The checked-in file is the generator's text byte for byte; on a
  // difference the test prints the text that replaces it.
  std::ifstream file(VT_CARDINAL_BASIS_TABLE);
  ASSERT_TRUE(file) << VT_CARDINAL_BASIS_TABLE;
  std::stringstream stored;
  stored << file.rdbuf();
  const std::string regenerated = regenerated_table_text();
  EXPECT_EQ(mismatches, 0);
  // The marker lines are not part of the table; only the text between them belongs in the file.
  if (stored.str() != regenerated) {
    ADD_FAILURE() << "cardinal_basis_table.inc differs from the regenerated table";
    std::cout << "-----BEGIN TABLE-----\n" << regenerated << "-----END TABLE-----\n";
  }
  // Column 0 starts with l_0(0), inside the quoted enclosure.
  EXPECT_GE(table[0][0].lower, -3.5375705920160145e-7);
  EXPECT_LE(table[0][0].upper, -3.5375705920159494e-7);
  // The top coefficient of column 0 is 1 / ((-1)(-2)...(-19)) = -1/19!, about -8.22e-18.
  EXPECT_NEAR(table[0][19].lower, -8.220635246624e-18, 1e-29);
  // l_1(0) is l_0(0) times -19 x 9.5 / 8.5, which turns -3.5376e-7 into 7.512e-6.
  EXPECT_NEAR(table[1][0].lower, 7.5121351983398e-6, 1e-17);
}

// Evaluates the interval column at an exact point and encloses the result.
std::pair<mpq_class, mpq_class> column_range(const CoefficientArray& column, const mpq_class& t) {
  // The sums are kept in rationals, so the range has no rounding of its own and a failure points
  // at the table.
  mpq_class low = 0;
  mpq_class high = 0;
  mpq_class power = 1;
  for (const Enclosure& c : column) {
    const mpq_class a = exact(c.lower) * power;
    const mpq_class b = exact(c.upper) * power;
    // A negative power swaps the ends: [1, 2] times -3 gives a = -3 and b = -6, and low must take
    // -6. Odd powers are negative wherever t is, which is half of the nodes.
    low += a < b ? a : b;
    high += a < b ? b : a;
    power *= t;
  }
  return {low, high};
}

TEST(CardinalBasis, ColumnsAreOneAtTheirNodeAndZeroAtTheOthers) {
  for (std::uint64_t i = 0; i < kTrajectoryPoints; ++i) {
    const CoefficientArray column = midpoint_basis_column(i);
    for (std::size_t j = 0; j < kTrajectoryPoints; ++j) {
      // The cast comes before the subtraction because 2 * j - 19 would wrap around in std::size_t
      // for j below 10. Node 0 is -19/2 and node 19 is 19/2; the numerator is odd, so the fraction
      // is already in the lowest terms GMP expects.
      const mpq_class node(static_cast<long>(2 * j) - 19, 2);
      const auto [low, high] = column_range(column, node);
      const mpq_class expected = i == j ? 1 : 0;
      // The stored ends are rounded, so the exact 0 or 1 can only be asked to lie inside the
      // range, not to equal it.
      EXPECT_TRUE(low <= expected && expected <= high) << "column " << i << " node " << j;
    }
  }
}

// Interpolating the constant 1 through the 20 points gives back 1 at any t, so the exact columns
// sum to 1 between the nodes as well. This covers positions that the node test does not reach.
TEST(CardinalBasis, ColumnsSumToAnEnclosureOfOne) {
  // The fixed seed repeats the same positions on each run with the same standard library.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> position(-9.5, 9.5);
  for (int trial = 0; trial < 20; ++trial) {
    const mpq_class t = exact(position(random));
    mpq_class low = 0;
    mpq_class high = 0;
    for (std::uint64_t i = 0; i < kTrajectoryPoints; ++i) {
      const auto [l, h] = column_range(midpoint_basis_column(i), t);
      low += l;
      high += h;
    }
    EXPECT_TRUE(low <= 1 && 1 <= high) << t.get_d();
  }
}

TEST(CardinalBasis, EntriesMustBeFiniteAndOrdered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string text = "fixed midpoint basis has finite ordered endpoints";
  // Each pair breaks the rule in its own way: {2, 1} is finite but reversed, the infinite pairs
  // are ordered but not finite, and NaN is tried at both ends because ordering comparisons with it
  // are false.
  for (const BasisPair pair : {BasisPair{2.0, 1.0}, BasisPair{nan, 1.0}, BasisPair{0.0, nan},
                               BasisPair{-inf, 0.0}, BasisPair{0.0, inf}}) {
    EXPECT_THAT([&] { midpoint_basis_entry(pair); }, ThrowsInternalError(text))
        << pair.lower << " " << pair.upper;
  }
  const Enclosure e = midpoint_basis_entry({-1.0, 2.0});
  EXPECT_EQ(e.lower, -1.0);
  EXPECT_EQ(e.upper, 2.0);
  // Columns run from 0 to 19, so 20 is the first index that must be refused.
  EXPECT_THAT([] { midpoint_basis_column(20); },
              ThrowsInternalError("index out of bounds: the len is 20 but the index is 20"));
}

TEST(CardinalBasis, StillChannels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::size_t point;
    double value;
    bool constant;
  };
  // The first case writes 0.25 over 0.25 and leaves the channel still. NaN is tried at the first
  // and the last point, so neither end of the scan may be skipped or serve only as the value the
  // others are compared with.
  const Case cases[] = {
      {"all equal", 5, 0.25, true},
      {"one value differs", 13, 0.2500001, false},
      {"NaN at point 0", 0, nan, false},
      {"NaN at point 19", 19, nan, false},
  };
  for (const Case& c : cases) {
    PhaseTrajectory trajectory;
    // Only the level is set; the other channels keep their defaults and play no part in the
    // answer.
    for (TrajectoryPoint& p : trajectory.points) p.level = 0.25;
    trajectory.points[c.point].level = c.value;
    EXPECT_EQ(trajectory_channel_is_constant(trajectory, TrajectoryChannel::Level), c.constant)
        << c.name;
  }
  PhaseTrajectory zeros;
  // -0.0 equals 0.0 in value but not in bits, so this channel counts as still only if the points
  // are compared as numbers.
  zeros.points[7].position = -0.0;
  EXPECT_TRUE(trajectory_channel_is_constant(zeros, TrajectoryChannel::Position));
  EXPECT_THAT([&] { trajectory_channel_is_constant(zeros, 5); },
              ThrowsInternalError("index out of bounds: the len is 5 but the index is 5"));
}

TEST(CardinalBasis, NodeChannelsFollowTheLaneOrder) {
  // Each channel's coefficient k carries its own number, so an exchanged
  // lane shows at once.
  TrajectoryPolynomials p{};
  const std::uint64_t k = 3;
  p[index_of(TrajectoryChannel::UnwrappedPhase)][k] = {10.0, 10.0};
  // The offset is in radians while the phase is in cycles, so this entry also checks the division
  // by 2 pi.
  p[index_of(TrajectoryChannel::PhaseOffset)][k] = {kOffsetTwoPi, kOffsetTwoPi};
  p[index_of(TrajectoryChannel::Level)][k] = {30.0, 30.0};
  p[index_of(TrajectoryChannel::Position)][k] = {40.0, 40.0};
  p[index_of(TrajectoryChannel::Frequency)][k] = {50.0, 50.0};
  const LaneValues lanes = trajectory_node_channels(p, k);
  // An offset of 2 pi adds one cycle.
  const Enclosure phase = lanes[index_of(TrajectoryLane::TotalPhase)];
  EXPECT_LE(phase.lower, 11.0);
  EXPECT_GE(phase.upper, 11.0);
  // The width limit keeps a needlessly wide enclosure from passing the two checks above.
  EXPECT_LT(phase.upper - phase.lower, 1e-13);
  // These three lanes are expected to carry the stored coefficient over unchanged, hence the exact
  // comparison.
  EXPECT_EQ(lanes[index_of(TrajectoryLane::Frequency)].lower, 50.0);
  EXPECT_EQ(lanes[index_of(TrajectoryLane::Level)].lower, 30.0);
  EXPECT_EQ(lanes[index_of(TrajectoryLane::Position)].lower, 40.0);
  EXPECT_THAT([&] { trajectory_node_channels(p, 20); },
              ThrowsInternalError("index out of bounds: the len is 20 but the index is 20"));
}

}  // namespace
}  // namespace veltrane::synth
