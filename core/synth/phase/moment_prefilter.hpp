// The moment prefilter of a moment source: the 32 dense intervals' Bernstein
// moments of one output sample become 32 values of the 32-times-rate signal
// smoothed by the degree-7 cardinal B-spline, computed exactly from the
// moments rather than by sampling. Each call gives plain binary64 point
// values from the moment midpoints and outward-rounded enclosures from the
// moment enclosures. The kernel is built once per program and shared; every
// source keeps its own history, which a call reads and hands back advanced.
// Audio thread; nothing here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/storage/shared_backing.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPrefilterTaps = 8;
inline constexpr std::int64_t kPrefilterDenominator = 5040;

// M[m][j]: 5040 times the coefficient of B_j(t) in N(m + 1 - t), lag m.
using PrefilterNumerators = std::array<std::array<std::int64_t, 8>, 8>;

struct PreparedMomentPrefilter {
  // K[m][j] = M[m][j] / 5040, correctly rounded.
  std::array<std::array<double, 8>, 8> point{};
  // [M, M] / [5040, 5040] rounded outward; exactly [0, 0] where M is 0.
  std::array<std::array<interval::Enclosure, 8>, 8> enclosure{};
  // 1 selects the 256-bit form of the packed enclosure kernel.
  std::uint8_t wide_path = 0;
};

// The program's kernel as a counted reference: a piece of the node
// resources' backing, or an owned allocation of the same type.
using MomentPrefilterRef = storage::SharedBacking<PreparedMomentPrefilter>;

struct MomentPrefilterHistory {
  // The moment midpoints of the 8 latest dense intervals.
  std::array<std::array<double, 8>, 8> points{};
  // The slot the next dense interval takes; it holds the one 8 steps back.
  std::uint64_t point_index = 0;
  // Slot (head + j) mod 8: the moments of dense interval 24 + j of the
  // previous output sample.
  std::array<std::array<interval::Enclosure, 8>, 8> enclosures{};
  std::uint64_t enclosure_head = 0;
};

struct MomentPrefilterOutput {
  std::array<interval::Enclosure, kDenseIntervals> enclosures{};
  std::array<double, kDenseIntervals> points{};
  MomentPrefilterHistory history;
};

struct MomentPrefilterFailure {
  // 0: a point output is not finite; 1: an enclosure is not finite, or the
  // two histories are out of step (index 0).
  std::uint8_t kind = 0;
  std::uint64_t interval_index = 0;
  friend bool operator==(const MomentPrefilterFailure&, const MomentPrefilterFailure&) = default;
};

using MomentInputs = std::span<const IntervalMoments, kDenseIntervals>;

// Computed exactly and checked: non-negative, mirror-symmetric, columns
// summing to 5040 (an internal error otherwise; the table is constant).
PrefilterNumerators bspline_bernstein_numerators();

// Control side; `wide_path` from the processor's AVX2 support.
PreparedMomentPrefilter prepare_moment_prefilter();
PreparedMomentPrefilter prepare_moment_prefilter(std::uint8_t wide_path);

// The kernel as a counted reference paid for by `reservation` (exactly the
// record's size, or unbudgeted for an owned allocation).
MomentPrefilterRef share_moment_prefilter(storage::SynthesisReservation reservation);

// Moment j of dense interval k - m: from `moments` when k >= m, else from
// the previous sample's ring. k - m < 32 and j < 8 (an internal error
// otherwise).
interval::Enclosure prefilter_window_enclosure(const MomentPrefilterHistory& history,
                                               MomentInputs moments, std::size_t m, std::size_t j,
                                               std::size_t k);

// The 32 output enclosures into `out` and the advanced ring into
// `out.history`, or the first failing dense interval.
tl::expected<void, std::uint64_t> moment_prefilter_enclosure(
    const PreparedMomentPrefilter& prefilter, const MomentPrefilterHistory& history,
    MomentInputs moments, MomentPrefilterOutput& out);

// `history` is only read. On success `out` holds the 32 enclosures, the 32
// point values and the advanced history; on failure `out` is unspecified.
tl::expected<void, MomentPrefilterFailure> moment_prefilter_block(
    const PreparedMomentPrefilter& prefilter, const MomentPrefilterHistory& history,
    MomentInputs moments, MomentPrefilterOutput& out);

}  // namespace veltrane::synth
