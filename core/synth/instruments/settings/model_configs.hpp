// The configuration records of the built-in instrument models, and the
// sanitising each model applies to a configuration it is built from or
// handed. The records carry values unchanged; ranges belong to the models.
// Their field lists, for the forms that write them field by field, are in
// model_config_fields.hpp.
#pragma once

#include <array>
#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"
#include "core/synth/patch/voicing.hpp"

namespace veltrane::synth {

enum class LoopMode : std::uint8_t { Off, Forward };
enum class FmAlgorithm : std::uint8_t {
  Stack4,
  DualMod,
  TwoPairs,
  TripleMod,
  PairPlusTwo,
  FourVoices
};

struct OscConfig {
  Waveform waveform = Waveform::Sine;
  std::int8_t octave = 0;
  float detune_cents = 0.0f;
  float level = 0.0f;
  float pulse_width = 0.0f;
  friend bool operator==(const OscConfig&, const OscConfig&) = default;
};

struct FilterConfig {
  float cutoff_hz = 0.0f;
  float resonance = 0.0f;
  float env_amount_oct = 0.0f;
  float key_tracking = 0.0f;
  float velocity_to_cutoff = 0.0f;
  friend bool operator==(const FilterConfig&, const FilterConfig&) = default;
};

struct VibratoConfig {
  float rate_hz = 0.0f;
  float depth_cents = 0.0f;
  friend bool operator==(const VibratoConfig&, const VibratoConfig&) = default;
};

struct FmOpConfig {
  float ratio = 0.0f;
  float detune_cents = 0.0f;
  float level = 0.0f;
  float velocity_sensitivity = 0.0f;
  AdsrConfig env;
  friend bool operator==(const FmOpConfig&, const FmOpConfig&) = default;
};

struct SubtractiveConfig {
  OscConfig osc1;
  OscConfig osc2;
  float noise_level = 0.0f;
  FilterConfig filter;
  AdsrConfig filter_env;
  AdsrConfig amp_env;
  VibratoConfig vibrato;
  float gain = 0.0f;
  friend bool operator==(const SubtractiveConfig&, const SubtractiveConfig&) = default;
};

struct AdditiveConfig {
  std::uint8_t partial_count = 0;
  float rolloff_db_per_oct = 0.0f;
  float odd_even_bias = 0.0f;
  float inharmonicity = 0.0f;
  float brightness_decay = 0.0f;
  AdsrConfig amp_env;
  float gain = 0.0f;
  friend bool operator==(const AdditiveConfig&, const AdditiveConfig&) = default;
};

struct FmConfig {
  FmAlgorithm algorithm = FmAlgorithm::Stack4;
  std::array<FmOpConfig, 4> ops{};
  float feedback = 0.0f;
  float gain = 0.0f;
  friend bool operator==(const FmConfig&, const FmConfig&) = default;
};

struct PluckConfig {
  float decay_s = 0.0f;
  float damping = 0.0f;
  float brightness = 0.0f;
  float pick_position = 0.0f;
  float gain = 0.0f;
  friend bool operator==(const PluckConfig&, const PluckConfig&) = default;
};

struct GuitarConfig {
  float decay_s = 0.0f;
  float damping = 0.0f;
  float brightness = 0.0f;
  float pick_position = 0.0f;
  float attack_ms = 0.0f;
  float release_ms = 0.0f;
  float body = 0.0f;
  float body_size = 0.0f;
  float pan = 0.0f;
  float gain = 0.0f;
  std::uint32_t seed = 0;
  friend bool operator==(const GuitarConfig&, const GuitarConfig&) = default;
};

struct SamplerConfig {
  std::uint8_t root_pitch = 0;
  float tune_cents = 0.0f;
  LoopMode loop_mode = LoopMode::Off;
  std::uint32_t loop_start_frame = 0;
  std::uint32_t loop_end_frame = 0;
  AdsrConfig amp_env;
  float gain = 0.0f;
  friend bool operator==(const SamplerConfig&, const SamplerConfig&) = default;
};

struct PianoConfig {
  float brightness = 0.0f;
  float hammer_hardness = 0.0f;
  float resonance = 0.0f;
  float stereo_width = 0.0f;
  float damper_release_ms = 0.0f;
  float tune_cents = 0.0f;
  float gain = 0.0f;
  friend bool operator==(const PianoConfig&, const PianoConfig&) = default;
};

struct GuitarStringConfig {
  GuitarConfig tone;
  std::uint8_t base_open_midi = 0;
  std::uint8_t capo = 0;
  std::uint8_t string_index = 0;
  friend bool operator==(const GuitarStringConfig&, const GuitarStringConfig&) = default;
};

// A non-finite field takes its default, then each field is clamped to its
// range (brightness, hammer hardness, resonance and stereo width 0..=1,
// damper release 20..=5000 ms, tuning -100..=100 cents, gain 0..=4).
PianoConfig accept_piano_config(const PianoConfig& config) noexcept;

// The envelope every model voice uses: a non-finite field takes its default
// (5, 150, 0.7, 250), then attack 0.5..=20000 ms, decay 1..=20000 ms,
// sustain 0..=1, release 2..=30000 ms.
AdsrConfig sanitise_model_envelope(const AdsrConfig& envelope) noexcept;

// A loop that is not at least nine frames inside a sample of `sample_frames`
// frames becomes the whole sample.
SamplerConfig sanitise_sampler_settings(const SamplerConfig& settings,
                                        std::uint64_t sample_frames) noexcept;
AdditiveConfig sanitise_additive_settings(const AdditiveConfig& settings) noexcept;

}  // namespace veltrane::synth
