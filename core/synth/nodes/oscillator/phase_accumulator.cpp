#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/synth/nodes/oscillator/double_double.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

using double_double::Pair;

constexpr double kLastPhaseBelowOne = 0.9999999999999999;

double clamp_phase(double phase) noexcept {
  return std::fmin(kLastPhaseBelowOne, std::fmax(0.0, phase));
}

// (hi + lo) / divisor with the quotient's rounding error folded back in.
[[gnu::always_inline]] inline double compensated_quotient(Pair numerator, double divisor) noexcept {
  const double q = numerator.hi / divisor;
  return (std::fma(-q, divisor, numerator.hi) + numerator.lo) / divisor + q;
}

// The time of a wrap lies inside the advanced duration; a duration that
// cannot hold one means the caller broke its contract.
double wrap_time_within(double time, double duration) {
  base::ensure(duration >= 0.0, "min > max, or either was NaN");
  return std::min(duration, std::max(0.0, time));
}

bool is_zero(Pair value) noexcept { return value.hi == 0.0 && value.lo == 0.0; }

}  // namespace

namespace {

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
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

[[gnu::target("fma")]] double phase_read_fma(const PhaseAccumulator64& accumulator,
                                             double reference) noexcept {
  return phase_read_body(accumulator, reference);
}
#endif

}  // namespace

double phase_accumulator_read(const PhaseAccumulator64& accumulator, double reference) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  if (kPhaseFma) return phase_read_fma(accumulator, reference);
#endif
  return phase_read_body(accumulator, reference);
}

void phase_accumulator_set(PhaseAccumulator64& accumulator, double phase) noexcept {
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
  const Pair old_sum{accumulator.hi, accumulator.lo};
  const double period = accumulator.period;
  Pair sum = double_double::add(old_sum, double_double::two_product(hz, duration));
  Wrap wrap = Wrap::None;
  if (hz > 0.0 && (sum.hi > period || (sum.hi == period && sum.lo >= 0.0))) {
    sum = double_double::add(sum, {-period, 0.0});
    wrap = Wrap::Forward;
  } else if (hz < 0.0 && (sum.hi < 0.0 || (sum.hi == 0.0 && sum.lo <= 0.0)) && !is_zero(old_sum)) {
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

PhaseAdvance phase_accumulator_advance(PhaseAccumulator64& accumulator, double hz,
                                       double duration) {
  const Pair old_sum{accumulator.hi, accumulator.lo};
  const double period = accumulator.period;
  PhaseAdvance result;
  result.phase_before = clamp_phase(phase_accumulator_read(accumulator, 0.0));
  result.wrap_time = duration;
  switch (advance_sum(accumulator, hz, duration)) {
    case Wrap::Forward: {
      const Pair remaining = double_double::add({period, 0.0}, {-old_sum.hi, -old_sum.lo});
      result.wrap_time = wrap_time_within(compensated_quotient(remaining, hz), duration);
      result.wrapped = true;
      result.direction = 1;
      break;
    }
    case Wrap::Backward:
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

[[gnu::always_inline]] inline PhaseSawReads saw_step_body(PhaseAccumulator64& accumulator,
                                                          double hz) noexcept {
  PhaseSawReads reads;
  reads.from_zero = phase_read_body(accumulator, 0.0);
  reads.from_one = phase_read_body(accumulator, 1.0);
  reads.from_half = phase_read_body(accumulator, 0.5);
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
// Four lanes of `saw_step_body` in one register: every operation is the
// scalar body's, lane by lane, with the advance's branches taken as
// selections of values each computed as the branch computes it.
using PhaseLanes = double __attribute__((vector_size(32)));
using PhaseMask = std::int64_t __attribute__((vector_size(32)));

struct PhasePairLanes {
  PhaseLanes hi;
  PhaseLanes lo;
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PhaseLanes phase_lanes_fma(
    PhaseLanes a, PhaseLanes b, PhaseLanes c) noexcept {
  return __builtin_ia32_vfmaddpd256(a, b, c);
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PhasePairLanes phase_lanes_two_sum(
    PhaseLanes a, PhaseLanes b) noexcept {
  const PhaseLanes s = a + b;
  const PhaseLanes bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PhasePairLanes phase_lanes_add(
    PhasePairLanes a, PhasePairLanes b) noexcept {
  const PhasePairLanes s = phase_lanes_two_sum(a.hi, b.hi);
  return phase_lanes_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PhaseLanes phase_lanes_select(
    PhaseMask mask, PhaseLanes yes, PhaseLanes no) noexcept {
  return reinterpret_cast<PhaseLanes>((reinterpret_cast<PhaseMask>(yes) & mask) |
                                      (reinterpret_cast<PhaseMask>(no) & ~mask));
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline PhaseLanes phase_lanes_read(
    PhaseLanes hi, PhaseLanes lo, PhaseLanes period, PhaseLanes reference) noexcept {
  const PhaseLanes offset_hi = period * reference;
  const PhaseLanes offset_lo = phase_lanes_fma(period, reference, -offset_hi);
  const PhasePairLanes difference = phase_lanes_two_sum(hi, -offset_hi);
  const PhasePairLanes m = phase_lanes_two_sum(difference.hi, difference.lo + (lo - offset_lo));
  const PhaseLanes q = m.hi / period;
  return (phase_lanes_fma(-q, period, m.hi) + m.lo) / period + q;
}

[[gnu::target("avx2,fma")]] void saw_step_lanes4(PhaseAccumulator64* const* accumulators,
                                                 const double* hz, std::size_t count,
                                                 PhaseSawReads* reads) noexcept {
  // Unused lanes repeat lane 0's values; nothing is stored for them.
  PhaseLanes hi, lo, period, f;
  for (std::size_t j = 0; j < 4; ++j) {
    const std::size_t from = j < count ? j : 0;
    hi[j] = accumulators[from]->hi;
    lo[j] = accumulators[from]->lo;
    period[j] = accumulators[from]->period;
    f[j] = hz[from];
  }
  const PhaseLanes zero = PhaseLanes{0.0, 0.0, 0.0, 0.0};
  const PhaseLanes one = PhaseLanes{1.0, 1.0, 1.0, 1.0};
  const PhaseLanes half = PhaseLanes{0.5, 0.5, 0.5, 0.5};
  const PhaseLanes from_zero = phase_lanes_read(hi, lo, period, zero);
  const PhaseLanes from_one = phase_lanes_read(hi, lo, period, one);
  const PhaseLanes from_half = phase_lanes_read(hi, lo, period, half);
  // `advance_sum(accumulator, hz, 1.0)`.
  const PhaseLanes product = f * one;
  const PhasePairLanes step{product, phase_lanes_fma(f, one, -product)};
  const PhasePairLanes sum = phase_lanes_add({hi, lo}, step);
  const PhasePairLanes forward = phase_lanes_add(sum, {-period, zero});
  const PhasePairLanes backward = phase_lanes_add(sum, {period, zero});
  const PhaseMask old_zero = (hi == zero) & (lo == zero);
  const PhaseMask sum_zero = (sum.hi == zero) & (sum.lo == zero);
  const PhaseMask wraps_forward =
      (f > zero) & ((sum.hi > period) | ((sum.hi == period) & (sum.lo >= zero)));
  const PhaseMask wraps_backward = ~wraps_forward & (f < zero) &
                                   ((sum.hi < zero) | ((sum.hi == zero) & (sum.lo <= zero))) &
                                   ~old_zero;
  const PhaseMask lands_inside = ~wraps_forward & ~wraps_backward & (sum.hi < zero);
  // A backward wrap to exactly 0 stays at 0.
  const PhaseMask adds_period = (wraps_backward & ~sum_zero) | lands_inside;
  PhaseLanes new_hi = phase_lanes_select(adds_period, backward.hi, sum.hi);
  PhaseLanes new_lo = phase_lanes_select(adds_period, backward.lo, sum.lo);
  new_hi = phase_lanes_select(wraps_forward, forward.hi, new_hi);
  new_lo = phase_lanes_select(wraps_forward, forward.lo, new_lo);
  // hz of 0 leaves the sum as it was.
  const PhaseMask moves = f != zero;
  new_hi = phase_lanes_select(moves, new_hi, hi);
  new_lo = phase_lanes_select(moves, new_lo, lo);
  for (std::size_t j = 0; j < count; ++j) {
    reads[j] = PhaseSawReads{from_zero[j], from_one[j], from_half[j]};
    accumulators[j]->hi = new_hi[j];
    accumulators[j]->lo = new_lo[j];
  }
}
#endif

}  // namespace

void phase_accumulator_saw_step_lanes(PhaseAccumulator64* const* accumulators, const double* hz,
                                      std::size_t count, PhaseSawReads* reads) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  if (kPhaseFma && cpu::active_vector_level() >= cpu::VectorLevel::Avx2) {
    for (std::size_t first = 0; first < count; first += 4) {
      saw_step_lanes4(accumulators + first, hz + first, std::min<std::size_t>(4, count - first),
                      reads + first);
    }
    return;
  }
#endif
  for (std::size_t j = 0; j < count; ++j) {
    reads[j] = phase_accumulator_saw_step(*accumulators[j], hz[j]);
  }
}

}  // namespace veltrane::synth

#undef VT_PHASE_FMA_FORMS
