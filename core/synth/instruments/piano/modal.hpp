// The modal piano voice: up to 20 slightly inharmonic modes, each a detuned
// pair of quadrature oscillators under a struck and a second decay (or the
// damper's), with a filtered hammer-noise burst at each strike. The mode
// steps are computed only at a strike or a settings change, so a sample
// costs rotations and no trigonometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/synth/instruments/settings/model_configs.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPianoModes = 20;

template <class T>
using PianoModeArray = std::array<T, kPianoModes>;

// Allocated once per voice when the voice is built.
struct PianoModalState {
  PianoModeArray<double> value1, quadrature1, sin1, cos1;
  PianoModeArray<double> value2, quadrature2, sin2, cos2;
  PianoModeArray<float> smoothed, struck, second;
  PianoModeArray<float> struck_factor, second_factor, damped_factor;
  std::uint64_t mode_count = 0;
  float sample_rate = 48000.0f;
  PianoConfig config;
  float detune_cents = 0.0f;
  float noise_level = 0.0f;
  float velocity = 0.0f;
  float amplitude_coefficient = 0.0f;
  float output_coefficient = 0.0f;
  float output_left = 0.0f;
  float output_right = 0.0f;
  float gain_left = 1.0f;
  float gain_right = 1.0f;
  std::uint32_t burst_position = 0;
  std::uint32_t burst_length = 0;
  std::array<float, 3> burst_filters{};
  float burst_lowpass = 0.0f;
  float burst_highpass = 0.0f;
  std::uint32_t generator = 1;
  std::uint32_t strikes = 0;
  std::uint8_t key = 60;
  bool active = false;
  bool damped = false;
};

// A new state at `sample_rate` with `config`: oscillators at value 0 and
// quadrature 1, nothing sounding.
void piano_modal_init(PianoModalState& state, float sample_rate,
                      const PianoConfig& config) noexcept;
// Back to the new state, keeping rate and settings.
void piano_modal_clear(PianoModalState& state) noexcept;
// Frequencies, steps, decay factors, pan gains and the output smoothing for
// the state's key, detune and velocity; modes at or above 0.45 x rate are
// silenced.
void piano_modal_mode_table(PianoModalState& state) noexcept;
void piano_modal_strike(PianoModalState& state, std::uint8_t key, float detune_cents,
                        float velocity) noexcept;
// Takes new settings; an active voice recomputes its mode table.
void piano_modal_apply(PianoModalState& state, const PianoConfig& config) noexcept;
// One frame; silence (and a cleared state) once modes, burst and output
// have died away.
std::array<float, 2> piano_modal_frame(PianoModalState& state) noexcept;

// The mode table's quantities, for the tests.
double piano_modal_frequency(float fundamental, float inharmonicity, int mode) noexcept;
float piano_modal_inharmonicity(std::uint8_t key) noexcept;
std::uint32_t piano_burst_length(float hardness, float sample_rate) noexcept;
std::uint32_t piano_burst_seed(std::uint8_t key, std::uint32_t strikes) noexcept;

}  // namespace veltrane::synth
