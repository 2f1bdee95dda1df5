// Moment trees: the degree-7 Bernstein moments of every aligned block of 8,
// 16, ..., n cells of a periodic table, stored per frame in heap order so a
// run of k cells costs O(log k) lookups. The transfers turn the moments of a
// sub-interval of the unit step into that sub-interval's contribution to the
// step's moments. Building allocates (preparation); lookups, transfers and
// placements allocate nothing and may run on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

// m_k = (1 / L) x integral over I of f(x) B_k((x - lo) / L), k = 0 .. 7.
struct BernsteinMoments {
  std::array<Enclosure, 8> m;
};
static_assert(sizeof(BernsteinMoments) == 128);

// What the wavetable storage plan says about the trees of one bank: F frames
// of tables of n = 32 (b + 1) cells.
struct MomentTreePlanRow {
  std::uint64_t frames = 0;
  // F x the frame record charge; not read here.
  std::uint64_t frame_record_bytes = 0;
  std::uint64_t harmonic_limit = 0;
  std::uint64_t cells_per_frame = 0;
  // n / 4 - 1: every aligned block of 8 cells and more.
  std::uint64_t node_count = 0;
  // node_count x 128; not read here.
  std::uint64_t node_bytes_per_frame = 0;
  std::uint64_t frame_length = 0;
};
static_assert(sizeof(MomentTreePlanRow) == 7 * sizeof(std::uint64_t));

// One frame's tree. Node 0 covers the frame, node i has children 2i + 1 and
// 2i + 2; blocks of 2^h cells are the n / 2^h nodes from n / 2^h - 1.
struct MomentTree {
  std::vector<BernsteinMoments> nodes;
  std::uint64_t node_count = 0;
  std::uint64_t n = 0;
  // The largest sum |c_j| and sum j |c_j| over the frame's cells: bounds of
  // |p| and |p'| on every cell.
  double value_bound = 0.0;
  double slope_bound = 0.0;
};
// What one tree record occupies, for the wavetable storage plan.
inline constexpr std::uint64_t kMomentTreeRecordBytes = sizeof(MomentTree);
inline constexpr std::uint64_t kMomentTreeNodeBytes = sizeof(BernsteinMoments);

// One bank's frame tables and the harmonic limit they were built for.
struct MomentTreeBank {
  std::uint64_t harmonic_limit = 0;
  std::span<const PeriodicTableView> frames;
};

// Per bank, in bank order, the trees of its frames in frame order.
using MomentTreeBuild = std::vector<std::vector<MomentTree>>;

// G[k][j] encloses the integral over [0, 1] of t^j B_k(t).
using MonomialMomentMatrix = std::array<std::array<Enclosure, 8>, 8>;
MonomialMomentMatrix monomial_moment_matrix();

// Builds every tree of every bank. Absent, with nothing kept, when the plan
// and the tables disagree (bank count, harmonic limit, frame count, cells per
// frame, a frame length that is not a power of two of at least 8) or any
// coefficient or moment is not finite. A plan with fewer than n / 4 - 1 nodes
// or a frame count beyond what a list can hold is an internal error.
std::optional<MomentTreeBuild> moment_tree_build(std::span<const MomentTreePlanRow> rows,
                                                 std::span<const MomentTreeBank> banks);

// The stored node that starts at cell `start`, no longer than `limit` cells.
// When present, `value` is its block size; otherwise it is `pass_through`
// (limit below 8) or start AND 7 (start unaligned or past the frame).
struct MomentTreeEntry {
  bool present = false;
  std::uint64_t node = 0;
  std::uint64_t value = 0;
};
MomentTreeEntry moment_tree_entry(const MomentTree& tree, std::uint64_t start, std::uint64_t limit,
                                  std::uint64_t pass_through);

// L(s)^T mu: moments over [0, s] in that interval's own coordinate, as
// (1 / s) times their contribution to the moments over [0, 1].
std::optional<BernsteinMoments> moments_left_transfer(const BernsteinMoments& mu,
                                                      const Enclosure& s) noexcept;
// R(s)^T mu: the same for the right part [s, 1].
std::optional<BernsteinMoments> moments_right_transfer(const BernsteinMoments& mu,
                                                       const Enclosure& s) noexcept;
// The parent of two half-blocks, first half first.
std::optional<BernsteinMoments> merge_moment_halves(const BernsteinMoments& first,
                                                    const BernsteinMoments& second) noexcept;
// The moments of a cell polynomial over its cell.
std::optional<BernsteinMoments> cell_bernstein_moments(const CellPolynomial& cell,
                                                       const MonomialMomentMatrix& g) noexcept;

// The contribution integral over [s0, s1] of f(x) B_k(x) dx of the signal
// whose own moments over [s0, s1] are mu (read backwards with `mirror`). s0
// and s1 lie in [0, 1] with s0.lower <= s1.upper; absent otherwise.
std::optional<BernsteinMoments> place_moments(const BernsteinMoments& mu, const Enclosure& s0,
                                              const Enclosure& s1, bool mirror) noexcept;

}  // namespace veltrane::interval
