// The stereo delay: two modulated lines with tempo-synced or free times,
// filtered and cross-fed feedback, ducking by the dry level and a wet width.
// A change of time crossfades between the old and the new read position
// over 24 ms, so the pitch never bends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

// Values in the kind's descriptor order.
inline constexpr std::size_t kStereoDelayValueCount = 15;

struct StereoDelay {
  HistoryLine left;
  HistoryLine right;
  double rate = 48000;
  std::uint64_t crossfade_frames = 0;
  DelayCrossfade left_crossfade;
  DelayCrossfade right_crossfade;
  float low_cut_left = 0;
  float low_cut_right = 0;
  float high_cut_left = 0;
  float high_cut_right = 0;
  double phase = 0;
  double sin_phi = 0;
  double cos_phi = 1;
  std::array<double, kStereoDelayValueCount> values{};
  float envelope = 0;
  float attack_factor = 1;
  float release_factor = 1;
  float duck_depth = 0;
  float low_cut_factor = 0;
  float high_cut_factor = 1;
  bool initialised = false;
};

// The two times in frames: beats at the tempo when a side's beats are not 0.
std::array<double, 2> stereo_delay_side_times(double left_ms, double left_beats, double right_ms,
                                              double right_beats, double tempo,
                                              double rate) noexcept;
// Stops the program unless given exactly 15 values.
StereoDelay stereo_delay_new(const DelayLayout& layout, std::span<const double> values);
void stereo_delay_set_parameters(StereoDelay& unit, std::span<const double> values) noexcept;
std::array<float, 2> stereo_delay_process(StereoDelay& unit, float left, float right,
                                          double tempo) noexcept;
// `frames` interleaved stereo frames in place at one tempo, each as
// `stereo_delay_process` gives it, the LFO's sines and cosines taken over
// the block.
void stereo_delay_process_block(StereoDelay& unit, float* interleaved, std::size_t frames,
                                double tempo) noexcept;
void stereo_delay_reset(StereoDelay& unit) noexcept;
bool stereo_delay_is_silent(const StereoDelay& unit) noexcept;

}  // namespace veltrane::fx
