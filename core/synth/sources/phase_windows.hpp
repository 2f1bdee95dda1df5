// The phase windows of the affine table reader: where one of the 32 dense
// sub-steps of an output step starts on a table period, which table cells a
// straight phase line crosses in one sub-step, and where inside one cell the
// line is at a time fraction of the sub-step. Outward-rounded intervals on
// the audio thread; nothing allocates. Each answers nothing rather than a
// wrong window, and the reader then leaves its fast path.
#pragma once

#include <cstdint>
#include <optional>

#include "core/interval/enclosure.hpp"

namespace veltrane::synth {

// The start of a sub-step as a point on the period and the advance per
// sub-step, with a radius that covers representing both by points.
struct PhaseStepWindow {
  double centre = 0.0;  // in [0, 1]
  double step = 0.0;
  double radius = 0.0;
  friend bool operator==(const PhaseStepWindow&, const PhaseStepWindow&) = default;
};

// The cells [first, first + direction (count - 1)] (unwrapped indices) that
// the line from `position` to `position + increment` (in table samples)
// crosses.
struct PhaseCellSpan {
  double position = 0.0;
  double increment = 0.0;
  std::int64_t first = 0;
  std::int32_t direction = 1;
  std::uint64_t count = 1;  // 1 ..= 128
  friend bool operator==(const PhaseCellSpan&, const PhaseCellSpan&) = default;
};

// A range of positions inside one cell, both ends in [0, 1].
struct PhaseFractionRange {
  double lower = 0.0;
  double upper = 0.0;
  friend bool operator==(const PhaseFractionRange&, const PhaseFractionRange&) = default;
};

// Sub-step i (0 ..= 31) of an output step whose phase (cycles) starts in
// `phase` and advances `increment` cycles per output step.
std::optional<PhaseStepWindow> phase_step_window(const interval::Enclosure& phase, double increment,
                                                 std::uint64_t i) noexcept;

// The cells of a table of n samples (a power of two in 8 ..= 65536) that a
// sub-step starting at period fraction p and advancing q crosses; at most
// 128 cells.
std::optional<PhaseCellSpan> phase_cell_span(double p, double q, std::uint64_t n) noexcept;

// p0 + p1 [a, b] - c, clamped into [0, 1]: the positions inside cell c of the
// line at the time fractions [a, b].
std::optional<PhaseFractionRange> phase_fraction_range(double p0, double p1,
                                                       const interval::Enclosure& fraction,
                                                       std::int64_t c) noexcept;

}  // namespace veltrane::synth
