// Designs the 64-tap FIR filter that delays a signal by 31 samples plus a
// fraction: a Kaiser-windowed sinc normalised to unit gain at DC.
#pragma once

#include <array>

namespace veltrane::dsp {

inline constexpr int kFractionalDelayTaps = 64;
// Whole samples of delay on top of the fraction.
inline constexpr int kFractionalDelayBase = 31;

// Coefficient k multiplies the input delayed by k samples. The fraction must
// lie strictly between 0 and 1 (an internal error otherwise). Allocates
// nothing, but costs 64 sine and Bessel evaluations: design off the audio
// thread.
std::array<float, kFractionalDelayTaps> fractional_delay_kernel(float fraction);

}  // namespace veltrane::dsp
