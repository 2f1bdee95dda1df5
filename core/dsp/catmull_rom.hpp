// The cheap four-point Catmull-Rom reader that the built-in instrument
// models use to read one channel at a fractional position.
#pragma once

#include <span>

namespace veltrane::dsp {

// Indices beyond either end take the nearest sample; an empty channel or a
// non-finite position gives 0. Audio-safe.
float catmull_rom_interpolate(std::span<const float> samples, double position) noexcept;

}  // namespace veltrane::dsp
