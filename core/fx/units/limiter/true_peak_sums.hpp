// The multiply-adds of the true-peak bound: per channel and phase, the sums
// of the table against x (1 - O) and x O over the previous block's entries
// (P1, Q1) and the current block's (P2, Q2). Each form adds taps in order,
// one lane per phase, so every form gives the scalar bits.
//
// Included by a translation unit compiled for AVX2: plain data and
// declarations only.
#pragma once

#include <cstddef>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {

struct TruePeakSums {
  float p1[2][8];
  float q1[2][8];
  float p2[2][8];
  float q2[2][8];
};

// `table`: 129 x 8 tap-major; `entries`: 129 entries of four floats, oldest
// first; the first `previous` belong to the previous block.
using TruePeakSumKernel = void (*)(const float* table, const float* entries, std::size_t previous,
                                   TruePeakSums* out);

// The form for `level`, lowered to what the machine supports (AVX-512 runs
// the AVX2 form).
TruePeakSumKernel true_peak_sum_kernel(cpu::VectorLevel level) noexcept;

namespace true_peak_kernels {
void sums_scalar(const float* table, const float* entries, std::size_t previous, TruePeakSums* out);
void sums_avx2(const float* table, const float* entries, std::size_t previous, TruePeakSums* out);
}  // namespace true_peak_kernels

}  // namespace veltrane::fx
