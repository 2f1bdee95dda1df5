/*
 * Keeps an oscillator's phase as a two-double sum, hi + lo, in units of hz times duration, where
 * one cycle is period long, so the phase is the sum divided by period. Setting, advancing and
 * reading share that pair; a division happens when reading or timing a wrap, and no quotient is
 * written back, so division rounding does not build up from sample to sample. Each operation has
 * one inlined body, compiled for the baseline and again for FMA, with the choice made at run time.
 * The saw step takes three reads and then advances, for one accumulator or for several side by
 * side in vector registers.
 */
#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/base/internal_error.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/synth/nodes/oscillator/double_double.hpp"
#include "core/synth/nodes/oscillator/phase_lanes.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

using double_double::Pair;

// The largest double below 1, which keeps a clamped phase inside [0, 1).
constexpr double kLastPhaseBelowOne = 0.9999999999999999;

// The clamp is needed because a sum just under the period can still read as 1.0: with period
// 48000, hi 48000 and lo -1e-15 the quotient rounds to 1. A NaN becomes 0, since fmax returns its
// other operand.
double clamp_phase(double phase) noexcept {
  return std::fmin(kLastPhaseBelowOne, std::fmax(0.0, phase));
}

// (hi + lo) / divisor with the quotient's rounding error folded back in.
[[gnu::always_inline]] inline double compensated_quotient(Pair numerator, double divisor) noexcept {
  // q is rounded, so the fused step recovers what the division left over, hi - q x divisor. That
  // remainder and lo are divided separately and added last, as a small correction to q.
  const double q = numerator.hi / divisor;
  return (math::fma(-q, divisor, numerator.hi) + numerator.lo) / divisor + q;
}

// The time of a wrap lies inside the advanced duration; a duration that
// cannot hold one means the caller broke its contract.
double wrap_time_within(double time, double duration) {
  base::ensure(duration >= 0.0, "min > max, or either was NaN");
  // The operand order matters for a NaN time: the comparison inside std::max is then false and 0.0
  // is kept.
  return std::min(duration, std::max(0.0, time));
}

bool is_zero(Pair value) noexcept { return value.hi == 0.0 && value.lo == 0.0; }

}  // namespace

namespace {

// Gives the phase minus the reference. With period 48000 and a sum of 12000, reference 0.5 gives
// (12000 - 24000) / 48000 = -0.25. Subtracting before the division keeps a small distance to the
// reference accurate, where dividing first would round it away.
[[gnu::always_inline]] inline double phase_read_body(const PhaseAccumulator64& accumulator,
                                                     double reference) noexcept {
  const Pair offset = double_double::two_product(accumulator.period, reference);
  const Pair difference = double_double::two_sum(accumulator.hi, -offset.hi);
  const Pair m =
      double_double::two_sum(difference.hi, difference.lo + (accumulator.lo - offset.lo));
  return compensated_quotient(m, accumulator.period);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VT_PHASE_FMA_FORMS 1
// The read and the advance built for the FMA instructions: their fused
// multiply-adds become single instructions instead of library calls. Only
// the explicit fused operations change form (contraction stays off), and
// each rounds exactly once either way, so the bits are the baseline's.
const bool kPhaseFma = [] {
  // Needed before the feature query because this runs during static initialisation, possibly ahead
  // of the runtime's own processor detection. Until then the flag reads false and callers take the
  // baseline form, which gives the same bits.
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

// The body must be inlined here to be compiled with FMA; a plain call would run its baseline code.
[[gnu::target("fma")]] double phase_read_fma(const PhaseAccumulator64& accumulator,
                                             double reference) noexcept {
  return phase_read_body(accumulator, reference);
}
#endif

}  // namespace

// The result is not clamped: it is negative whenever the phase lies below the reference.
double phase_accumulator_read(const PhaseAccumulator64& accumulator, double reference) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  if (kPhaseFma) return phase_read_fma(accumulator, reference);
#endif
  return phase_read_body(accumulator, reference);
}

void phase_accumulator_set(PhaseAccumulator64& accumulator, double phase) noexcept {
  // fmod keeps the sign of its operand, so a negative phase needs one period added: -0.25 at
  // period 48000 gives -12000, then 36000, which reads as 0.75. Whole numbers land on 0.
  const double f = std::fmod(phase, 1.0);
  Pair value = double_double::two_product(f, accumulator.period);
  if (f < 0.0) value = double_double::add(value, {accumulator.period, 0.0});
  accumulator.hi = value.hi;
  accumulator.lo = value.lo;
}

namespace {

enum class Wrap : std::uint8_t { None, Forward, Backward };

// Adds hz x duration exactly and wraps at most once; the new sum is stored.
[[gnu::always_inline]] inline Wrap advance_sum(PhaseAccumulator64& accumulator, double hz,
                                               double duration) noexcept {
  // Kept for the backward case, which has to know whether the move began at exactly 0.
  const Pair old_sum{accumulator.hi, accumulator.lo};
  const double period = accumulator.period;
  Pair sum = double_double::add(old_sum, double_double::two_product(hz, duration));
  Wrap wrap = Wrap::None;
  // The high part decides and the low part breaks a tie, so hi equal to period with a negative lo
  // is still inside the cycle. Reaching the period exactly wraps: 47000 + 2000 becomes 1000, and
  // 46000 + 2000 becomes 0. One period is removed at most, so a step must stay shorter than a
  // cycle.
  if (hz > 0.0 && (sum.hi > period || (sum.hi == period && sum.lo >= 0.0))) {
    sum = double_double::add(sum, {-period, 0.0});
    wrap = Wrap::Forward;
  } else if (hz < 0.0 && (sum.hi < 0.0 || (sum.hi == 0.0 && sum.lo <= 0.0)) && !is_zero(old_sum)) {
    // Landing on exactly 0 counts as a backward wrap but stays at 0, as adding the period would
    // give phase 1, outside the cycle.
    if (!is_zero(sum)) sum = double_double::add(sum, {period, 0.0});
    wrap = Wrap::Backward;
  } else if (sum.hi < 0.0) {
    // Moving backward from exactly 0 is not a wrap event, but the phase
    // still has to land inside the cycle.
    sum = double_double::add(sum, {period, 0.0});
  }
  accumulator.hi = sum.hi;
  accumulator.lo = sum.lo;
  return wrap;
}

}  // namespace

// Advances and also reports the clamped phase on both sides and when the wrap fell within the
// duration. Without a wrap, wrap_time equals the duration.
PhaseAdvance phase_accumulator_advance(PhaseAccumulator64& accumulator, double hz,
                                       double duration) {
  // Copied first because advance_sum overwrites the accumulator, while the wrap time is measured
  // from the old position.
  const Pair old_sum{accumulator.hi, accumulator.lo};
  const double period = accumulator.period;
  PhaseAdvance result;
  result.phase_before = clamp_phase(phase_accumulator_read(accumulator, 0.0));
  result.wrap_time = duration;
  switch (advance_sum(accumulator, hz, duration)) {
    case Wrap::Forward: {
      // The distance left to the end of the cycle, divided by the speed: from 47000 at 2000 Hz
      // with period 48000, 1000 / 2000 puts the wrap at 0.5.
      const Pair remaining = double_double::add({period, 0.0}, {-old_sum.hi, -old_sum.lo});
      result.wrap_time = wrap_time_within(compensated_quotient(remaining, hz), duration);
      result.wrapped = true;
      result.direction = 1;
      break;
    }
    case Wrap::Backward:
      // Going backward, the distance to the wrap is the old sum itself: from 500 at -1000 Hz, 500
      // / 1000 gives 0.5.
      result.wrap_time = wrap_time_within(compensated_quotient(old_sum, -hz), duration);
      result.wrapped = true;
      result.direction = -1;
      break;
    case Wrap::None:
      break;
  }
  result.phase_after = clamp_phase(phase_accumulator_read(accumulator, 0.0));
  return result;
}

namespace {

#ifdef VT_PHASE_FMA_FORMS
[[gnu::target("fma")]] void phase_advance_sum_fma(PhaseAccumulator64& accumulator, double hz,
                                                  double duration) noexcept {
  advance_sum(accumulator, hz, duration);
}
#endif

}  // namespace

// The same move without reads or wrap timing, for callers that need just the new sum.
void phase_accumulator_advance_sum(PhaseAccumulator64& accumulator, double hz,
                                   double duration) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  if (kPhaseFma) {
    phase_advance_sum_fma(accumulator, hz, duration);
    return;
  }
#endif
  advance_sum(accumulator, hz, duration);
}

namespace {

// The reads come before the advance, so they belong to the current sample. A sum of 12000 at
// period 48000 gives 0.25, -0.75 and -0.25.
[[gnu::always_inline]] inline PhaseSawReads saw_step_body(PhaseAccumulator64& accumulator,
                                                          double hz) noexcept {
  PhaseSawReads reads;
  reads.from_zero = phase_read_body(accumulator, 0.0);
  reads.from_one = phase_read_body(accumulator, 1.0);
  reads.from_half = phase_read_body(accumulator, 0.5);
  // At 0 Hz the stored pair keeps its exact bits.
  if (hz != 0.0) advance_sum(accumulator, hz, 1.0);
  return reads;
}

#ifdef VT_PHASE_FMA_FORMS
[[gnu::target("fma")]] PhaseSawReads saw_step_fma(PhaseAccumulator64& accumulator,
                                                  double hz) noexcept {
  return saw_step_body(accumulator, hz);
}
#endif

}  // namespace

PhaseSawReads phase_accumulator_saw_step(PhaseAccumulator64& accumulator, double hz) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  if (kPhaseFma) return saw_step_fma(accumulator, hz);
#endif
  return saw_step_body(accumulator, hz);
}

namespace {

#ifdef VT_PHASE_FMA_FORMS
// Loads all its lanes before storing any, so the accumulators must be distinct: one listed twice
// in a register would advance once instead of twice. count must be at least 1, since lane 0 fills
// the spare lanes. The callers have already moved accumulators and hz, so first offsets the read
// arrays alone.
template <class V, class M, class Fused>
[[gnu::always_inline]] inline void saw_step_lanes_body(PhaseAccumulator64* const* accumulators,
                                                       const double* hz, std::size_t count,
                                                       const PhaseSawReadLanes& reads,
                                                       std::size_t first) noexcept {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  // Unused lanes repeat lane 0's values; nothing is stored for them.
  V hi{}, lo{}, period{}, f{};
  for (std::size_t j = 0; j < kLanes; ++j) {
    // Keeps the loads inside the caller's arrays and gives spare lanes a real period to divide by.
    const std::size_t from = j < count ? j : 0;
    hi[j] = accumulators[from]->hi;
    lo[j] = accumulators[from]->lo;
    period[j] = accumulators[from]->period;
    f[j] = hz[from];
  }
  const V zero = phase_lanes_splat<V>(0.0);
  const V one = phase_lanes_splat<V>(1.0);
  const V half = phase_lanes_splat<V>(0.5);
  const V from_zero = phase_lanes_read<V, Fused>(hi, lo, period, zero);
  const V from_one = phase_lanes_read<V, Fused>(hi, lo, period, one);
  const V from_half = phase_lanes_read<V, Fused>(hi, lo, period, half);
  V new_hi;
  V new_lo;
  phase_lanes_advance<V, M, Fused>(hi, lo, period, f, new_hi, new_lo);
  // Whole registers: the arrays have room for them.
  std::memcpy(reads.from_zero + first, &from_zero, sizeof from_zero);
  std::memcpy(reads.from_one + first, &from_one, sizeof from_one);
  std::memcpy(reads.from_half + first, &from_half, sizeof from_half);
  for (std::size_t j = 0; j < count && j < kLanes; ++j) {
    accumulators[j]->hi = new_hi[j];
    accumulators[j]->lo = new_lo[j];
  }
}

[[gnu::target("avx2,fma")]] void saw_step_lanes4(PhaseAccumulator64* const* accumulators,
                                                 const double* hz, std::size_t count,
                                                 const PhaseSawReadLanes& reads,
                                                 std::size_t first) noexcept {
  saw_step_lanes_body<PhaseLanesX4, PhaseMaskX4, PhaseFused>(accumulators, hz, count, reads, first);
}

[[gnu::target("fma")]] void saw_step_lanes2_fma(PhaseAccumulator64* const* accumulators,
                                                const double* hz, std::size_t count,
                                                const PhaseSawReadLanes& reads,
                                                std::size_t first) noexcept {
  saw_step_lanes_body<PhaseLanesX2, PhaseMaskX2, PhaseFused>(accumulators, hz, count, reads, first);
}

void saw_step_lanes2(PhaseAccumulator64* const* accumulators, const double* hz, std::size_t count,
                     const PhaseSawReadLanes& reads, std::size_t first) noexcept {
  saw_step_lanes_body<PhaseLanesX2, PhaseMaskX2, PhaseFusedSplit>(accumulators, hz, count, reads,
                                                                  first);
}
#endif

}  // namespace

// The read arrays need room for count rounded up to whole registers: 5 lanes in registers of four
// write entries 0 to 7. A count of 0 touches nothing.
void phase_accumulator_saw_step_lanes(PhaseAccumulator64* const* accumulators, const double* hz,
                                      std::size_t count, const PhaseSawReadLanes& reads) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  const cpu::VectorLevel level = cpu::active_vector_level();
  // Both conditions are needed, as the four-lane form is built with AVX2 and FMA instructions.
  if (kPhaseFma && level >= cpu::VectorLevel::Avx2) {
    for (std::size_t first = 0; first < count; first += 4) {
      saw_step_lanes4(accumulators + first, hz + first, std::min<std::size_t>(4, count - first),
                      reads, first);
    }
    return;
  }
  // Below, two lanes a register: with the fused instructions where the
  // processor has them (the scalar form uses them there too).
  if (level >= cpu::VectorLevel::Sse41) {
    for (std::size_t first = 0; first < count; first += 2) {
      const std::size_t lanes = std::min<std::size_t>(2, count - first);
      if (kPhaseFma) {
        saw_step_lanes2_fma(accumulators + first, hz + first, lanes, reads, first);
      } else {
        saw_step_lanes2(accumulators + first, hz + first, lanes, reads, first);
      }
    }
    return;
  }
#endif
  // Reached below SSE4.1 or on other processors; this path writes exactly count entries.
  for (std::size_t j = 0; j < count; ++j) {
    const PhaseSawReads single = phase_accumulator_saw_step(*accumulators[j], hz[j]);
    reads.from_zero[j] = single.from_zero;
    reads.from_one[j] = single.from_one;
    reads.from_half[j] = single.from_half;
  }
}

}  // namespace veltrane::synth

#undef VT_PHASE_FMA_FORMS
