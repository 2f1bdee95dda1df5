// Small routines of the moment20 wavetable mixture: the moment table plan of a
// frame set, the mixture of two adjacent frames at a position, and the
// outward-rounded position, rounding and frame-difference bounds. A scalar x
// enters the interval operations as [x, x] (a NaN as the whole line), and a
// sum or product with an exactly zero interval operand is skipped so exact
// zeros stay exact. Plain arithmetic; allocation only in the planner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/interval/enclosure.hpp"
#include "core/interval/harmonic_coefficient.hpp"
#include "core/interval/taylor_model.hpp"
#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::synth {

// Codes of the caller's storage plan error.
enum class FrameSetPlanError : std::uint8_t {
  InvalidFrameSet = 0,
  SizeOverflow = 1,
};

// One moment pair (w, c): c frames of tables of s = 32 (w + 1) cells, each
// with d = 8 (w + 1) - 1 tree nodes of 128 bytes.
struct MomentTablePlan {
  std::uint64_t frames = 0;
  std::uint64_t record_bytes = 0;
  std::uint64_t harmonic_limit = 0;
  std::uint64_t cells = 0;
  std::uint64_t nodes = 0;
  std::uint64_t node_bytes = 0;
  std::uint64_t frame_length = 0;
};

struct MomentTablesPlan {
  std::vector<MomentTablePlan> tables;
  std::uint64_t count = 0;
  std::uint64_t list_bytes = 0;
  storage::StorageSize size;
};

// The plan of m pairs (harmonic limit w, frame count c), including the list
// of plans itself (16 bytes a pair, one allocation).
tl::expected<MomentTablesPlan, FrameSetPlanError> plan_moment_tables(
    std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs);

// One frame of a frame set as its table records it.
struct FrameTableEntry {
  std::uint64_t identity = 0;
  std::uint64_t harmonic_count = 0;
  friend bool operator==(const FrameTableEntry&, const FrameTableEntry&) = default;
};

struct FrameTablePlan {
  std::vector<FrameTableEntry> frames;
  std::uint64_t frame_count = 0;
  // 24 bytes a frame.
  std::uint64_t frame_table_bytes = 0;
  // H, the largest harmonic count, and the shared harmonic table's 384 H
  // bytes.
  std::uint64_t largest_harmonic_count = 0;
  std::uint64_t harmonic_table_bytes = 0;
  // The frame table itself: its bytes in one allocation.
  storage::StorageSize size;
};

// `InvalidFrameSet` without frames or with H outside 1..=2047,
// `SizeOverflow` when the table's bytes do not fit 64 bits.
tl::expected<FrameTablePlan, FrameSetPlanError> plan_frame_table(
    std::span<const FrameTableEntry> frames);

struct FrameSetStorage {
  FrameTablePlan frame_table;
  storage::StorageSize partials;
  MomentTablesPlan moments;
  std::uint64_t moment_count = 0;
  std::uint64_t moment_bytes = 0;
  storage::StorageSize size;
};

// Adds the frame table, the partial storage and the moment plan of the first
// m pairs, plus 8 bytes a moment and one allocation when m > 0. The moment
// plan's errors pass through; more moments than pairs is `InvalidFrameSet`.
tl::expected<FrameSetStorage, FrameSetPlanError> sum_frame_set_storage(
    FrameTablePlan frame_table, storage::StorageSize partials,
    std::span<const std::pair<std::uint64_t, std::uint64_t>> moment_pairs,
    std::uint64_t moment_count);

// One frame of a frame set: its identity and harmonic count as the plan
// records them, and its harmonic entries (each a list of complex
// coefficients c_1 ..).
struct FrameSetFrame {
  std::uint64_t identity = 0;
  std::uint64_t harmonic_count = 0;
  std::vector<std::vector<interval::HarmonicCoefficient>> harmonic_entries;
};

// A prepared frame set: the harmonic table shared by every preparation, which
// holds the reservation of the plan's harmonic storage until its last
// reference goes, the frames, and per frame one Taylor preparation per
// harmonic entry, in the entries' order.
struct PreparedFrameSet {
  std::shared_ptr<const interval::HarmonicTaylorTable> harmonic_table;
  std::vector<FrameSetFrame> frames;
  std::vector<std::vector<interval::PeriodicTaylorModel>> preparations;
};

// Reserves the plan's harmonic table (384 H bytes in one allocation) from
// `budget` and prepares every harmonic entry of every frame on it. Absent
// when the plan's frames do not match the frames one for one in identity and
// harmonic count, the reservation is refused, or a preparation is refused;
// whatever was reserved is then given back.
std::optional<PreparedFrameSet> prepare_frame_set(
    const FrameTablePlan& plan, std::vector<FrameSetFrame> frames,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

struct MixtureMember {
  std::uint64_t frame = 0;
  // -0.0 for the first member of a pair, +0.0 otherwise.
  double lead = 0.0;
  double trail = 0.0;
  interval::Enclosure weight{1.0, 1.0};
  std::uint8_t kind = 0;
};

// Marks the second member of a single-member mixture.
inline constexpr std::uint8_t kSingleMemberKind = 2;

struct FrameMixture {
  MixtureMember first;
  MixtureMember second;
  bool single() const noexcept { return second.kind == kSingleMemberKind; }
};

// Frames a and b blended at position t in [0, 1]: frame a alone at t = 0 or
// when a = b, frame b alone at t = 1, else weights [1 - t] and [t].
FrameMixture frame_mixture_at(std::uint64_t a, std::uint64_t b, std::uint8_t kind, double t);

struct WeightedInterval {
  double lower = 0.0;
  double upper = 0.0;
  interval::Enclosure weight{0.0, 0.0};
  std::uint8_t kind = 0;
};

// [-hi, -lo] with weight 1 - w; only the kind 2 (no interval) unless the
// bounds are finite and ordered.
WeightedInterval complement_weighted_interval(const WeightedInterval& value);

// A bound within [0, 1] of the relative position error of [a, b] against the
// origin c over a width d.
interval::Enclosure position_error_bound(double a, double b, double c, double d);

// x 2^-53 + 2^-1074, outward.
interval::Enclosure rounding_allowance(double x);

// An upper bound of the sup-norm distance between the waveforms of two
// harmonic lists (re, im): 2 x the sum of |delta re| + |delta im|, a missing
// entry counting as zero; exactly 0 for equal lists.
double frame_difference_bound(std::span<const std::pair<double, double>> p,
                              std::span<const std::pair<double, double>> q);
// The same over harmonic coefficients, without copying them.
double harmonic_difference_bound(std::span<const interval::HarmonicCoefficient> p,
                                 std::span<const interval::HarmonicCoefficient> q);

}  // namespace veltrane::synth
