/*
 * Builds a heap-ordered tree of enclosed Bernstein moments for each frame and carries moments
 * between an interval and its parts. moment_tree_build matches the plan rows to the banks, then
 * build_tree turns cells into leaves and merges them pairwise up to the root. Merging rests on the
 * left and right transfers, which place_moments also combines to fit a stored node into an
 * arbitrary piece of a step. moment_tree_entry finds which stored block serves a given start cell.
 * An absent result passes straight up through the callers, so one bad coefficient drops the whole
 * build.
 */
#include "core/interval/moment_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/interval/affine_moments.hpp"

namespace veltrane::interval {
namespace {

constexpr Enclosure kZero{0.0, 0.0};
constexpr Enclosure kOne{1.0, 1.0};
constexpr Enclosure kHalf{0.5, 0.5};

bool is_exact_one(const Enclosure& e) { return e.lower == 1.0 && e.upper == 1.0; }

// Used on quantities known to lie in [0, 1], where outward rounding may push an end slightly
// outside; cutting the ends back loses no possible value.
Enclosure clamp01(const Enclosure& e) {
  return {std::clamp(e.lower, 0.0, 1.0), std::clamp(e.upper, 0.0, 1.0)};
}

bool all_finite(const BernsteinMoments& mu) {
  return std::all_of(mu.m.begin(), mu.m.end(), [](const Enclosure& e) {
    return std::isfinite(e.lower) && std::isfinite(e.upper);
  });
}

std::optional<BernsteinMoments> finite_moments_copy(const BernsteinMoments& mu) {
  if (!all_finite(mu)) return std::nullopt;
  return mu;
}

// Reflecting x to 1 - x turns B_k into B_(7 - k), so reversing the order gives the moments of the
// signal read backwards.
BernsteinMoments reversed(const BernsteinMoments& mu) {
  BernsteinMoments out;
  std::reverse_copy(mu.m.begin(), mu.m.end(), out.m.begin());
  return out;
}

BernsteinMoments scale_moments(const BernsteinMoments& mu, const Enclosure& factor) {
  BernsteinMoments out;
  for (int k = 0; k < 8; ++k) out.m[k] = interval_mul_zero_aware(mu.m[k], factor);
  return out;
}

// An up-rounded sum for the cell bounds; a zero operand is exact.
double add_up(double sum, double term) {
  if (sum == 0.0) return term;
  if (term == 0.0) return sum;
  return base::next_up(sum + term);
}

struct CellBounds {
  double value;
  double slope;
};

// +inf for both when a coefficient is not finite (the build then fails).
CellBounds frame_bounds(PeriodicTableView frame) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (frame.count == 0) return {kInf, kInf};
  CellBounds bounds{0.0, 0.0};
  for (std::size_t e = 0; e < frame.count; ++e) {
    const auto& c = frame.cells[e].c;
    if (!std::all_of(c.begin(), c.end(), [](double x) { return std::isfinite(x); })) {
      return {kInf, kInf};
    }
    double sum = std::fabs(c[0]);
    double slope = 0.0;
    for (int j = 1; j < 8; ++j) {
      const double magnitude = std::fabs(c[j]);
      sum = add_up(sum, magnitude);
      const double t = magnitude == 0.0 ? 0.0 : base::next_up(j * magnitude);
      slope = add_up(slope, t);
    }
    bounds.value = std::max(bounds.value, sum);
    bounds.slope = std::max(bounds.slope, slope);
  }
  return bounds;
}

// The moments of cells 8g .. 8g + 7, merged pairwise three times.
std::optional<BernsteinMoments> leaf_moments(PeriodicTableView frame, std::size_t g,
                                             const MonomialMomentMatrix& matrix) {
  std::array<BernsteinMoments, 8> level;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto cell = cell_bernstein_moments(frame.cells[8 * g + i], matrix);
    if (!cell) return std::nullopt;
    level[i] = *cell;
  }
  for (std::size_t width = 8; width > 1; width /= 2) {
    for (std::size_t i = 0; i < width / 2; ++i) {
      const auto merged = merge_moment_halves(level[2 * i], level[2 * i + 1]);
      if (!merged) return std::nullopt;
      // Writing in place is possible because slot i is never above slots 2i and 2i + 1, so no pair
      // still to be read is overwritten.
      level[i] = *merged;
    }
  }
  return level[0];
}

std::optional<MomentTree> build_tree(PeriodicTableView frame, const MomentTreePlanRow& row,
                                     const MonomialMomentMatrix& matrix) {
  const CellBounds bounds = frame_bounds(frame);
  const std::uint64_t n = row.frame_length;
  if (frame.count != n || !std::isfinite(bounds.value) || !std::isfinite(bounds.slope)) {
    return std::nullopt;
  }
  // A short node array is the planner's fault, not the content's.
  base::ensure(row.node_count >= n / 4 - 1, "moment tree plan has a node for every block");
  MomentTree tree;
  tree.nodes.assign(row.node_count, BernsteinMoments{});
  tree.node_count = row.node_count;
  tree.n = n;
  tree.value_bound = bounds.value;
  tree.slope_bound = bounds.slope;
  const std::uint64_t leaves = n / 8;
  for (std::uint64_t g = 0; g < leaves; ++g) {
    const auto leaf = leaf_moments(frame, g, matrix);
    if (!leaf) return std::nullopt;
    // The leaves fill the last level of the heap. For n = 32 there are 4 leaves, in nodes 3 to 6,
    // of 7 nodes in all.
    tree.nodes[leaves - 1 + g] = *leaf;
  }
  // Descending h completes both children before their parent: for n = 32, h = 3 merges nodes 5 and
  // 6 into node 2. With n = 8 the single leaf is already the root and the loop does not run.
  for (std::uint64_t h = leaves - 1; h >= 1; --h) {
    const auto parent = merge_moment_halves(tree.nodes[2 * h - 1], tree.nodes[2 * h]);
    if (!parent) return std::nullopt;
    tree.nodes[h - 1] = *parent;
  }
  return tree;
}

bool row_matches(const MomentTreePlanRow& row, const MomentTreeBank& bank) {
  if (row.harmonic_limit != bank.harmonic_limit || row.frames != bank.frames.size()) return false;
  // A frame length of at least 8 gives at least one leaf and keeps n / 4 - 1 from wrapping below
  // zero in build_tree.
  if (row.frame_length < 8 || !std::has_single_bit(row.frame_length)) return false;
  return std::all_of(bank.frames.begin(), bank.frames.end(), [&](const PeriodicTableView& frame) {
    return frame.count == row.cells_per_frame;
  });
}

}  // namespace

MonomialMomentMatrix monomial_moment_matrix() {
  MonomialMomentMatrix g;
  for (unsigned k = 0; k < 8; ++k) g[k] = bernstein_monomial_moment_row(k);
  return g;
}

std::optional<BernsteinMoments> moments_left_transfer(const BernsteinMoments& mu,
                                                      const Enclosure& s) noexcept {
  if (is_exact_one(s)) return finite_moments_copy(mu);
  // At s = 0 the complement is set to exactly one, which avoids the widening of an outward
  // subtraction.
  const Enclosure u = is_exact_zero(s) ? kOne : clamp01(interval_sub_outward(kOne, s));
  BernsteinMoments w;
  w.m.fill(kZero);
  // Horner's scheme on the sum of mu_j (u + s z)^j, where the coefficient of z^k becomes moment k.
  // With all moments 1/8 and s = 1/2, moment 0 comes to 0.2490234375 and moment 7 to 0.0009765625.
  w.m[0] = mu.m[7];
  // Each pass multiplies the running polynomial by the subdivision's linear
  // factors and brings in the next moment, highest first.
  for (int i = 6, t = 0; i >= 0; --i, ++t) {
    w.m[t + 1] = interval_mul_zero_aware(s, w.m[t]);
    // Runs downwards so that w.m[r - 1] still holds the value of the previous pass.
    for (int r = t; r >= 1; --r) {
      w.m[r] = interval_add_zero_aware(interval_mul_zero_aware(u, w.m[r]),
                                       interval_mul_zero_aware(s, w.m[r - 1]));
    }
    w.m[0] = interval_add_zero_aware(mu.m[i], interval_mul_zero_aware(u, w.m[0]));
  }
  return finite_moments_copy(w);
}

// Uses the mirror image: [s, 1] read backwards is [0, 1 - s], so the moments are reversed, sent
// through the left transfer and reversed again. The exact ends are handled apart so that s = 0
// reaches its copy path and leaves the moments unchanged.
std::optional<BernsteinMoments> moments_right_transfer(const BernsteinMoments& mu,
                                                       const Enclosure& s) noexcept {
  Enclosure flipped;
  if (is_exact_zero(s)) {
    flipped = kOne;
  } else if (is_exact_one(s)) {
    flipped = kZero;
  } else {
    flipped = clamp01(interval_sub_outward(kOne, s));
  }
  const auto left = moments_left_transfer(reversed(mu), flipped);
  if (!left) return std::nullopt;
  return reversed(*left);
}

std::optional<BernsteinMoments> merge_moment_halves(const BernsteinMoments& first,
                                                    const BernsteinMoments& second) noexcept {
  const auto a = moments_left_transfer(first, kHalf);
  const auto b = moments_right_transfer(second, kHalf);
  if (!a || !b) return std::nullopt;
  BernsteinMoments parent;
  for (int k = 0; k < 8; ++k) {
    const Enclosure t = interval_add_zero_aware(a->m[k], b->m[k]);
    // Each transfer result is relative to its half's length, and each half is 1/2 of the parent,
    // hence the factor. For a constant signal of 1, moment 0 is (0.2490234375 + 0.0009765625) / 2
    // = 0.125, as it must be.
    parent.m[k] = is_exact_zero(t) ? kZero : interval_mul_outward(kHalf, t);
  }
  return finite_moments_copy(parent);
}

std::optional<BernsteinMoments> cell_bernstein_moments(const CellPolynomial& cell,
                                                       const MonomialMomentMatrix& g) noexcept {
  if (!std::all_of(cell.c.begin(), cell.c.end(), [](double c) { return std::isfinite(c); })) {
    return std::nullopt;
  }
  BernsteinMoments moments;
  for (int k = 0; k < 8; ++k) {
    Enclosure sum = kZero;
    for (int j = 0; j < 8; ++j) {
      // The moments are linear in the coefficients: moment k sums c_j times the integral of t^j
      // B_k. A cell with c_0 = 1 and the rest 0 therefore gets 1/8 in each moment.
      sum = interval_add_zero_aware(sum, interval_mul_zero_aware({cell.c[j], cell.c[j]}, g[k][j]));
    }
    moments.m[k] = sum;
  }
  return finite_moments_copy(moments);
}

std::optional<BernsteinMoments> place_moments(const BernsteinMoments& node, const Enclosure& s0,
                                              const Enclosure& s1, bool mirror) noexcept {
  const BernsteinMoments mu = mirror ? reversed(node) : node;
  const double a = s0.lower, b = s0.upper, c = s1.lower, d = s1.upper;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
    return std::nullopt;
  }
  if (!(a >= 0.0 && b <= 1.0 && c >= 0.0 && d <= 1.0 && a <= d)) return std::nullopt;
  // Two identical point ends leave an interval of no length, which contributes exactly zero and
  // needs no quotient.
  if (a == b && b == c && c == d) {
    BernsteinMoments empty;
    empty.m.fill(kZero);
    return empty;
  }

  Enclosure width;
  Enclosure rest;  // [L, M], what lies right of s0
  bool route_b = false;
  if (!is_exact_zero(s0)) {
    width = is_exact_one(s0) && is_exact_one(s1) ? kZero : clamp01(interval_sub_outward(s1, s0));
    rest = clamp01(interval_sub_outward(kOne, s0));
    // Route A divides by 1 - s0. When that may be zero, only route B remains, and it in turn needs
    // s1 to be surely positive.
    if (is_exact_one(s0) || !(rest.lower > 0.0)) {
      if (!(c > 0.0)) return std::nullopt;
      route_b = true;
    }
  } else if (is_exact_one(s1)) {
    return finite_moments_copy(mu);
  } else {
    width = s1;
    rest = kOne;
  }
  // Route A subdivides at the piece's end relative to what lies right of s0,
  // route B at its start relative to s1; either encloses the same integral,
  // and each keeps its quotient's divisor away from zero.
  if (!route_b && c > rest.lower) route_b = true;
  std::optional<BernsteinMoments> w;
  if (!route_b) {
    // For [0.25, 0.5] the piece is the left 1/3 of [0.25, 1], which is itself the right part of
    // [0, 1]. The transfers go from the innermost interval outwards, so their order matters.
    w = moments_left_transfer(mu, clamp01(interval_div_outward(width, rest)));
    if (w) w = moments_right_transfer(*w, s0);
  } else {
    // For [0.5, 0.75] the piece is the right part of [0, 0.75] from 2/3 on, and that interval is
    // then the left part of [0, 1].
    w = moments_right_transfer(mu, clamp01(interval_div_outward(s0, s1)));
    if (w) w = moments_left_transfer(*w, s1);
  }
  if (!w) return std::nullopt;
  // Each transfer leaves out the relative length of its part. On both routes the two lengths
  // multiply to s1 - s0, so one scaling by the width gives the integral.
  return finite_moments_copy(scale_moments(*w, width));
}

MomentTreeEntry moment_tree_entry(const MomentTree& tree, std::uint64_t start, std::uint64_t limit,
                                  std::uint64_t pass_through) {
  if (limit < 8) return {false, 0, pass_through};
  if (start % 8 != 0 || start >= tree.n) return {false, 0, start & 7};
  const std::uint64_t room = std::min(tree.n - start, limit);
  // Grows the block while it still fits and starts on its own alignment. With n = 64, start = 16
  // and limit = 40 it stops at 16, since 16 is not a multiple of 32.
  std::uint64_t f = 8;
  while (2 * f <= room && start % (2 * f) == 0) f *= 2;
  // Blocks of f cells begin at node n / f - 1, and start / f counts along that level. In the same
  // example the index is 4 + 1 - 1 = 4, which covers cells 16 to 31.
  const std::uint64_t index = tree.n / f + start / f - 1;
  base::ensure(index < tree.node_count, "moment tree node index is within the node count");
  return {true, index, f};
}

std::optional<MomentTreeBuild> moment_tree_build(std::span<const MomentTreePlanRow> rows,
                                                 std::span<const MomentTreeBank> banks) {
  if (rows.size() != banks.size()) return std::nullopt;
  // All rows are compared before any tree is built, so a mismatch in the last bank costs no moment
  // work.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!row_matches(rows[i], banks[i])) return std::nullopt;
  }
  const MonomialMomentMatrix matrix = monomial_moment_matrix();
  MomentTreeBuild build;
  build.reserve(banks.size());
  for (std::size_t i = 0; i < banks.size(); ++i) {
    const MomentTreePlanRow& row = rows[i];
    base::ensure(row.frames <= std::vector<MomentTree>().max_size(),
                 "moment tree frame count fits a record list");
    std::vector<MomentTree> trees;
    trees.reserve(row.frames);
    for (const PeriodicTableView& frame : banks[i].frames) {
      auto tree = build_tree(frame, row, matrix);
      if (!tree) return std::nullopt;
      trees.push_back(std::move(*tree));
    }
    build.push_back(std::move(trees));
  }
  return build;
}

}  // namespace veltrane::interval
