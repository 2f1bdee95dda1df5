// Numeric helpers shared by every area: saturating float-to-integer
// conversion and integer arithmetic, min/max/clamp whose NaN behaviour is stated, and access to the
// bit patterns of binary32 and binary64 values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace veltrane::base {

// Converts toward zero, saturating at the integer's range; NaN gives 0.
template <class Int, class Float>
constexpr Int saturating_cast(Float value) noexcept {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (value != value) return 0;
  // The bounds are exact in Float: the integer range limits are powers of two
  // (or one less, which is why the upper test is ">=" against 2^N).
  constexpr Float lower = static_cast<Float>(std::numeric_limits<Int>::min());
  constexpr Float upper_exclusive =
      static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
  if (value <= lower) return std::numeric_limits<Int>::min();
  if (value >= upper_exclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Integer sums, differences and products that stop at the type's range
// instead of wrapping: counters, sizes and frame positions that must never
// come round to small values. Both operands have one type (as in C++26's
// add_sat, sub_sat, mul_sat), so no call widens or narrows silently.
template <class Int>
constexpr Int saturating_add(Int a, Int b) noexcept {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
  constexpr Int lowest = std::numeric_limits<Int>::min();
  constexpr Int highest = std::numeric_limits<Int>::max();
  if (b > 0 && a > highest - b) return highest;
  if constexpr (std::is_signed_v<Int>) {
    if (b < 0 && a < lowest - b) return lowest;
  }
  return static_cast<Int>(a + b);
}
template <class Int>
constexpr Int saturating_sub(Int a, Int b) noexcept {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
  constexpr Int lowest = std::numeric_limits<Int>::min();
  constexpr Int highest = std::numeric_limits<Int>::max();
  if constexpr (std::is_signed_v<Int>) {
    if (b < 0 && a > highest + b) return highest;
    if (b > 0 && a < lowest + b) return lowest;
  } else {
    if (a < b) return lowest;
  }
  return static_cast<Int>(a - b);
}
// Unsigned only: the products saturated here are counts and sizes.
template <class Unsigned>
constexpr Unsigned saturating_mul(Unsigned a, Unsigned b) noexcept {
  static_assert(std::is_unsigned_v<Unsigned> && !std::is_same_v<Unsigned, bool>);
  constexpr Unsigned highest = std::numeric_limits<Unsigned>::max();
  if (a != 0 && b > highest / a) return highest;
  return static_cast<Unsigned>(a * b);
}

// min/max/clamp that return NaN whenever an operand is NaN.
template <class Float>
constexpr Float min_propagating_nan(Float a, Float b) noexcept {
  if (a != a) return a;
  if (b != b) return b;
  return b < a ? b : a;
}
template <class Float>
constexpr Float max_propagating_nan(Float a, Float b) noexcept {
  if (a != a) return a;
  if (b != b) return b;
  return a < b ? b : a;
}

// min/max that ignore a NaN operand (NaN only when both are NaN).
template <class Float>
constexpr Float min_ignoring_nan(Float a, Float b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
template <class Float>
constexpr Float max_ignoring_nan(Float a, Float b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}

// Clamps into [lower, upper]; a NaN value stays NaN.
template <class Float>
constexpr Float clamp_propagating_nan(Float value, Float lower, Float upper) noexcept {
  if (value != value) return value;
  return value < lower ? lower : (upper < value ? upper : value);
}

// Clamps into [lower, upper]; a NaN value becomes `fallback`.
template <class Float>
constexpr Float clamp_or(Float value, Float lower, Float upper, Float fallback) noexcept {
  if (value != value) return fallback;
  return value < lower ? lower : (upper < value ? upper : value);
}

constexpr std::uint32_t bits_of(float value) noexcept {
  return std::bit_cast<std::uint32_t>(value);
}
constexpr std::uint64_t bits_of(double value) noexcept {
  return std::bit_cast<std::uint64_t>(value);
}
constexpr float float_from_bits(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }
constexpr double double_from_bits(std::uint64_t bits) noexcept {
  return std::bit_cast<double>(bits);
}

// The next representable value toward +infinity / -infinity; NaN and the
// infinity in that direction are returned unchanged.
float next_up(float value) noexcept;
double next_up(double value) noexcept;
float next_down(float value) noexcept;
double next_down(double value) noexcept;

}  // namespace veltrane::base
