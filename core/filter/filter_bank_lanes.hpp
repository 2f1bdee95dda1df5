// The packed filter bank's step over its lanes, for one vector width: every
// operation is the scalar section's, lane by lane, in its order, so each
// lane rounds exactly as `filter_bank_process` does. Included by the
// baseline source, by the source compiled for AVX and by the grouped node
// step; everything here has internal linkage, so the AVX source's copies
// are never shared with the baseline's (a shared one could be kept for the
// baseline path as well).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/filter/filter_bank.hpp"

// The x86 minimum and maximum below are named by their builtins, which GCC
// declares for the AVX forms only once a header built for AVX is seen.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace veltrane::filter {

// The AVX form (lanes: kFilterBankLanes results); call only where the
// processor has AVX.
void filter_bank_step_lanes_avx(PackedFilterBank& packed, float input, float* lanes) noexcept;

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
constexpr std::size_t kChunks = kFilterBankLanes / kWidth<V>;

template <class V>
[[gnu::always_inline]] inline V load(const float* from) noexcept {
  V v;
  __builtin_memcpy(&v, from, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(float* to, V v) noexcept {
  __builtin_memcpy(to, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V splat(float value) noexcept {
  V v;
  for (std::size_t i = 0; i < kWidth<V>; ++i) v[i] = value;
  return v;
}

template <class V, class M>
[[gnu::always_inline]] inline V magnitude(V v) noexcept {
  return reinterpret_cast<V>(reinterpret_cast<M>(v) & 0x7fffffff);
}

// `clamp_to(value, lower, upper)` lane by lane: each comparison and choice
// is the scalar one (a NaN stays), which the processors' minimum and
// maximum make in one instruction each. GCC writes the vector choices as a
// comparison and a blend, so on x86 the instructions are named: `max(a, b)`
// is `a > b ? a : b` and `min(a, b)` is `a < b ? a : b`, each `b` on a NaN.
template <class V>
[[gnu::always_inline]] inline V clamped(V value, V lower, V upper) noexcept {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
  if constexpr (kWidth<V> == 8) {
    return __builtin_ia32_minps256(upper, __builtin_ia32_maxps256(lower, value));
  } else if constexpr (kWidth<V> == 4) {
    return __builtin_ia32_minps(upper, __builtin_ia32_maxps(lower, value));
  }
#endif
  const V raised = value < lower ? lower : value;
  return upper < raised ? upper : raised;
}

// `std::fabs(state) < kFlushBelow ? 0 : state`.
template <class V, class M>
[[gnu::always_inline]] inline V flushed(V state) noexcept {
  const M small = magnitude<V, M>(state) < splat<V>(kFlushBelow);
  return reinterpret_cast<V>(reinterpret_cast<M>(state) & ~small);
}

// Lanes with all bits set where `value` is finite.
template <class V, class M>
[[gnu::always_inline]] inline M finite(V value) noexcept {
  return magnitude<V, M>(value) <= splat<V>(std::numeric_limits<float>::max());
}

// `sanitize_signal`: non-finite to 0, then the clamp's comparisons in its
// order.
template <class V, class M>
[[gnu::always_inline]] inline V sanitized(V value) noexcept {
  const V held = clamped<V>(value, splat<V>(-1e6f), splat<V>(1e6f));
  return reinterpret_cast<V>(reinterpret_cast<M>(held) & finite<V, M>(value));
}

// Chunk C's stage response: the bank's sections lie in its fixed order
// (low-pass, twelve band-passes, high-pass, then the silent lanes), so which
// of the stage's responses each lane takes is known where the code is
// written. The silent lanes answer 0.
template <class V, class M, std::size_t C>
[[gnu::always_inline]] inline V response(V lp, V bp_gain, V hp) noexcept {
  static_assert(kFilterBankSections == 14 && kFilterBankLanes == 16);
  if constexpr (kWidth<V> == 8) {
    if constexpr (C == 0) return __builtin_shufflevector(lp, bp_gain, 0, 9, 10, 11, 12, 13, 14, 15);
    const V mixed = __builtin_shufflevector(bp_gain, hp, 0, 1, 2, 3, 4, 13, 6, 7);
    return reinterpret_cast<V>(reinterpret_cast<M>(mixed) & M{-1, -1, -1, -1, -1, -1, 0, 0});
  } else {
    static_assert(kWidth<V> == 4);
    if constexpr (C == 0) return __builtin_shufflevector(lp, bp_gain, 0, 5, 6, 7);
    if constexpr (C == 1 || C == 2) return bp_gain;
    const V mixed = __builtin_shufflevector(bp_gain, hp, 0, 5, 2, 3);
    return reinterpret_cast<V>(reinterpret_cast<M>(mixed) & M{-1, -1, 0, 0});
  }
}

// One stage of chunk C (sections C W .. C W + W - 1) on `signal`: its states
// stepped, flushed and stored, its response returned.
template <class V, class M, std::size_t C>
[[gnu::always_inline]] inline V stage_step(PackedFilterBankStage& stage, V signal,
                                           V gain) noexcept {
  constexpr std::size_t first = C * kWidth<V>;
  const V two = splat<V>(2.0f);
  const V a1 = load<V>(&stage.a1[first]);
  const V a2 = load<V>(&stage.a2[first]);
  const V a3 = load<V>(&stage.a3[first]);
  const V ic1 = load<V>(&stage.ic1eq[first]);
  const V ic2 = load<V>(&stage.ic2eq[first]);
  // `tpt_svf_tick`'s operations in its order, then the flush.
  const V bp = (signal - ic2) * a2 + a1 * ic1;
  const V lp = (signal - ic2) * a3 + (a2 * ic1 + ic2);
  store<V>(&stage.ic1eq[first], flushed<V, M>(two * bp - ic1));
  store<V>(&stage.ic2eq[first], flushed<V, M>(two * lp - ic2));
  // Only the chunk holding the high band needs its high-pass response.
  V hp{};
  if constexpr (C + 1 == kChunks<V>) hp = signal - load<V>(&stage.k[first]) * bp - lp;
  return response<V, M, C>(lp, bp * gain, hp);
}

// Both stages of chunks C.. on `x`, the chunks' chains written side by side
// so that they overlap; each chunk's sanitised responses into `out[C]`.
template <class V, class M, std::size_t C = 0>
[[gnu::always_inline]] inline void step_chunks(PackedFilterBank& packed, V x, V* out) noexcept {
  if constexpr (C < kChunks<V>) {
    constexpr std::size_t first = C * kWidth<V>;
    const V gain = load<V>(&packed.gain[first]);
    const V signal = stage_step<V, M, C>(packed.stages[0], x, gain);
    out[C] = sanitized<V, M>(stage_step<V, M, C>(packed.stages[1], signal, gain));
    step_chunks<V, M, C + 1>(packed, x, out);
  }
}

// Both stages of every section on the sanitised `input`; the sanitised
// responses, chunk by chunk, into `out` (kChunks<V> registers).
template <class V, class M>
[[gnu::always_inline]] inline void step_registers(PackedFilterBank& packed, float input,
                                                  V* out) noexcept {
  step_chunks<V, M>(packed, splat<V>(input), out);
}

// `step_chunks` for `N` distinct banks, bank n on `x[n]` into `out[n]`: the
// banks' chains of each chunk written side by side, so that they overlap.
template <class V, class M, std::size_t N, std::size_t C = 0>
[[gnu::always_inline]] inline void step_chunks_n(PackedFilterBank* const* banks, const V* x,
                                                 V (*out)[kChunks<V>]) noexcept {
  if constexpr (C < kChunks<V>) {
    constexpr std::size_t first = C * kWidth<V>;
    V gain[N];
    V signal[N];
#pragma GCC unroll 8
    for (std::size_t n = 0; n < N; ++n) gain[n] = load<V>(&banks[n]->gain[first]);
#pragma GCC unroll 8
    for (std::size_t n = 0; n < N; ++n) {
      signal[n] = stage_step<V, M, C>(banks[n]->stages[0], x[n], gain[n]);
    }
#pragma GCC unroll 8
    for (std::size_t n = 0; n < N; ++n) {
      out[n][C] = sanitized<V, M>(stage_step<V, M, C>(banks[n]->stages[1], signal[n], gain[n]));
    }
    step_chunks_n<V, M, N, C + 1>(banks, x, out);
  }
}

// Both stages of every section on the sanitised `input`; each lane's result
// (sanitised) into `lanes`.
template <class V, class M>
[[gnu::always_inline]] inline void step(PackedFilterBank& packed, float input,
                                        float* lanes) noexcept {
  V out[kChunks<V>];
  step_registers<V, M>(packed, input, out);
  for (std::size_t c = 0; c < kChunks<V>; ++c) store<V>(lanes + c * kWidth<V>, out[c]);
}

}  // namespace
}  // namespace bank_lanes
}  // namespace veltrane::filter
