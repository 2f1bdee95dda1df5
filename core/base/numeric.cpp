/*
 * Finds neighbouring floating-point values by stepping their bit patterns as integers; stepping
 * down is stepping up mirrored through negation.
 */
#include "core/base/numeric.hpp"

namespace veltrane::base {
namespace {

template <class Float, class Bits>
Float step_up(Float value) noexcept {
  if (value != value || value == std::numeric_limits<Float>::infinity()) return value;
  // Both zeros leave here: negative zero's bits minus one would be a NaN pattern.
  if (value == Float(0)) return std::numeric_limits<Float>::denorm_min();
  Bits bits = std::bit_cast<Bits>(value);
  constexpr Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
  // A negative value moves up by shrinking its magnitude.
  bits = (bits & sign) ? bits - 1 : bits + 1;
  return std::bit_cast<Float>(bits);
}

}  // namespace

float next_up(float value) noexcept { return step_up<float, std::uint32_t>(value); }
double next_up(double value) noexcept { return step_up<double, std::uint64_t>(value); }
float next_down(float value) noexcept { return -step_up<float, std::uint32_t>(-value); }
double next_down(double value) noexcept { return -step_up<double, std::uint64_t>(-value); }

}  // namespace veltrane::base
