/*
 * Maps the processor's active vector level to the number of binary32 lanes a grouped step takes.
 */
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth::lanes {

LaneWidth active_lane_width() noexcept {
  switch (cpu::active_vector_level()) {
    case cpu::VectorLevel::Scalar:
      return LaneWidth::One;
    case cpu::VectorLevel::Sse41:
    case cpu::VectorLevel::Avx:
      // Avx stays at four because the eight-lane bodies are compiled for AVX2.
      return LaneWidth::Four;
    case cpu::VectorLevel::Avx2:
    case cpu::VectorLevel::Avx512f:
      return LaneWidth::Eight;
  }
  return LaneWidth::One;
}

}  // namespace veltrane::synth::lanes
