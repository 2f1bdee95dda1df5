// Taps of the Kaiser-windowed sinc low-pass (cut-off at 0.435 of Nyquist,
// beta 7) from which every oversampling filter is designed; one function so
// that all designs round the same way.
#pragma once

#include <cstddef>
#include <span>

namespace veltrane::fx {

// I0(7) by the window's Bessel series, in binary32: the norm that makes the
// centre tap 0.435.
float kaiser_sinc_norm() noexcept;

// Writes the taps for positions `first` .. `end` - 1 into consecutive slots of
// `output` and returns how many it wrote: never more than `output` holds,
// none when `end` <= `first`. The sinc, the window argument and the tap are
// binary32; only the Bessel series runs in binary64.
std::size_t kaiser_sinc_taps(std::size_t first, std::size_t end, float centre, float norm,
                             std::span<float> output) noexcept;

}  // namespace veltrane::fx
