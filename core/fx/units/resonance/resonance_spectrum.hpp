// Two channels share one complex transform: the left channel is the real
// input, the right the imaginary one. Each bin's value is the larger of the
// two channels' powers, scaled so that a Hann-windowed sine of amplitude a
// centred on a bin reads a^2; the prefix sums let the peak finder average
// any neighbourhood in constant time.
#pragma once

#include <span>

namespace veltrane::fx {

// `real` and `imaginary` hold the transform X of size N (a power of two);
// `spectrum` takes N/2 + 1 values and `prefix` N/2 + 2, the first one 0.
// Returns false, writing nothing, when the sizes do not fit.
bool resonance_two_channel_spectrum(std::span<const float> real, std::span<const float> imaginary,
                                    std::span<double> spectrum, std::span<double> prefix) noexcept;

}  // namespace veltrane::fx
