// The AVX and AVX-512F forms of the reconstructed phase kernels, each compiled
// for its own instruction set and called only at the kernel level that
// selects it. Declarations and plain data only: this header is included by
// units compiled for wider instruction sets than the baseline.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::synth::phase_vector {

// Halfband outputs [first, first + 4) or [first, first + 8); see
// phase_lane_kernels.hpp for the arguments.
void halfband_group_avx(const double* c, const double* even, const double* odd,
                        const std::uint32_t* positions, std::size_t first, double* out) noexcept;
void halfband_group_avx512(const double* c, const double* even, const double* odd,
                           const std::uint32_t* positions, std::size_t first, double* out) noexcept;

double final_fir_avx(const double* h, const double* w) noexcept;
double final_fir_avx512(const double* h, const double* w) noexcept;

void interpolate_avx(const double* matrix, const double* values, double* out) noexcept;
void interpolate_avx512(const double* matrix, const double* values, double* out) noexcept;

void cubic_table_avx(const double* segments, const double* phases, double* out) noexcept;
void cubic_table_avx512(const double* segments, const double* phases, double* out) noexcept;

}  // namespace veltrane::synth::phase_vector
