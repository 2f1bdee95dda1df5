// The harmonic tremolo's LFOs over a stretch of frames in AVX registers, for
// processors that have them: each lane does the frame function's operations
// in its order, so every value has the scalar form's bits.
#pragma once

#include <cstddef>

#include "core/math/math.hpp"

namespace veltrane::fx {

// Frames of a stretch at most: a multiple of four.
inline constexpr std::size_t kHarmonicTremoloStretch = 64;

// The LFO copies' phase offsets in cycles and their waveform's settings.
struct HarmonicTremoloWave {
  double band;
  double stereo;
  double symmetry;
  double shape;
  // 1/symmetry and 1/(1 - symmetry) where both are exact (powers of two),
  // else 0: then the quotients are these products.
  double inverse_symmetry;
  double inverse_rest;
};

// The four shaped LFO values (left low, left high, right low, right high)
// of each of `count` frames into `shaped`, four a frame, from the frames'
// phases. `phases` holds `count` values in [0, 1) and zeros up to the next
// multiple of four; the offsets are below 2^30 in magnitude.
void harmonic_tremolo_waves_avx(const HarmonicTremoloWave& wave, const double* phases,
                                std::size_t count, math::MathIsa isa, double* shaped) noexcept;

}  // namespace veltrane::fx
