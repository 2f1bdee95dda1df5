// The octave synth: a tracked pitch drives three voices, one and two octaves
// down and one up, each shaped by an attack/release envelope that follows
// the input level above a note floor, and mixed over the dry signal.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fx/units/octave/pitch_detector.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kOctaveValueCount = 15;

struct OctaveSynth {
  PitchDetector detector;
  bool last_valid = false;
  double last_frequency = 0;
  double last_score = 0;
  float frequency = 0;  // the locked pitch, 0 when unlocked
  float confidence = 0;
  double power = 0;
  double glided = 0;
  double amplitude = 0;
  double phase = 0;  // runs at a quarter of the glided frequency
  std::array<float, 2> sub_cut{};
  float voice_low_pass = 0;
  // Descriptor order; NaN until the first update.
  std::array<double, kOctaveValueCount> values{};
  float rate = 48000;
  double power_coefficient = 0;
  double attack_coefficient = 1;
  double release_coefficient = 1;
  double glide_coefficient = 1;
  double note_floor = 0;
  float sub_cut_coefficient = 0;
  float voice_coefficient = 1;
};

// Fifteen values in descriptor order; stops the program for any other count.
OctaveSynth octave_synth_new(float sample_rate, std::span<const double> values);
void octave_synth_update(OctaveSynth& unit, std::span<const double> values) noexcept;
std::array<float, 2> octave_synth_process_frame(OctaveSynth& unit, float left,
                                                float right) noexcept;
void octave_synth_reset(OctaveSynth& unit) noexcept;
bool octave_synth_is_quiescent(const OctaveSynth& unit) noexcept;

}  // namespace veltrane::fx
