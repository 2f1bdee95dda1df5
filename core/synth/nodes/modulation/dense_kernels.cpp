/*
 * Holds the scalar loop that adds expression values to a run of controls, and the switch from
 * kernel choice to routine.
 */
#include "core/synth/nodes/modulation/dense_kernels.hpp"

namespace veltrane::synth::modulation_kernels {

void dense_lane_scalar(float* controls, float* bases, const ModulationBounds* bounds,
                       const std::uint64_t* expressions, const double* values,
                       std::size_t length) noexcept {
  for (std::size_t k = 0; k < length; ++k) bases[k] = controls[k];
  for (std::size_t k = 0; k < length; ++k) {
    const double value = values[expressions[k]];
    // Skipping keeps the control's bits: adding +0.0 to -0.0 would give +0.0, and a base outside
    // its bounds would be clamped.
    if (value == 0.0) continue;
    double sum = static_cast<double>(bases[k]) + value;
    // Both comparisons are false for a NaN sum, which is stored as NaN.
    if (sum < static_cast<double>(bounds[k].minimum)) sum = bounds[k].minimum;
    if (sum > static_cast<double>(bounds[k].maximum)) sum = bounds[k].maximum;
    controls[k] = static_cast<float>(sum);
  }
}

DenseLaneRoutine dense_lane_routine(DenseKernel kernel) noexcept {
  switch (kernel) {
    case DenseKernel::Avx512:
      return dense_lane_avx512;
    case DenseKernel::Avx2:
      return dense_lane_avx2;
    case DenseKernel::Scalar:
      break;
  }
  return dense_lane_scalar;
}

}  // namespace veltrane::synth::modulation_kernels
