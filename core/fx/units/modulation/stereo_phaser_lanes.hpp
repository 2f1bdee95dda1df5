// The stereo phaser's coefficient ramp over a stretch of frames: every
// stage of both channels side by side, each lane stepping and taking its
// rotation as the frame function does (the square root is the correctly
// rounded one at any width).
#pragma once

#include <cstddef>

namespace veltrane::fx {

// Both channels' twelve stages, left and right of each stage side by side.
inline constexpr std::size_t kStereoPhaserLanes = 24;

// For each of `frames` frames: every lane's coefficient steps by its
// increment into `k`, and its rotation sqrt((1 + k)(1 - k)) goes to
// `cosine`, kStereoPhaserLanes values a frame. `start` holds the
// coefficients before the first frame.
void stereo_phaser_ramp_sse2(const double* start, const double* increment, std::size_t frames,
                             double* k, double* cosine) noexcept;
// The same in AVX registers, for processors that have them.
void stereo_phaser_ramp_avx(const double* start, const double* increment, std::size_t frames,
                            double* k, double* cosine) noexcept;

}  // namespace veltrane::fx
