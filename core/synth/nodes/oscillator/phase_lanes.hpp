// The double-precision phase's lane forms: several accumulators' reads and
// advances side by side in one vector register, for the grouped oscillators.
// Internal to the oscillator's sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/fused_multiply_add.hpp"

namespace veltrane::synth {
namespace {

// Lanes of `saw_step_body` in one register (four in AVX2, two in SSE2):
// every operation is the scalar body's, lane by lane, with the advance's
// branches taken as selections of values each computed as the branch
// computes it. `Fused` gives the fused multiply-add, rounded once per lane.
using PhaseLanesX4 = double __attribute__((vector_size(32)));
using PhaseMaskX4 = std::int64_t __attribute__((vector_size(32)));
using PhaseLanesX2 = double __attribute__((vector_size(16)));
using PhaseMaskX2 = std::int64_t __attribute__((vector_size(16)));

// The fused multiply-add lane by lane, for functions built for the FMA
// instructions (elsewhere it would be the C library's, which does not round
// once on every system: PhaseFusedSplit is for those).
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

// The engine's own fused multiply-add lane by lane, rounded once as the
// instruction does, for functions built without the FMA instructions.
struct PhaseFusedSplit {
  template <class V>
  [[gnu::always_inline]] static inline V apply(V a, V b, V c) noexcept {
    V r;
    for (std::size_t j = 0; j < sizeof(V) / sizeof(double); ++j) {
      r[j] = math::fma(a[j], b[j], c[j]);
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

// `advance_sum(accumulator, hz, 1.0)` of the phase accumulator, lane by lane:
// the new sum of each lane whose frequency f moves it, the old one of a lane
// at rest.
template <class V, class M, class Fused>
[[gnu::always_inline]] inline void phase_lanes_advance(V hi, V lo, V period, V f, V& new_hi,
                                                       V& new_lo) noexcept {
  const V zero = phase_lanes_splat<V>(0.0);
  const V one = phase_lanes_splat<V>(1.0);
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
  new_hi = phase_lanes_select<V, M>(adds_period, backward.hi, sum.hi);
  new_lo = phase_lanes_select<V, M>(adds_period, backward.lo, sum.lo);
  new_hi = phase_lanes_select<V, M>(wraps_forward, forward.hi, new_hi);
  new_lo = phase_lanes_select<V, M>(wraps_forward, forward.lo, new_lo);
  // hz of 0 leaves the sum as it was.
  const M moves = f != zero;
  new_hi = phase_lanes_select<V, M>(moves, new_hi, hi);
  new_lo = phase_lanes_select<V, M>(moves, new_lo, lo);
}

}  // namespace
}  // namespace veltrane::synth
