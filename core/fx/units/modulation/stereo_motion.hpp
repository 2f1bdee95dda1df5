// Stereo motion: one low-frequency oscillator (a skewable cosine blended
// toward a rounded square, free or locked to the tempo) turned into a gain
// per channel (tremolo) or a pan position around a centre (auto-pan).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::fx {

inline constexpr std::size_t kStereoMotionValueCount = 7;

enum class StereoMotionMode : std::uint8_t { Tremolo, AutoPan };

struct StereoMotion {
  double phase = 0;
  // Rate Hz, depth, shape, symmetry, right phase or pan centre, mix, cycle
  // in beats.
  std::array<double, kStereoMotionValueCount> values{};
  float sample_rate = 48000;
  StereoMotionMode mode = StereoMotionMode::Tremolo;
};

// The waveform at phase `x` in cycles: symmetry `s` warps the cycle, shape
// `h` blends the cosine toward 7c/(6|c| + 1). Shared with the harmonic
// tremolo.
double motion_waveform(double x, double symmetry, double shape) noexcept;
// The waveform in two steps, for callers that take the cosines over a block:
// motion_waveform(x, symmetry, shape) is
// motion_waveform_shape(cos(motion_waveform_angle(x, symmetry)), shape).
inline double motion_waveform_angle(double x, double symmetry) noexcept {
  const double u = x < symmetry ? 0.5 * x / symmetry : 0.5 + 0.5 * (x - symmetry) / (1 - symmetry);
  return 6.283185307179586 * u;
}
inline double motion_waveform_shape(double c, double shape) noexcept {
  return c + shape * (7 * c / (6 * std::fabs(c) + 1) - c);
}

// Exactly seven values, else the program stops ("stereo motion descriptor
// shape").
StereoMotion stereo_motion_new(float sample_rate, StereoMotionMode mode,
                               std::span<const double> values);
void stereo_motion_set_values(StereoMotion& unit, std::span<const double> values) noexcept;
std::array<float, 2> stereo_motion_process(StereoMotion& unit, float left, float right,
                                           double tempo) noexcept;
// `frames` interleaved stereo frames in place, each as
// `stereo_motion_process` gives it, the cosines taken over the block.
void stereo_motion_process_block(StereoMotion& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept;
void stereo_motion_reset(StereoMotion& unit) noexcept;

}  // namespace veltrane::fx
