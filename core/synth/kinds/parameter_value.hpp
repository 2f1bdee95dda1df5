// One parameter value in one of two number domains, binary32 or binary64.
// Plain values; everything here may run on the audio thread.
#pragma once

#include <cstdint>
#include <variant>

namespace veltrane::synth {

enum class ParameterDomain : std::uint8_t { Binary32, Binary64 };

struct ParameterValue {
  struct Binary32 {
    float value = 0.0f;
    friend bool operator==(const Binary32&, const Binary32&) = default;
  };
  struct Binary64 {
    double value = 0.0;
    friend bool operator==(const Binary64&, const Binary64&) = default;
  };

  std::variant<Binary32, Binary64> number;

  static constexpr ParameterValue binary32(float value) noexcept { return {Binary32{value}}; }
  static constexpr ParameterValue binary64(double value) noexcept { return {Binary64{value}}; }

  constexpr ParameterDomain domain() const noexcept {
    return number.index() == 0 ? ParameterDomain::Binary32 : ParameterDomain::Binary64;
  }
  // The value widened exactly to 64 bits.
  constexpr double widened() const noexcept {
    if (const auto* narrow = std::get_if<Binary32>(&number)) return narrow->value;
    return std::get_if<Binary64>(&number)->value;
  }

  // Same domain and numerically equal (so NaN is unequal to itself).
  friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
};

}  // namespace veltrane::synth
