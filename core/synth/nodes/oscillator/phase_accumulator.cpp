#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
// Lanes of `saw_step_body` in one register (four in AVX2, two in SSE2):
// every operation is the scalar body's, lane by lane, with the advance's
// branches taken as selections of values each computed as the branch
// computes it. `Fused` gives the fused multiply-add, rounded once per lane.
using PhaseLanesX4 = double __attribute__((vector_size(32)));
using PhaseMaskX4 = std::int64_t __attribute__((vector_size(32)));
using PhaseLanesX2 = double __attribute__((vector_size(16)));
using PhaseMaskX2 = std::int64_t __attribute__((vector_size(16)));

// The fused multiply-add lane by lane: inside a function built for the FMA
// instructions it compiles to them, elsewhere to the library's; each rounds
// once, so the bits are the same.
struct PhaseFused {
  template <class V>
  [[gnu::always_inline]] static inline V apply(V a, V b, V c) noexcept {
    V r;
    for (std::size_t j = 0; j < sizeof(V) / sizeof(double); ++j) {
      r[j] = __builtin_fma(a[j], b[j], c[j]);
    }
    return r;
  }
};

template <class V>
struct PhasePairLanes {
  V hi;
  V lo;
};

template <class V>
[[gnu::always_inline]] inline PhasePairLanes<V> phase_lanes_two_sum(V a, V b) noexcept {
  const V s = a + b;
  const V bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

template <class V>
[[gnu::always_inline]] inline PhasePairLanes<V> phase_lanes_add(PhasePairLanes<V> a,
                                                                PhasePairLanes<V> b) noexcept {
  const PhasePairLanes<V> s = phase_lanes_two_sum(a.hi, b.hi);
  return phase_lanes_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

template <class V, class M>
[[gnu::always_inline]] inline V phase_lanes_select(M mask, V yes, V no) noexcept {
  return reinterpret_cast<V>((reinterpret_cast<M>(yes) & mask) | (reinterpret_cast<M>(no) & ~mask));
}

template <class V, class Fused>
[[gnu::always_inline]] inline V phase_lanes_read(V hi, V lo, V period, V reference) noexcept {
  const V offset_hi = period * reference;
  const V offset_lo = Fused::apply(period, reference, -offset_hi);
  const PhasePairLanes<V> difference = phase_lanes_two_sum(hi, -offset_hi);
  const PhasePairLanes<V> m = phase_lanes_two_sum(difference.hi, difference.lo + (lo - offset_lo));
  const V q = m.hi / period;
  return (Fused::apply(-q, period, m.hi) + m.lo) / period + q;
}

template <class V>
[[gnu::always_inline]] inline V phase_lanes_splat(double x) noexcept {
  V v;
  for (std::size_t j = 0; j < sizeof(V) / sizeof(double); ++j) v[j] = x;
  return v;
}

template <class V, class M, class Fused>
[[gnu::always_inline]] inline void saw_step_lanes_body(PhaseAccumulator64* const* accumulators,
                                                       const double* hz, std::size_t count,
                                                       const PhaseSawReadLanes& reads,
                                                       std::size_t first) noexcept {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  // Unused lanes repeat lane 0's values; nothing is stored for them.
  V hi{}, lo{}, period{}, f{};
  for (std::size_t j = 0; j < kLanes; ++j) {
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
  // `advance_sum(accumulator, hz, 1.0)`.
  const V product = f * one;
  const PhasePairLanes<V> step{product, Fused::apply(f, one, -product)};
  const PhasePairLanes<V> sum = phase_lanes_add<V>({hi, lo}, step);
  const PhasePairLanes<V> forward = phase_lanes_add<V>(sum, {-period, zero});
  const PhasePairLanes<V> backward = phase_lanes_add<V>(sum, {period, zero});
  const M old_zero = (hi == zero) & (lo == zero);
  const M sum_zero = (sum.hi == zero) & (sum.lo == zero);
  const M wraps_forward =
      (f > zero) & ((sum.hi > period) | ((sum.hi == period) & (sum.lo >= zero)));
  const M wraps_backward = ~wraps_forward & (f < zero) &
                           ((sum.hi < zero) | ((sum.hi == zero) & (sum.lo <= zero))) & ~old_zero;
  const M lands_inside = ~wraps_forward & ~wraps_backward & (sum.hi < zero);
  // A backward wrap to exactly 0 stays at 0.
  const M adds_period = (wraps_backward & ~sum_zero) | lands_inside;
  V new_hi = phase_lanes_select<V, M>(adds_period, backward.hi, sum.hi);
  V new_lo = phase_lanes_select<V, M>(adds_period, backward.lo, sum.lo);
  new_hi = phase_lanes_select<V, M>(wraps_forward, forward.hi, new_hi);
  new_lo = phase_lanes_select<V, M>(wraps_forward, forward.lo, new_lo);
  // hz of 0 leaves the sum as it was.
  const M moves = f != zero;
  new_hi = phase_lanes_select<V, M>(moves, new_hi, hi);
  new_lo = phase_lanes_select<V, M>(moves, new_lo, lo);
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
  saw_step_lanes_body<PhaseLanesX2, PhaseMaskX2, PhaseFused>(accumulators, hz, count, reads, first);
}
#endif

}  // namespace

void phase_accumulator_saw_step_lanes(PhaseAccumulator64* const* accumulators, const double* hz,
                                      std::size_t count, const PhaseSawReadLanes& reads) noexcept {
#ifdef VT_PHASE_FMA_FORMS
  const cpu::VectorLevel level = cpu::active_vector_level();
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
  for (std::size_t j = 0; j < count; ++j) {
    const PhaseSawReads single = phase_accumulator_saw_step(*accumulators[j], hz[j]);
    reads.from_zero[j] = single.from_zero;
    reads.from_one[j] = single.from_one;
    reads.from_half[j] = single.from_half;
  }
}

}  // namespace veltrane::synth

#undef VT_PHASE_FMA_FORMS
