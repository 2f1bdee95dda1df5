// The vector routines of the physical noise coefficients, each compiled for
// its own instruction set and called only when the processor supports it.
// They handle whole groups from `begin` and return where they stopped; the
// scalar routine finishes the rest.
#pragma once

#include <cstddef>

#include "core/synth/nodes/noise/physical_coefficient_lanes.hpp"

namespace veltrane::synth::noise_lanes {

std::size_t pole_sets_avx(double sample_rate, const double* frequencies, PoleOutputs out,
                          std::size_t count) noexcept;
std::size_t coefficients_avx(double sample_rate, const double* frequencies, double zero_ratio,
                             double x, PoleArrays poles, SectionOutputs out,
                             std::size_t count) noexcept;
std::size_t pole_sets_avx512f(double sample_rate, const double* frequencies, PoleOutputs out,
                              std::size_t count) noexcept;
std::size_t coefficients_avx512f(double sample_rate, const double* frequencies, double zero_ratio,
                                 double x, PoleArrays poles, SectionOutputs out,
                                 std::size_t count) noexcept;

}  // namespace veltrane::synth::noise_lanes
