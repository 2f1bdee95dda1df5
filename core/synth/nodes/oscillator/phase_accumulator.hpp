// The double-precision oscillator phase: an unevaluated double-double sum of
// phase x period, with the period equal to the sample rate, so that a phase
// advanced by a frequency in hertz per sample moves by an exact integer for
// integral frequencies and never drifts from rounding of frequency / rate.
// The hard-sync phase law advances its accumulators with the same operations.
//
// Allocates nothing; audio-thread safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::synth {

struct PhaseAccumulator64 {
  double hi = 0.0;
  double lo = 0.0;
  double period = 1.0;
};

// The outcome of one advance. Phases are clamped to [0, 0.9999999999999999].
struct PhaseAdvance {
  bool wrapped = false;
  // When within the advanced duration the wrap happened; the whole duration
  // when there was none.
  double wrap_time = 0.0;
  // +1 forward, -1 backward; meaningful only when wrapped.
  std::int8_t direction = 1;
  double phase_before = 0.0;
  double phase_after = 0.0;
};

// The phase minus `reference`, in cycles, at full precision near the
// reference: reading relative to a point near the phase (an edge of the
// waveform) keeps the digits that a plain phase would lose there.
double phase_accumulator_read(const PhaseAccumulator64& accumulator, double reference) noexcept;

// Sets the phase to `phase` modulo 1. The caller turns a non-finite phase into
// 0 first.
void phase_accumulator_set(PhaseAccumulator64& accumulator, double phase) noexcept;

// Adds the exact product hz x duration and wraps at most once. A negative
// duration together with a wrap is an internal error; callers never pass one.
PhaseAdvance phase_accumulator_advance(PhaseAccumulator64& accumulator, double hz, double duration);

// The same new phase as `phase_accumulator_advance`, without its report: for
// the oscillators, which read only the phase.
void phase_accumulator_advance_sum(PhaseAccumulator64& accumulator, double hz,
                                   double duration) noexcept;

// A saw sample's reads of the phase, relative to 0, 1 and 1/2, each with the
// bits of `phase_accumulator_read`.
struct PhaseSawReads {
  double from_zero = 0.0;
  double from_one = 0.0;
  double from_half = 0.0;
};

// The three reads, then the advance of `phase_accumulator_advance_sum` by
// hz x 1 when hz is not 0: the same results as those calls in that order.
// The reads are independent, so their divisions overlap instead of each
// waiting for the last.
PhaseSawReads phase_accumulator_saw_step(PhaseAccumulator64& accumulator, double hz) noexcept;

// The reads of several saws side by side, one array a read, each with room
// for the lane count rounded up to a multiple of four (a register's lanes
// past the count are written with values of no meaning).
struct PhaseSawReadLanes {
  double* from_zero;
  double* from_one;
  double* from_half;
};

// `phase_accumulator_saw_step` for `count` distinct accumulators, lane j's
// reads into element j of `reads` from `accumulators[j]` at `hz[j]`: each
// lane's bits are the single call's. Where the active level reaches AVX2 and
// the processor has FMA, four lanes step in one register; at the SSE4.1 and
// AVX levels two (SSE2 operations).
void phase_accumulator_saw_step_lanes(PhaseAccumulator64* const* accumulators, const double* hz,
                                      std::size_t count, const PhaseSawReadLanes& reads) noexcept;

}  // namespace veltrane::synth
