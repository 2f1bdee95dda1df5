/*
 * Checks the ranges computed for a periodic signal, stored as one degree-seven polynomial per
 * cell, against exact rational values at points spread over each window. The tests climb from a
 * single cell to the whole table, then to windows inside one period, windows across a period
 * boundary, and frames picked from a grid. A window that is too wide, or has an end that is not
 * finite, must give an empty result, while an empty table or a bad frame index must throw. The
 * random tables come from fixed seeds.
 */
#include "core/interval/periodic_hull.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::same_bits;

constexpr double kHullInf = std::numeric_limits<double>::infinity();

mpq_class exact_value(const CellPolynomial& cell, const mpq_class& u) {
  // Horner's rule runs from c[7] down to c[0] in rationals, so the value carries no rounding at
  // all.
  mpq_class value = exact(cell.c[7]);
  for (int j = 6; j >= 0; --j) value = value * u + exact(cell.c[j]);
  return value;
}

CellPolynomial random_hull_cell(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  CellPolynomial cell;
  // Each coefficient gets its own scale, from 2^-6 to 2^5, so the powers of u dominate in
  // different cells.
  for (double& c : cell.c) c = unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 12) - 6);
  return cell;
}

// A random frame of n samples and its table.
PeriodicTable random_periodic_table(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> samples(n);
  for (double& s : samples) s = unit(rng);
  // A nonzero n has to be a power of two, or the build throws.
  return build_periodic_table(n, n * 64, samples);
}

// The exact signal value at a rational position (in turns, any period).
mpq_class exact_signal(const PeriodicTable& table, const mpq_class& position) {
  const std::size_t n = table.cells.size();
  mpq_class scaled = position * static_cast<long>(n);
  mpz_class whole;
  // Floor division keeps u in [0, 1) for negative positions too, where truncation would give a
  // negative u. With 4 cells, position -0.3 scales to -1.2, so whole is -2, u is 0.8 and the cell
  // is 2, the same place as position 0.7.
  mpz_fdiv_q(whole.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  const mpq_class u = scaled - mpq_class(whole);
  mpz_class cell;
  mpz_fdiv_r_ui(cell.get_mpz_t(), whole.get_mpz_t(), n);
  return exact_value(table.cells[cell.get_ui()], u);
}

// Rational points spread over [a, b], both ends included.
std::vector<mpq_class> points_in(double a, double b, int count = 24) {
  std::vector<mpq_class> points;
  const mpq_class lo = exact(a), hi = exact(b);
  for (int i = 0; i <= count; ++i) points.push_back(lo + (hi - lo) * mpq_class(i, count));
  return points;
}

TEST(PeriodicHull, CellRangeContainsExactValues) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 300; ++round) {
    const CellPolynomial cell = random_hull_cell(rng);
    double a = unit(rng), b = unit(rng);
    if (a > b) std::swap(a, b);
    if (round % 3 == 0) b = a;  // a point
    const Enclosure range = cell_polynomial_range(cell, {a, b});
    for (const mpq_class& u : points_in(a, b)) {
      ASSERT_TRUE(ref::contains(range, exact_value(cell, u))) << range << " at " << u.get_d();
    }
  }
}

TEST(PeriodicHull, TableHullContainsTheWholePeriod) {
  std::mt19937_64 rng(11);
  // With one cell, the cell is its own neighbour on both sides of the period boundary.
  for (std::size_t n : {1u, 4u, 16u}) {
    const PeriodicTable table = random_periodic_table(n, rng);
    const Enclosure hull = periodic_table_hull(view_of(table));
    for (const mpq_class& x : points_in(0.0, 1.0, 40 * static_cast<int>(n))) {
      ASSERT_TRUE(ref::contains(hull, exact_signal(table, x))) << hull << " n " << n;
    }
  }
}

TEST(PeriodicHull, WindowAndBetweenHullsContainExactValuesAcrossPeriods) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::size_t n : {4u, 8u, 64u}) {
    const PeriodicTable table = random_periodic_table(n, rng);
    const PeriodicTableView view = view_of(table);
    for (int round = 0; round < 200; ++round) {
      // The base is a whole number of turns from -10 to 9, so negative periods are covered. The
      // width stays below 2.5 cells, which touches at most four cells, and the start leaves room
      // for the whole window inside the period.
      const double base = std::floor(unit(rng) * 20.0) - 10.0;
      const double width = unit(rng) * 2.5 / static_cast<double>(n);
      const double a = base + unit(rng) * (1.0 - width);
      const double b = round % 4 == 0 ? a : a + width;
      const std::optional<Enclosure> window = periodic_window_hull(view, {a, b}, base);
      ASSERT_TRUE(window.has_value()) << a << " " << b;
      const std::optional<Enclosure> between = periodic_hull_between(view, {a, b});
      ASSERT_TRUE(between.has_value());
      // The second function gets no base and must work out the same period by itself.
      EXPECT_TRUE(same_bits(*window, *between));
      for (const mpq_class& x : points_in(a, b)) {
        ASSERT_TRUE(ref::contains(*window, exact_signal(table, x)));
      }
      // A window across the next period boundary.
      const double c = base + 1.0 - unit(rng) * 1.5 / static_cast<double>(n);
      const double d = base + 1.0 + unit(rng) * 1.5 / static_cast<double>(n);
      const std::optional<Enclosure> across = periodic_hull_between(view, {c, d});
      ASSERT_TRUE(across.has_value()) << c << " " << d;
      for (const mpq_class& x : points_in(c, d)) {
        ASSERT_TRUE(ref::contains(*across, exact_signal(table, x)));
      }
    }
  }
}

// A frame whose first sample stands far above the rest: only windows that
// reach it (or the period's end, where the signal wraps to it) see it.
TEST(PeriodicHull, WindowEndingAtThePeriodEndIncludesTheWrapPoint) {
  std::vector<double> samples(16, 0.0);
  samples[0] = 100.0;
  const PeriodicTable table = build_periodic_table(16, 16 * 64, samples);
  const PeriodicTableView view = view_of(table);
  // With 16 cells the window runs from 14.4 to 16, so it touches cells 14 and 15 and ends exactly
  // where cell 0 begins with the value 100.
  const std::optional<Enclosure> end = periodic_window_hull(view, {0.9, 1.0}, 0.0);
  ASSERT_TRUE(end.has_value());
  EXPECT_GE(end->upper, 100.0);
  const Enclosure wrap = cell_polynomial_range(table.cells[0], {0.0, 0.0});
  EXPECT_LE(end->lower, wrap.lower);
  EXPECT_GE(end->upper, wrap.upper);
  // This window lies in cells 8 and 9, whose taps are samples 5 to 13, so the high sample has no
  // part in it.
  const std::optional<Enclosure> inside = periodic_window_hull(view, {0.5, 0.6}, 0.0);
  ASSERT_TRUE(inside.has_value());
  EXPECT_LT(inside->upper, 100.0);
}

TEST(PeriodicHull, WindowLimits) {
  std::mt19937_64 rng(17);
  const PeriodicTable table = random_periodic_table(16, rng);
  const PeriodicTableView view = view_of(table);
  // Four cells have a hull, five do not (the outward steps reach past exact
  // cell boundaries).
  EXPECT_TRUE(periodic_window_hull(view, {1.1 / 16, 4.5 / 16}, 0.0).has_value());
  // From 0.5 to 4.5 the window touches cells 0 to 4; the one above starts at 1.1 and touches only
  // cells 1 to 4.
  EXPECT_FALSE(periodic_window_hull(view, {0.5 / 16, 4.5 / 16}, 0.0).has_value());
  // Across one boundary: the hull of the two sides; across two: nothing.
  const std::optional<Enclosure> across = periodic_hull_between(view, {0.9, 1.1});
  // The boundary point 1.0 belongs to both sides: it ends the window with base 0 and starts the
  // one with base 1.
  const std::optional<Enclosure> left = periodic_window_hull(view, {0.9, 1.0}, 0.0);
  const std::optional<Enclosure> right = periodic_window_hull(view, {1.0, 1.1}, 1.0);
  ASSERT_TRUE(across && left && right);
  EXPECT_TRUE(same_bits(*across, Enclosure{std::min(left->lower, right->lower),
                                           std::max(left->upper, right->upper)}));
  EXPECT_FALSE(periodic_hull_between(view, {0.9, 2.1}).has_value());
  // The right side, 1.0 to 1.5, covers half of the 16 cells, so the narrow left side cannot save
  // the result.
  EXPECT_FALSE(periodic_hull_between(view, {0.99, 1.5}).has_value());  // one side too wide
  for (const Enclosure window :
       {Enclosure{std::nan(""), 0.5}, Enclosure{0.1, kHullInf}, Enclosure{-kHullInf, 0.1}}) {
    // NaN and infinite ends are ordinary input here: they give no hull, but they do not throw.
    EXPECT_FALSE(periodic_hull_between(view, window).has_value()) << window;
  }
}

TEST(PeriodicHull, EmptyTablesAndMissingFramesAreCallerFaults) {
  const PeriodicTableView empty{};
  const auto no_cells = test::ThrowsInternalError("periodic table has at least one cell");
  EXPECT_THAT([&] { periodic_table_hull(empty); }, no_cells);
  EXPECT_THAT([&] { periodic_window_hull(empty, {0.1, 0.2}, 0.0); }, no_cells);

  std::mt19937_64 rng(19);
  const PeriodicTable table = random_periodic_table(8, rng);
  const FrameGrid grid{{view_of(table), view_of(table)}};
  const auto bad_index = test::ThrowsInternalError("frame index is within the frame grid");
  // The grid holds two frames, so 2 is the first index out of range. The fallback range of the
  // second function stands in for a missing hull, not for a missing frame.
  EXPECT_THAT([&] { frame_grid_hull(grid, 2); }, bad_index);
  EXPECT_THAT([&] { frame_grid_hull_between(grid, 2, {0.1, 0.2}, kWholeLine); }, bad_index);
}

TEST(PeriodicHull, FrameGridReadsItsFrames) {
  std::mt19937_64 rng(23);
  const PeriodicTable first = random_periodic_table(8, rng);
  // The frames differ in length and content, so a read from the wrong one shows up in the bits.
  const PeriodicTable second = random_periodic_table(32, rng);
  const FrameGrid grid{{view_of(first), view_of(second)}};
  EXPECT_TRUE(same_bits(frame_grid_hull(grid, 1), periodic_table_hull(view_of(second))));
  // The window lies in the third period and covers cells 2 and 3 of 8, so the optional holds a
  // value and may be dereferenced.
  EXPECT_TRUE(same_bits(frame_grid_hull_between(grid, 0, {2.3, 2.4}, kWholeLine),
                        *periodic_hull_between(view_of(first), {2.3, 2.4})));
  const Enclosure fallback{-7.0, 7.0};
  // This window crosses several period boundaries and has no hull, so the fallback must come back
  // unchanged.
  EXPECT_TRUE(same_bits(frame_grid_hull_between(grid, 0, {0.1, 5.0}, fallback), fallback));
}

// Frames read from assets may hold anything; ranges widen to the whole line
// or have no result, but nothing stops.
TEST(PeriodicHull, HostileFramesGiveWideRangesWithoutFaults) {
  const double nan = std::nan("");
  std::vector<std::vector<double>> frames{
      {nan, 0.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0},
      {kHullInf, -kHullInf, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0},
      std::vector<double>(8, 1e308),
      {1e300, -1e300, 1e300, -1e300, 1e300, -1e300, 1e300, -1e300},
  };
  for (const std::vector<double>& samples : frames) {
    const PeriodicTable table = build_periodic_table(8, 8 * 64, samples);
    const PeriodicTableView view = view_of(table);
    const FrameGrid grid{{view}};
    // Comparisons with NaN are false, so the negated order check rejects inverted hulls but lets
    // NaN ends pass.
    EXPECT_NO_THROW({
      const Enclosure hull = frame_grid_hull(grid, 0);
      EXPECT_FALSE(hull.lower > hull.upper);
      periodic_hull_between(view, {0.3, 0.45});
      frame_grid_hull_between(grid, 0, {0.95, 1.05}, kWholeLine);
    });
  }
}

TEST(PeriodicHull, CallsAllocateNothing) {
  std::mt19937_64 rng(29);
  const PeriodicTable table = random_periodic_table(64, rng);
  const FrameGrid grid{{view_of(table)}};
  test::AllocationCounter counter;
  frame_grid_hull(grid, 0);
  // This window crosses the period boundary, while the next one stays inside a single period.
  frame_grid_hull_between(grid, 0, {0.95, 1.01}, kWholeLine);
  periodic_window_hull(view_of(table), {0.2, 0.21}, 0.0);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
