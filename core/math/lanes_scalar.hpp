// One double at a time: the lane type that defines every result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace veltrane::math::lanes {
namespace {

struct ScalarLanes {
  using V = double;
  using M = bool;
  static constexpr std::uint64_t kSignBit = 0x8000000000000000u;
  static constexpr std::size_t kLanes = 1;

  static V load(const double* p) { return *p; }
  static void store(double* p, V v) { *p = v; }

  static V set(double c) { return c; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }
  static V div(V a, V b) { return a / b; }
  static M lt(V a, V b) { return a < b; }
  static M gt(V a, V b) { return a > b; }
  static M is_nan(V a) { return a != a; }
  static M either(M a, M b) { return a || b; }
  static M both(M a, M b) { return a && b; }
  static bool any(M m) { return m; }
  static bool all(M m) { return m; }
  static V select(M m, V a, V b) { return m ? a : b; }
  // The sign bit cleared (also of a NaN), without a trip through an integer register.
  static V abs(V a) { return __builtin_fabs(a); }
  static V sign(V a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & kSignBit); }
  static V flip(V a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ kSignBit); }
  // a's sign bit is clear, so copying s's sign is the bitwise or.
  static V with_sign(V a, V s) { return __builtin_copysign(a, s); }
  // table[index] for an integer-valued index inside the table.
  static V gather(const double* table, V index) {
    return table[static_cast<std::size_t>(static_cast<long>(index))];
  }
  // The biased exponent field of a (non-negative) as a double, and a's
  // significand with the exponent of 1 (in [1, 2) for a normal a).
  static V exponent_field(V a) {
    return static_cast<double>(std::bit_cast<std::uint64_t>(a) >> 52);
  }
  static V significand(V a) {
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & 0x000fffffffffffffu) |
                                 0x3ff0000000000000u);
  }
  // For s = n + 1.5 × 2^52 (an integer n in its low bits): the entry of
  // the table at ((bits of s) + offset) & mask, and 2^(((bits of s) +
  // offset) >> shift) with the high bits falling off.
  static V gather_bits(const double* table, V s, std::uint64_t offset, std::uint64_t mask) {
    return table[(std::bit_cast<std::uint64_t>(s) + offset) & mask];
  }
  // Both entries of the pair at ((bits of s) + offset) & mask.
  static void gather_pair_bits(const double* pairs, V s, std::uint64_t offset, std::uint64_t mask,
                               V& hi, V& lo) {
    const std::uint64_t i = (std::bit_cast<std::uint64_t>(s) + offset) & mask;
    hi = pairs[2 * i];
    lo = pairs[2 * i + 1];
  }
  static V pow2_bits(V s, std::uint64_t offset, int shift) {
    return std::bit_cast<double>((((std::bit_cast<std::uint64_t>(s) + offset) >> shift) + 1023u)
                                 << 52);
  }
  // k + 1.5 × 2^52 holds k in its low bits; shifted into the exponent field
  // with the bias, the high bits fall off.
  static V pow2(V k) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(k + 6755399441055744.0);
    return std::bit_cast<double>((bits + 1023u) << 52);
  }
};

}  // namespace
}  // namespace veltrane::math::lanes
