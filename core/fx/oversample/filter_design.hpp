// The oversampling filters: the 47-tap half-band (24 stored coefficients,
// centre 0.5 implied) and the 79-tap Kaiser low-pass, both binary32.
#pragma once

#include <array>
#include <cstddef>

namespace veltrane::fx {

inline constexpr std::size_t kHalfbandCoefficients = 24;
inline constexpr std::size_t kKaiserLowpassTaps = 79;
inline constexpr float kKaiserLowpassCentre = 39.0f;

using HalfbandCoefficients = std::array<float, kHalfbandCoefficients>;

// h[j] for the odd offsets e = 2j - 23 of a Kaiser (beta 8) half-band;
// symmetric.
HalfbandCoefficients design_halfband_kaiser_24() noexcept;

// The low-pass over positions 0..78, centre 39; not normalised.
std::array<float, kKaiserLowpassTaps> design_kaiser_lowpass_79() noexcept;

}  // namespace veltrane::fx
