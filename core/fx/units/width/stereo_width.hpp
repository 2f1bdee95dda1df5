// Stereo width: mid/side width with a bass-mono high-pass on the side, a
// side high shelf, mid and output trims and a mid/side monitor. State is a
// plain struct; coefficients change only when a setting does.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace veltrane::fx {

struct StereoWidthSettings {
  double normal_weight = 1;
  double side_solo_weight = 0;
  double width = 1;
  double bass_hz = 0;  // 0: bass mono off
  double bass_slope = 0;
  double mid_trim_db = 0;
  double shelf_hz = 3500;
  double shelf_db = 0;
  double output_trim_db = 0;
};

// One state-variable section (two states, its coefficients and damping).
struct WidthFilterSection {
  double s1 = 0;
  double s2 = 0;
  double a1 = 0;
  double a2 = 0;
  double a3 = 0;
  double k = 0;
};

// Reaches its target exactly after the frames it was given.
struct LinearRamp {
  double current = 0;
  double target = 0;
  std::uint32_t frames_left = 0;
};

struct StereoWidthUnit {
  StereoWidthSettings settings;
  // A: 12 dB per octave; B then C: 24 dB per octave.
  std::array<WidthFilterSection, 3> bass;
  WidthFilterSection shelf;
  double shelf_amplitude = 1;
  LinearRamp bass_amount;
  LinearRamp bass_slope;
  LinearRamp normal_weight;
  LinearRamp side_solo_weight;
  double mid_gain = 1;
  double output_gain = 1;
  float width = 1;
  float sample_rate = 48000;
  std::uint32_t ramp_frames = 0;
};

inline constexpr std::size_t kStereoWidthParameterCount = 8;

StereoWidthSettings stereo_width_resolve_settings(float sample_rate,
                                                  std::span<const double> values) noexcept;
StereoWidthUnit stereo_width_new(float sample_rate, std::span<const double> values) noexcept;
// With the smoothed values in descriptor order; recomputes what changed.
void stereo_width_update(StereoWidthUnit& unit, std::span<const double> values) noexcept;
std::array<float, 2> stereo_width_process(StereoWidthUnit& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `stereo_width_process`
// gives it; at rest with only the width set, four frames a step.
void stereo_width_process_block(StereoWidthUnit& unit, float* interleaved,
                                std::size_t frames) noexcept;
void stereo_width_reset(StereoWidthUnit& unit) noexcept;
bool stereo_width_is_silent(const StereoWidthUnit& unit) noexcept;

}  // namespace veltrane::fx
