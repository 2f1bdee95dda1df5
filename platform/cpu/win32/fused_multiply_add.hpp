// The Windows C library's fma rounds twice for some products, so the engine
// takes the software form, which rounds once.
#pragma once

#include "platform/cpu/software_fma.hpp"

namespace veltrane::cpu {

inline double fused_multiply_add(double a, double b, double c) noexcept {
  return software_fma(a, b, c);
}

}  // namespace veltrane::cpu
