// a b + c rounded once, with the same bits on every machine and with every C
// library. The engine calls this one rather than std::fma: the C library's
// fma is the processor's fused instruction on one system and a
// wider-precision emulation that rounds twice on another. Each system's form
// gives the correctly rounded result (platform/cpu/fused_multiply_add.hpp).
#pragma once

#include "platform/cpu/fused_multiply_add.hpp"

namespace veltrane::math {

inline double fma(double a, double b, double c) noexcept {
  return cpu::fused_multiply_add(a, b, c);
}

}  // namespace veltrane::math
