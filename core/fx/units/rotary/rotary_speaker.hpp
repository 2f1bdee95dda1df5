// The rotary speaker: each channel is split into a drum (low) and a horn
// (high) band; each band reaches its microphone along the path from the
// rotating mouth at the moment the sound left it, so Doppler shift,
// distance and the mouth's directivity all follow from the geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/multiband/band_split.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kRotaryValueCount = 18;
inline constexpr double kSpeedOfSound = 343.0;

struct RotorState {
  // cos and sin of the rotor angle, one sample per frame.
  HistoryLine cosine;
  HistoryLine sine;
  double phase = 0;  // cycles
  double speed = 0;  // Hz
  double target_speed = 0;
  double acceleration = 1;
  double deceleration = 1;
  double radius = 0;  // m
  double pattern_floor = 0;
  double spin = 0;          // -2 pi or +2 pi
  double phase_offset = 0;  // cycles
};

struct RotaryChannel {
  HistoryLine low;
  HistoryLine high;
  TwoBandSplit split;
  float cabinet = 0;
};

struct MicDirection {
  double x = 1;
  double y = 0;
};

struct RotarySpeaker {
  std::array<RotaryChannel, 2> channels;
  RotorState drum;
  RotorState horn;
  std::array<MicDirection, 2> mics{};
  // Descriptor order; NaN until the first update.
  std::array<double, kRotaryValueCount> values{};
  float rate = 48000;
  float trim = 1;
  float cabinet_factor = 1;
};

struct RetardedPath {
  double frames = 0;  // path length in frames
  double gain = 1;    // the mouth's pattern towards the microphone
};

// Four audio lines (low and high, left and right) and the four direction
// lines (cosine and sine of each rotor), each `line_frames` long.
RotarySpeaker rotary_speaker_new(float sample_rate, std::span<const std::uint64_t, 4> line_frames,
                                 std::span<const double> values);
void rotary_speaker_set_parameters(RotarySpeaker& unit, std::span<const double> values) noexcept;
std::array<float, 2> rotary_speaker_process(RotarySpeaker& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as
// `rotary_speaker_process` gives it, the rotors' cosines and sines taken
// over the block.
void rotary_speaker_process_block(RotarySpeaker& unit, float* interleaved,
                                  std::size_t frames) noexcept;
void rotary_speaker_reset(RotarySpeaker& unit) noexcept;
bool rotary_speaker_is_silent(const RotarySpeaker& unit) noexcept;

RetardedPath rotor_retarded_path(const RotorState& rotor, MicDirection mic, double distance_m,
                                 double frames_per_metre) noexcept;

}  // namespace veltrane::fx
