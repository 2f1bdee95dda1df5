// The sampled piano voice: the bank's layer for its key and velocity, read
// with Catmull-Rom interpolation at the transposing rate, a velocity-bright
// one-pole lowpass, the model envelope with the damper's release, and a
// width-scaled stereo image panned by key.
#pragma once

#include <array>
#include <cstdint>

#include "core/synth/instruments/piano/layers.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/nodes/envelope/adsr.hpp"

namespace veltrane::synth {

struct PianoSampledVoice {
  PianoSampleBank bank;
  std::uint64_t layer = 0;
  double position = 0.0;
  double rate = 1.0;  // layer frames per output frame
  float sample_rate = 48000.0f;
  PianoConfig config;
  float detune_cents = 0.0f;
  float velocity_gain = 0.0f;
  float lowpass_left = 0.0f;
  float lowpass_right = 0.0f;
  float lowpass_coefficient = 1.0f;
  AdsrEnvelope envelope;
  std::uint8_t key = 60;
};

PianoSampledVoice piano_sampled_new(float sample_rate, PianoSampleBank bank,
                                    const PianoConfig& config) noexcept;
// Back to the built state: Idle at level 0, layer 0, key 60.
void piano_sampled_reset(PianoSampledVoice& voice) noexcept;
void piano_sampled_start(PianoSampledVoice& voice, std::uint8_t key, float detune_cents,
                         float velocity) noexcept;
void piano_sampled_apply(PianoSampledVoice& voice, const PianoConfig& config) noexcept;
std::array<float, 2> piano_sampled_frame(PianoSampledVoice& voice) noexcept;

// Layer frames per output frame for a layer, key and detune.
double piano_sampled_rate(const PianoLayer& layer, float output_rate, std::uint8_t key,
                          float detune_cents, float tune_cents) noexcept;

}  // namespace veltrane::synth
