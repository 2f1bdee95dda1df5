// glibc's fma rounds once: the processor's fused instruction where the CPU
// has it, an exact emulation elsewhere.
#pragma once

#include <cmath>

namespace veltrane::cpu {

inline double fused_multiply_add(double a, double b, double c) noexcept {
  return std::fma(a, b, c);
}

}  // namespace veltrane::cpu
