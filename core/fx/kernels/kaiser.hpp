// Taps of the Kaiser-windowed low-pass (cut-off at 0.435 of the Nyquist
// frequency, beta 7) that the oversampling filters are built from. Binary32
// throughout except the Bessel series, so every designer gets the same bits.
#pragma once

#include <cstddef>
#include <span>

namespace veltrane::fx {

// Writes the taps of positions first..end-1 (centre `centre`, divided by
// `norm`, normally I0(7) rounded to binary32) into consecutive slots of
// `output`, as many as fit; answers how many it wrote.
std::size_t kaiser_sinc_taps(std::size_t first, std::size_t end, float centre, float norm,
                             std::span<float> output) noexcept;

// I0(7) by the same series, rounded to binary32.
float kaiser_sinc_norm() noexcept;

}  // namespace veltrane::fx
