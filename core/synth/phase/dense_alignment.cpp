/*
 * Splices a held block and the first new samples into one output, after two finiteness passes that
 * finish before the first write, so a failed call leaves the output as it was. The successor must
 * be given to the next call as its block for the delay to carry on.
 */
#include "core/synth/phase/dense_alignment.hpp"

#include <cmath>

#include "core/base/bounds.hpp"

namespace veltrane::synth {

interval::Enclosure dense_history_entry(std::span<const interval::Enclosure, kDenseIntervals> all,
                                        std::size_t offset, std::size_t j) {
  base::check_index(j + offset, kDenseIntervals);
  return all[j + offset];
}

tl::expected<void, DenseAlignmentFailure> dense_alignment_stage(
    const DenseAlignmentBlock& block, std::span<const double, kDenseIntervals> points,
    std::span<const interval::Enclosure, kDenseIntervals> enclosures, DenseAlignmentOutput& out) {
  for (std::size_t i = 0; i < kDenseIntervals; ++i) {
    if (!std::isfinite(points[i])) return tl::unexpected(DenseAlignmentFailure{0, i});
  }
  for (std::size_t i = 0; i < kDenseIntervals; ++i) {
    if (!std::isfinite(enclosures[i].lower) || !std::isfinite(enclosures[i].upper)) {
      return tl::unexpected(DenseAlignmentFailure{1, i});
    }
  }
  // Held values are not checked again here.
  for (std::size_t i = 0; i < kAlignmentHeld; ++i) {
    out.points[i] = block.points[i];
    out.enclosures[i] = block.enclosures[i];
  }
  for (std::size_t i = 0; i < kAlignmentOffset; ++i) {
    out.points[kAlignmentHeld + i] = points[i];
    out.enclosures[kAlignmentHeld + i] = enclosures[i];
  }
  // Entry j takes new sample j + 4, so the last one, j = 27, reads sample 31.
  for (std::size_t j = 0; j < kAlignmentHeld; ++j) {
    out.successor.points[j] = points[j + kAlignmentOffset];
    out.successor.enclosures[j] = dense_history_entry(enclosures, kAlignmentOffset, j);
  }
  return {};
}

}  // namespace veltrane::synth
