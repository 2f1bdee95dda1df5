/*
 * Checks the tree of Bernstein moments built over blocks of table cells, and the routines that
 * move such moments onto part of an interval, against exact rational arithmetic. A plan row and a
 * bank of table views go into moment_tree_build; moment_tree_entry then turns a start cell and a
 * length limit into a node, whose moments place_moments can map onto a piece [a, b]. Results are
 * enclosures, and a test passes when they contain the exact value. Plans that disagree with their
 * bank, and unusable numbers, give an empty result, while a wrong node count raises an internal
 * error.
 */
#include "core/interval/moment_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/exact_polynomial.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::Polynomial;

PeriodicTable random_table(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> samples(n);
  // Scales each sample by a power of two from 1/16 to 8, so neighbouring cells differ widely in
  // size.
  for (double& s : samples) s = unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 8) - 4);
  return build_periodic_table(n, n * 64, samples);
}

// Builds a consistent row that the refusal tests then spoil one field at a time.
MomentTreePlanRow plan_row(std::uint64_t frames, std::uint64_t n) {
  MomentTreePlanRow row;
  row.frames = frames;
  row.frame_record_bytes = frames * 40;
  // The test for zero keeps the unsigned subtraction from wrapping when n is below 32. n = 32
  // gives 0 and n = 64 gives 1, and the bank must carry the same limit.
  row.harmonic_limit = n / 32 == 0 ? 0 : n / 32 - 1;
  row.cells_per_frame = n;
  // Blocks of 8, 16, .. n cells give n / 8 + n / 16 + .. + 1 nodes. For n = 64 that is 8 + 4 + 2 +
  // 1 = 15.
  row.node_count = n / 4 - 1;
  // A node holds eight enclosures of two doubles each, 8 * 16 = 128 bytes.
  row.node_bytes_per_frame = row.node_count * 128;
  row.frame_length = n;
  return row;
}

// Coefficients run from the constant term upwards, and a finite double converts to a rational
// without rounding.
Polynomial cell_polynomial(const CellPolynomial& cell) {
  Polynomial p;
  for (double c : cell.c) p.push_back(exact(c));
  return p;
}

// The exact moments of cells [first, first + length) of a table.
std::array<mpq_class, 8> exact_block_moments(const PeriodicTable& table, std::size_t first,
                                             std::size_t length) {
  std::array<mpq_class, 8> moments;
  const mpq_class scale(1, static_cast<long>(length));
  for (unsigned k = 0; k < 8; ++k) {
    mpq_class sum = 0;
    for (std::size_t j = 0; j < length; ++j) {
      // Cell j covers [j / length, (j + 1) / length] of the block's unit interval, so the basis is
      // rewritten in the cell's own coordinate before multiplying. In a block of 8, cell 3 runs
      // from 3/8 to 4/8.
      const Polynomial basis =
          ref::bernstein_of_affine(k, mpq_class(static_cast<long>(j)) * scale, scale);
      sum += ref::integral01(ref::multiply(cell_polynomial(table.cells[first + j]), basis));
    }
    // The factor 1 / length comes from changing variables from block to cell coordinate, and is
    // the same for every cell.
    moments[k] = sum * scale;
  }
  return moments;
}

::testing::AssertionResult contains_all(const BernsteinMoments& moments,
                                        const std::array<mpq_class, 8>& exact_values) {
  for (int k = 0; k < 8; ++k) {
    if (!ref::contains(moments.m[k], exact_values[k])) {
      return ::testing::AssertionFailure()
             << "m_" << k << " = " << moments.m[k] << " misses " << exact_values[k].get_d();
    }
  }
  return ::testing::AssertionSuccess();
}

struct TreeCase {
  std::size_t n;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of TreeCase.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << "n" << c.n; }

class MomentTreeNodes : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MomentTreeNodes, EveryNodeContainsItsBlocksExactMoments) {
  const std::size_t n = GetParam().n;
  std::mt19937_64 rng(1000 + n);
  // Two different frames, so a tree built from the wrong table would show up in the comparison.
  const std::vector<PeriodicTable> tables{random_table(n, rng), random_table(n, rng)};
  const std::vector<PeriodicTableView> views{view_of(tables[0]), view_of(tables[1])};
  const std::vector<MomentTreePlanRow> rows{plan_row(2, n)};
  const std::vector<MomentTreeBank> banks{{rows[0].harmonic_limit, views}};
  const auto build = moment_tree_build(rows, banks);
  ASSERT_TRUE(build);
  ASSERT_EQ(build->size(), 1u);
  ASSERT_EQ((*build)[0].size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) {
    const MomentTree& tree = (*build)[0][f];
    ASSERT_EQ(tree.node_count, n / 4 - 1);
    ASSERT_EQ(tree.nodes.size(), n / 4 - 1);
    EXPECT_EQ(tree.n, n);
    for (std::size_t block = 8; block <= n; block *= 2) {
      for (std::size_t i = 0; i < n / block; ++i) {
        // Nodes are stored level by level from the root, and the level with n / block nodes starts
        // at n / block - 1. For n = 64 and block = 16, the third block (i = 2) is node 3 + 2 = 5.
        const std::size_t index = n / block - 1 + i;
        EXPECT_TRUE(
            contains_all(tree.nodes[index], exact_block_moments(tables[f], i * block, block)))
            << "frame " << f << " block " << block << " at " << i * block;
      }
    }
    // The bounds hold on every cell: |p| <= V and |p'| <= S at sample points.
    for (const CellPolynomial& cell : tables[f].cells) {
      const Polynomial p = cell_polynomial(cell);
      Polynomial slope;
      // The derivative is taken in the cell's own coordinate u, so slope_bound is per cell width
      // and not per unit of the period.
      for (std::size_t j = 1; j < p.size(); ++j) slope.push_back(p[j] * static_cast<long>(j));
      for (int i = 0; i <= 8; ++i) {
        const mpq_class u(i, 8);
        EXPECT_LE(abs(ref::evaluate(p, u)), exact(tree.value_bound));
        EXPECT_LE(abs(ref::evaluate(slope, u)), exact(tree.slope_bound));
      }
    }
  }
}

// These sizes give trees of one, two and four levels.
INSTANTIATE_TEST_SUITE_P(Tables, MomentTreeNodes,
                         ::testing::Values(TreeCase{8}, TreeCase{16}, TreeCase{64}));

TEST(MomentTree, EightCellFrameHasOneNode) {
  std::mt19937_64 rng(7);
  const PeriodicTable table = random_table(8, rng);
  const std::vector<PeriodicTableView> views{view_of(table)};
  const std::vector<MomentTreePlanRow> rows{plan_row(1, 8)};
  const auto build = moment_tree_build(rows, std::vector<MomentTreeBank>{{0, views}});
  ASSERT_TRUE(build);
  EXPECT_EQ((*build)[0][0].node_count, 1u);
  // The last argument is a fallback value that must not appear when a node is found; value is then
  // the block length.
  const MomentTreeEntry root = moment_tree_entry((*build)[0][0], 0, 8, 99);
  EXPECT_TRUE(root.present);
  EXPECT_EQ(root.node, 0u);
  EXPECT_EQ(root.value, 8u);
}

TEST(MomentTree, LookupTable) {
  // Lookup needs just n and node_count here; the node vector is left empty.
  MomentTree tree;
  tree.n = 64;
  tree.node_count = 15;
  struct Case {
    std::uint64_t start, limit;
    bool present;
    std::uint64_t node, value;
  };
  // A hit is the longest power-of-two block of at least 8 cells that is aligned at start and fits
  // the limit. Start 16 with limit 40 gives 16 cells at node 3 + 1 = 4. On a miss, value tells the
  // cases apart: the fallback 99 for a limit under 8, the alignment 4 for start 12, and 0 for a
  // start at n.
  const Case cases[] = {
      {0, 64, true, 0, 64},  {16, 40, true, 4, 16}, {48, 64, true, 6, 16},
      {0, 15, true, 7, 8},   {8, 7, false, 0, 99},  {12, 64, false, 0, 4},
      {64, 64, false, 0, 0}, {56, 64, true, 14, 8}, {32, 64, true, 2, 32},
  };
  for (const Case& c : cases) {
    const MomentTreeEntry entry = moment_tree_entry(tree, c.start, c.limit, 99);
    EXPECT_EQ(entry.present, c.present) << c.start << " " << c.limit;
    EXPECT_EQ(entry.value, c.value) << c.start << " " << c.limit;
    // On a miss the node field is left unchecked, so callers should test present first.
    if (c.present) {
      EXPECT_EQ(entry.node, c.node) << c.start << " " << c.limit;
    }
  }
  // Start 56 leads to node 14, beyond the shortened count of 6.
  tree.node_count = 6;
  EXPECT_THAT([&] { moment_tree_entry(tree, 56, 64, 0); },
              test::ThrowsInternalError("moment tree node index is within the node count"));
}

TEST(MomentTree, BuildRefusesMismatchedPlansAndContent) {
  std::mt19937_64 rng(11);
  PeriodicTable table = random_table(32, rng);
  const std::vector<PeriodicTableView> views{view_of(table)};
  const MomentTreePlanRow good = plan_row(1, 32);
  const std::vector<MomentTreeBank> banks{{0, views}};
  // The unchanged row must build first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(moment_tree_build(std::vector{good}, banks));

  // Changes a fresh copy each time, so one case does not leak into the next.
  auto with = [&](auto change) {
    MomentTreePlanRow row = good;
    change(row);
    return std::vector{row};
  };
  EXPECT_FALSE(moment_tree_build(with([](auto& r) { r.harmonic_limit = 1; }), banks));
  EXPECT_FALSE(moment_tree_build(with([](auto& r) { r.frames = 2; }), banks));
  EXPECT_FALSE(moment_tree_build(with([](auto& r) { r.cells_per_frame = 16; }), banks));
  EXPECT_FALSE(moment_tree_build(with([](auto& r) { r.frame_length = 64; }), banks));
  // 24 differs from the table's 32 cells and is no power of two either.
  EXPECT_FALSE(moment_tree_build(with([](auto& r) { r.frame_length = 24; }), banks));
  // Rows and banks pair up one to one, so two rows or none for a single bank are refused.
  EXPECT_FALSE(moment_tree_build(std::vector{good, good}, banks));
  EXPECT_FALSE(moment_tree_build(std::vector<MomentTreePlanRow>{}, banks));

  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
    PeriodicTable spoilt = table;
    // One bad coefficient in a single cell must sink the build. 1e308 is finite, yet it is refused
    // along with NaN and infinity.
    spoilt.cells[19].c[5] = bad;
    const std::vector<PeriodicTableView> spoilt_views{view_of(spoilt)};
    EXPECT_FALSE(
        moment_tree_build(std::vector{good}, std::vector<MomentTreeBank>{{0, spoilt_views}}))
        << bad;
  }

  // A 32-cell frame needs 32 / 4 - 1 = 7 nodes. Unlike the mismatches above, a wrong count raises
  // an error instead of returning an empty result.
  EXPECT_THAT([&] { moment_tree_build(with([](auto& r) { r.node_count = 6; }), banks); },
              test::ThrowsInternalError("moment tree plan has a node for every block"));
}

// A random degree-7 signal on [s0, s1] given by its own moments.
struct Signal {
  Polynomial g;  // in the piece's own coordinate
  std::array<mpq_class, 8> moments;
  BernsteinMoments enclosed;
};

Signal random_signal(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Signal s;
  for (int i = 0; i < 8; ++i) s.g.push_back(exact(unit(rng)));
  for (unsigned k = 0; k < 8; ++k) {
    s.moments[k] = ref::integral01(ref::multiply(s.g, ref::bernstein_of_affine(k, 0, 1)));
    // Rounds outwards, lower end down and upper end up, so the enclosure surely contains the exact
    // moment.
    s.enclosed.m[k] = {ref::floor_double(s.moments[k]), ref::ceil_double(s.moments[k])};
  }
  return s;
}

// The integral over [a, b] of g((x - a) / (b - a)) B_k(x) dx, read backwards
// (g(1 - tau)) when mirrored.
std::array<mpq_class, 8> exact_placement(const Polynomial& g, const mpq_class& a,
                                         const mpq_class& b, bool mirror) {
  const mpq_class width = b - a;
  // Substitutes 1 - tau into the signal alone; the basis functions keep their direction.
  const Polynomial signal = mirror ? ref::compose(g, Polynomial{1, -1}) : g;
  std::array<mpq_class, 8> out;
  for (unsigned k = 0; k < 8; ++k) {
    // With x = a + width * u the integral moves to [0, 1] and gains the factor width, so a short
    // piece gives small moments and an empty one gives zeros.
    out[k] = width * ref::integral01(ref::multiply(signal, ref::bernstein_of_affine(k, a, width)));
  }
  return out;
}

TEST(MomentTransfers, PlacementsContainTheExactIntegral) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Piece {
    double a, b;
  };
  // Route A, route B, touching either end, and tiny pieces.
  std::vector<Piece> pieces{{0.2, 0.5},        {0.6, 0.9},   {0.0, 0.3},       {0.7, 1.0},
                            {0.5, 0.5 + 1e-9}, {0.0, 1e-12}, {1.0 - 1e-6, 1.0}};
  for (int i = 0; i < 40; ++i) {
    double a = unit(rng), b = unit(rng);
    // Placement requires a <= b, which the random draws do not ensure.
    if (a > b) std::swap(a, b);
    pieces.push_back({a, b});
  }
  for (const Piece& piece : pieces) {
    for (bool mirror : {false, true}) {
      const Signal s = random_signal(rng);
      // Both endpoints are point enclosures. The reference converts the same doubles exactly, so
      // 0.2 means the nearest double on both sides and not 1/5.
      const auto placed = place_moments(s.enclosed, {piece.a, piece.a}, {piece.b, piece.b}, mirror);
      ASSERT_TRUE(placed) << piece.a << " " << piece.b;
      EXPECT_TRUE(
          contains_all(*placed, exact_placement(s.g, exact(piece.a), exact(piece.b), mirror)))
          << piece.a << " " << piece.b << " mirror " << mirror;
    }
  }
}

TEST(MomentTransfers, LeftAndRightTransfersContainTheContribution) {
  std::mt19937_64 rng(43);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 30; ++i) {
    const Signal sig = random_signal(rng);
    const double s = unit(rng);
    const auto left = moments_left_transfer(sig.enclosed, {s, s});
    const auto right = moments_right_transfer(sig.enclosed, {s, s});
    ASSERT_TRUE(left && right);
    // (1 / width) times the contribution of the piece.
    auto left_exact = exact_placement(sig.g, 0, exact(s), false);
    auto right_exact = exact_placement(sig.g, exact(s), 1, false);
    for (int k = 0; k < 8; ++k) {
      // exact_placement includes the width of the piece, but the transfers leave it out, so it is
      // divided away: s for the left piece [0, s], 1 - s for the right piece [s, 1].
      left_exact[k] /= exact(s);
      right_exact[k] /= 1 - exact(s);
    }
    EXPECT_TRUE(contains_all(*left, left_exact)) << s;
    EXPECT_TRUE(contains_all(*right, right_exact)) << s;
  }
}

TEST(MomentTransfers, PlacementEdgeCases) {
  std::mt19937_64 rng(44);
  const Signal s = random_signal(rng);
  const auto whole = place_moments(s.enclosed, {0, 0}, {1, 1}, false);
  ASSERT_TRUE(whole);
  const auto mirrored = place_moments(s.enclosed, {0, 0}, {1, 1}, true);
  ASSERT_TRUE(mirrored);
  const auto empty = place_moments(s.enclosed, {0.25, 0.25}, {0.25, 0.25}, false);
  ASSERT_TRUE(empty);
  for (int k = 0; k < 8; ++k) {
    // Placing onto the whole interval must return the moments bit for bit, with no widening.
    EXPECT_TRUE(ref::same_bits(whole->m[k], s.enclosed.m[k]));
    // Mirroring maps B_k to B_(7-k), so the whole-interval case is a plain reversal of the order.
    EXPECT_TRUE(ref::same_bits(mirrored->m[k], s.enclosed.m[7 - k]));
    // An empty piece is valid input and gives exact zeros, unlike the reversed pieces refused
    // below.
    EXPECT_TRUE(ref::same_bits(empty->m[k], Enclosure{0, 0}));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An endpoint enclosure must lie wholly within [0, 1]: here the lower end of a is outside, and
  // in the next case the upper end of b.
  EXPECT_FALSE(place_moments(s.enclosed, {-0.1, 0.2}, {0.5, 0.5}, false));
  EXPECT_FALSE(place_moments(s.enclosed, {0.2, 0.2}, {0.5, 1.1}, false));
  EXPECT_FALSE(place_moments(s.enclosed, {0.6, 0.6}, {0.5, 0.5}, false));
  EXPECT_FALSE(place_moments(s.enclosed, {nan, 0.2}, {0.5, 0.5}, false));
  EXPECT_FALSE(place_moments(s.enclosed, {1, 1}, {0, 0}, false));
  // An enclosure of a piece contains every piece inside it.
  const auto wide = place_moments(s.enclosed, {0.3, 0.3 + 1e-12}, {0.7 - 1e-12, 0.7}, false);
  ASSERT_TRUE(wide);
  // Uses the outermost choice the enclosures allow, the smallest a with the largest b.
  EXPECT_TRUE(contains_all(*wide, exact_placement(s.g, exact(0.3), exact(0.7), false)));
  BernsteinMoments huge = s.enclosed;
  // One infinite side of a single moment is enough for a refusal, even with valid endpoints.
  huge.m[3] = {-std::numeric_limits<double>::infinity(), 1.0};
  EXPECT_FALSE(place_moments(huge, {0.2, 0.2}, {0.5, 0.5}, false));
}

TEST(MomentTree, LookupsAndPlacementsAllocateNothing) {
  std::mt19937_64 rng(45);
  const PeriodicTable table = random_table(64, rng);
  const std::vector<PeriodicTableView> views{view_of(table)};
  const auto build =
      moment_tree_build(std::vector{plan_row(1, 64)}, std::vector<MomentTreeBank>{{1, views}});
  ASSERT_TRUE(build);
  const MomentTree& tree = (*build)[0][0];
  // Created after the table and tree are built, since those steps do allocate.
  test::AllocationCounter counter;
  std::uint64_t found = 0;
  // Each of the eight starts finds a node: start 0 gets the root, 32 a block of 32, 16 and 48
  // blocks of 16, the rest blocks of 8.
  for (std::uint64_t start = 0; start < 64; start += 8) {
    const MomentTreeEntry entry = moment_tree_entry(tree, start, 64 - start, 0);
    if (!entry.present) continue;
    // start % 16 converts to the mirror flag, true for 8, 24, 40 and 56, so both directions are
    // exercised.
    const auto placed = place_moments(tree.nodes[entry.node], {0.1, 0.1}, {0.8, 0.8}, start % 16);
    found += placed.has_value();
  }
  // Shows that all eight lookups and placements succeeded, so the allocation check is not passed
  // by skipped work.
  EXPECT_EQ(found, 8u);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
