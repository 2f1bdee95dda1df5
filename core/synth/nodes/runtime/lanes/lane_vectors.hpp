// Binary32 lanes of the grouped node steps in GCC's vector types. Each
// element's +, -, *, / and comparison is the IEEE operation on that element
// alone (the build contracts nothing into fused operations), so a body
// written once over `V` gives every lane the bits the same body gives a
// single `float`. `V` is `float` (one lane), `LanesX4` (SSE) or `LanesX8`
// (AVX2: instantiate inside a function compiled for it, with these helpers
// inlined there).
#pragma once

#include <cstddef>
#include <cstring>

namespace veltrane::synth::lanes {

using LanesX4 = float __attribute__((vector_size(16)));
using LanesX8 = float __attribute__((vector_size(32)));

template <class V>
inline constexpr std::size_t kWidth = sizeof(V) / sizeof(float);

// The widest group the lane arrays hold.
inline constexpr std::size_t kMaxLanes = 16;

// How many lanes one register of the active vector level takes.
enum class LaneWidth : unsigned char { One = 1, Four = 4, Eight = 8 };
LaneWidth active_lane_width() noexcept;

// Points a packed group's lanes at the group's value columns: lane `j`'s
// inputs start at `inputs + j` and its output lies at `outputs + j`.
template <class Group>
inline void point_lanes_at_columns(Group& group, std::size_t count, const float* inputs,
                                   float* outputs) noexcept {
  for (std::size_t j = 0; j < count; ++j) {
    group.inputs[j] = inputs + j;
    group.output[j] = outputs + j;
  }
  group.column_output = outputs;
}

template <class V>
[[gnu::always_inline]] inline V load(const float* p) noexcept {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(float* p, const V& v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V splat(float x) noexcept {
  if constexpr (sizeof(V) == sizeof(float)) {
    return x;
  } else {
    V v;
    for (std::size_t i = 0; i < kWidth<V>; ++i) v[i] = x;
    return v;
  }
}

// `m ? a : b` per lane, for a mask from a comparison of `V`s.
template <class V, class M>
[[gnu::always_inline]] inline V select(const M& m, const V& a, const V& b) noexcept {
  return m ? a : b;
}

// std::min(a, b) and std::max(a, b) with the standard's operand order, so a
// NaN lane takes the operand the standard's form returns.
template <class V>
[[gnu::always_inline]] inline V min_of(const V& a, const V& b) noexcept {
  return select<V>(b < a, b, a);
}
template <class V>
[[gnu::always_inline]] inline V max_of(const V& a, const V& b) noexcept {
  return select<V>(a < b, b, a);
}

// std::clamp(v, lo, hi).
template <class V>
[[gnu::always_inline]] inline V clamp_of(const V& v, const V& lo, const V& hi) noexcept {
  return select<V>(v < lo, lo, select<V>(hi < v, hi, v));
}

// std::isfinite per lane: x - x is 0 exactly for a finite x, NaN otherwise.
template <class V>
[[gnu::always_inline]] inline auto finite(const V& x) noexcept {
  return x - x == splat<V>(0.0f);
}

}  // namespace veltrane::synth::lanes
