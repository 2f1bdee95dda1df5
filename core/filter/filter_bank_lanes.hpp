// The packed filter bank's step over its lanes, for one vector width: every
// operation is the scalar section's, lane by lane, in its order, so each
// lane rounds exactly as `filter_bank_process` does. Included by the
// baseline source and by the source compiled for AVX; everything here has
// internal linkage, so the AVX source's copies are never shared with the
// baseline's (a shared one could be kept for the baseline path as well).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/filter/filter_bank.hpp"

namespace veltrane::filter {

// The AVX form (lanes: kFilterBankLanes results); call only where the
// processor has AVX.
void filter_bank_step_lanes_avx(PackedFilterBank& packed, float input, float* lanes) noexcept;
// `filter_bank_step_lanes_avx` for several banks at once.
void filter_bank_step_group_avx(PackedFilterBank* const* banks, const float* inputs,
                                std::size_t count, float* lanes) noexcept;

namespace bank_lanes {
namespace {

using Vector4 = float __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));
using Vector8 = float __attribute__((vector_size(32)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));

// Below this magnitude a decaying state is flushed to 0.
constexpr float kFlushBelow = 1e-30f;

template <class V>
constexpr std::size_t kWidth = sizeof(V) / sizeof(float);

template <class V>
V load(const float* from) noexcept {
  V v;
  __builtin_memcpy(&v, from, sizeof v);
  return v;
}

template <class M>
M load_mask(const std::uint32_t* from) noexcept {
  M m;
  __builtin_memcpy(&m, from, sizeof m);
  return m;
}

template <class V>
void store(float* to, V v) noexcept {
  __builtin_memcpy(to, &v, sizeof v);
}

template <class V>
V splat(float value) noexcept {
  V v;
  for (std::size_t i = 0; i < kWidth<V>; ++i) v[i] = value;
  return v;
}

template <class V, class M>
V select(M mask, V yes, V no) noexcept {
  return reinterpret_cast<V>((reinterpret_cast<M>(yes) & mask) | (reinterpret_cast<M>(no) & ~mask));
}

template <class V, class M>
V magnitude(V v) noexcept {
  return reinterpret_cast<V>(reinterpret_cast<M>(v) & 0x7fffffff);
}

// `std::fabs(state) < kFlushBelow ? 0 : state`.
template <class V, class M>
V flushed(V state) noexcept {
  const M small = magnitude<V, M>(state) < splat<V>(kFlushBelow);
  return reinterpret_cast<V>(reinterpret_cast<M>(state) & ~small);
}

// `sanitize_signal`: non-finite to 0, then the clamp's comparisons in its
// order.
template <class V, class M>
V sanitized(V value) noexcept {
  const V lower = splat<V>(-1e6f);
  const V upper = splat<V>(1e6f);
  const V raised = select<V, M>(value < lower, lower, value);
  const V clamped = select<V, M>(upper < raised, upper, raised);
  const M finite = magnitude<V, M>(value) <= splat<V>(std::numeric_limits<float>::max());
  return reinterpret_cast<V>(reinterpret_cast<M>(clamped) & finite);
}

// Both stages of every section on the sanitised `input`; each lane's result
// (sanitised) into `lanes`.
template <class V, class M>
void step(PackedFilterBank& packed, float input, float* lanes) noexcept {
  constexpr std::size_t kW = kWidth<V>;
  const V x = splat<V>(input);
  const V two = splat<V>(2.0f);
  for (std::size_t first = 0; first < kFilterBankLanes; first += kW) {
    const M lowpass = load_mask<M>(&packed.lowpass[first]);
    const M bandpass = load_mask<M>(&packed.bandpass[first]);
    const M highpass = load_mask<M>(&packed.highpass[first]);
    const V gain = load<V>(&packed.gain[first]);
    V signal = x;
    for (std::size_t s = 0; s < 2; ++s) {
      PackedFilterBankStage& stage = packed.stages[s];
      const V a1 = load<V>(&stage.a1[first]);
      const V a2 = load<V>(&stage.a2[first]);
      const V a3 = load<V>(&stage.a3[first]);
      const V k = load<V>(&stage.k[first]);
      const V ic1 = load<V>(&stage.ic1eq[first]);
      const V ic2 = load<V>(&stage.ic2eq[first]);
      // `tpt_svf_tick`'s operations in its order, then the flush.
      const V bp = (signal - ic2) * a2 + a1 * ic1;
      const V lp = (signal - ic2) * a3 + (a2 * ic1 + ic2);
      store<V>(&stage.ic1eq[first], flushed<V, M>(two * bp - ic1));
      store<V>(&stage.ic2eq[first], flushed<V, M>(two * lp - ic2));
      const V hp = signal - k * bp - lp;
      signal = reinterpret_cast<V>((reinterpret_cast<M>(lp) & lowpass) |
                                   (reinterpret_cast<M>(bp * gain) & bandpass) |
                                   (reinterpret_cast<M>(hp) & highpass));
    }
    store<V>(lanes + first, sanitized<V, M>(signal));
  }
}

// `step` for `count` distinct banks, bank j on `inputs[j]` into the
// kFilterBankLanes results at `lanes + j * kFilterBankLanes`. Each bank's
// operations are `step`'s; the banks' vectors of one group of sections are
// stepped side by side, so their dependent chains overlap.
template <class V, class M>
void step_group(PackedFilterBank* const* banks, const float* inputs, std::size_t count,
                float* lanes) noexcept {
  constexpr std::size_t kW = kWidth<V>;
  const V two = splat<V>(2.0f);
  for (std::size_t first = 0; first < kFilterBankLanes; first += kW) {
    for (std::size_t j = 0; j < count; ++j) {
      PackedFilterBank& packed = *banks[j];
      const M lowpass = load_mask<M>(&packed.lowpass[first]);
      const M bandpass = load_mask<M>(&packed.bandpass[first]);
      const M highpass = load_mask<M>(&packed.highpass[first]);
      const V gain = load<V>(&packed.gain[first]);
      V signal = splat<V>(inputs[j]);
      for (std::size_t s = 0; s < 2; ++s) {
        PackedFilterBankStage& stage = packed.stages[s];
        const V a1 = load<V>(&stage.a1[first]);
        const V a2 = load<V>(&stage.a2[first]);
        const V a3 = load<V>(&stage.a3[first]);
        const V k = load<V>(&stage.k[first]);
        const V ic1 = load<V>(&stage.ic1eq[first]);
        const V ic2 = load<V>(&stage.ic2eq[first]);
        const V bp = (signal - ic2) * a2 + a1 * ic1;
        const V lp = (signal - ic2) * a3 + (a2 * ic1 + ic2);
        store<V>(&stage.ic1eq[first], flushed<V, M>(two * bp - ic1));
        store<V>(&stage.ic2eq[first], flushed<V, M>(two * lp - ic2));
        const V hp = signal - k * bp - lp;
        signal = reinterpret_cast<V>((reinterpret_cast<M>(lp) & lowpass) |
                                     (reinterpret_cast<M>(bp * gain) & bandpass) |
                                     (reinterpret_cast<M>(hp) & highpass));
      }
      store<V>(lanes + j * kFilterBankLanes + first, sanitized<V, M>(signal));
    }
  }
}

}  // namespace
}  // namespace bank_lanes
}  // namespace veltrane::filter
