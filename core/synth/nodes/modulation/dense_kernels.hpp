// The dense-lane routine of the binary32 overlay apply, in its scalar, AVX2
// and AVX-512 forms. The scalar form defines the results; the vector forms
// give them bit for bit (no fused multiply-add). Exposed for the tests and
// benchmarks that compare the forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/synth/nodes/modulation/effective_overlay.hpp"

namespace veltrane::synth::modulation_kernels {

// For k < length: bases[k] = controls[k]; then, with u = values[expressions[k]],
// controls[k] = f32(clamp(f64(bases[k]) + u, bounds[k])) unless u is a zero.
// Arrays do not overlap.
using DenseLaneRoutine = void (*)(float* controls, float* bases, const ModulationBounds* bounds,
                                  const std::uint64_t* expressions, const double* values,
                                  std::size_t length) noexcept;

void dense_lane_scalar(float* controls, float* bases, const ModulationBounds* bounds,
                       const std::uint64_t* expressions, const double* values,
                       std::size_t length) noexcept;
void dense_lane_avx2(float* controls, float* bases, const ModulationBounds* bounds,
                     const std::uint64_t* expressions, const double* values,
                     std::size_t length) noexcept;
void dense_lane_avx512(float* controls, float* bases, const ModulationBounds* bounds,
                       const std::uint64_t* expressions, const double* values,
                       std::size_t length) noexcept;

// The routine of a kernel choice. Only call a vector routine the processor
// supports (`choose_dense_kernel` never picks another).
DenseLaneRoutine dense_lane_routine(DenseKernel kernel) noexcept;

}  // namespace veltrane::synth::modulation_kernels
