// The harmonic tremolo's block path in AVX2 registers, for processors that
// have them: each lane does the frame function's operations in its order,
// so every value has the scalar form's bits.
#pragma once

#include <cstddef>

#include "core/fx/units/modulation/harmonic_tremolo.hpp"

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

// `frames` interleaved frames of the block path from the unit's phase,
// which steps by `increment`, for processors with AVX2. The phase and the
// step are in [0, 1), the offsets below 2^30 in magnitude.
void harmonic_tremolo_block_avx2(HarmonicTremolo& unit, float* interleaved, std::size_t frames,
                                 double increment, const HarmonicTremoloWave& wave) noexcept;

}  // namespace veltrane::fx
