// The dense alignment stage of a moment source: delays the prefilter's 32
// points and 32 enclosures of each output sample by 28 dense samples, so
// that the return stage receives the previous sample's last 28 followed by
// the current sample's first 4, and checks every new value for finiteness.
// The given block is only read; the successor travels in the output.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kAlignmentHeld = 28;
inline constexpr std::size_t kAlignmentOffset = kDenseIntervals - kAlignmentHeld;

struct DenseAlignmentBlock {
  // Dense samples 4..31 of the previous output sample.
  std::array<interval::Enclosure, kAlignmentHeld> enclosures{};
  std::array<double, kAlignmentHeld> points{};
};

struct DenseAlignmentOutput {
  std::array<interval::Enclosure, kDenseIntervals> enclosures{};
  std::array<double, kDenseIntervals> points{};
  DenseAlignmentBlock successor;
};

struct DenseAlignmentFailure {
  // 0: a point; 1: an enclosure.
  std::uint8_t which = 0;
  std::uint64_t index = 0;
  friend bool operator==(const DenseAlignmentFailure&, const DenseAlignmentFailure&) = default;
};

// enclosures[j + offset]; an index above 31 is an internal error.
interval::Enclosure dense_history_entry(std::span<const interval::Enclosure, kDenseIntervals> all,
                                        std::size_t offset, std::size_t j);

// Points are examined before enclosures.
tl::expected<void, DenseAlignmentFailure> dense_alignment_stage(
    const DenseAlignmentBlock& block, std::span<const double, kDenseIntervals> points,
    std::span<const interval::Enclosure, kDenseIntervals> enclosures, DenseAlignmentOutput& out);

}  // namespace veltrane::synth
