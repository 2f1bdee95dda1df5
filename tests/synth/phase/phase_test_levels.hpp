// What the phase reconstruction tests share: the kernel levels this machine
// can run and the non-finite values the edge cases feed.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth::phase_test {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::vector<std::uint8_t> supported_levels() {
  std::vector<std::uint8_t> levels{0};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx) levels.push_back(1);
  if (level >= cpu::VectorLevel::Avx512f) levels.push_back(2);
  return levels;
}

}  // namespace veltrane::synth::phase_test
