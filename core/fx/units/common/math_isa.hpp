// The instruction set a unit hands the engine's block functions: the active
// vector level's. Every one gives the scalar functions' bits.
#pragma once

#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {

inline math::MathIsa unit_math_isa() noexcept {
  switch (cpu::active_vector_level()) {
    case cpu::VectorLevel::Scalar:
      return math::MathIsa::Scalar;
    case cpu::VectorLevel::Sse41:
    case cpu::VectorLevel::Avx:
      return math::MathIsa::Sse2;
    case cpu::VectorLevel::Avx2:
      return math::MathIsa::Avx2;
    case cpu::VectorLevel::Avx512f:
      return math::MathIsa::Avx512;
  }
  return math::MathIsa::Scalar;
}

}  // namespace veltrane::fx
