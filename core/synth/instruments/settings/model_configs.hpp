// The configuration records of the built-in instrument models, and the
// sanitising each model applies to a configuration it is built from or
// handed. The records carry values unchanged; ranges belong to the models.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/record_fields.hpp"
#include "core/synth/kinds/node_kind.hpp"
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

// The fields of the records above, in their stored order.
namespace veltrane::base {

template <>
struct RecordFields<synth::OscConfig> {
  static constexpr std::string_view kName = "OscConfig";
  static constexpr auto kFields = std::tuple{Field{"waveform", &synth::OscConfig::waveform},
                                             Field{"octave", &synth::OscConfig::octave},
                                             Field{"detune_cents", &synth::OscConfig::detune_cents},
                                             Field{"level", &synth::OscConfig::level},
                                             Field{"pulse_width", &synth::OscConfig::pulse_width}};
};

template <>
struct RecordFields<synth::FilterConfig> {
  static constexpr std::string_view kName = "FilterConfig";
  static constexpr auto kFields =
      std::tuple{Field{"cutoff_hz", &synth::FilterConfig::cutoff_hz},
                 Field{"resonance", &synth::FilterConfig::resonance},
                 Field{"env_amount_oct", &synth::FilterConfig::env_amount_oct},
                 Field{"key_tracking", &synth::FilterConfig::key_tracking},
                 Field{"velocity_to_cutoff", &synth::FilterConfig::velocity_to_cutoff}};
};

template <>
struct RecordFields<synth::VibratoConfig> {
  static constexpr std::string_view kName = "VibratoConfig";
  static constexpr auto kFields =
      std::tuple{Field{"rate_hz", &synth::VibratoConfig::rate_hz},
                 Field{"depth_cents", &synth::VibratoConfig::depth_cents}};
};

template <>
struct RecordFields<synth::FmOpConfig> {
  static constexpr std::string_view kName = "FmOpConfig";
  static constexpr auto kFields =
      std::tuple{Field{"ratio", &synth::FmOpConfig::ratio},
                 Field{"detune_cents", &synth::FmOpConfig::detune_cents},
                 Field{"level", &synth::FmOpConfig::level},
                 Field{"velocity_sensitivity", &synth::FmOpConfig::velocity_sensitivity},
                 Field{"env", &synth::FmOpConfig::env}};
};

template <>
struct RecordFields<synth::SubtractiveConfig> {
  static constexpr std::string_view kName = "SubtractiveConfig";
  static constexpr auto kFields =
      std::tuple{Field{"osc1", &synth::SubtractiveConfig::osc1},
                 Field{"osc2", &synth::SubtractiveConfig::osc2},
                 Field{"noise_level", &synth::SubtractiveConfig::noise_level},
                 Field{"filter", &synth::SubtractiveConfig::filter},
                 Field{"filter_env", &synth::SubtractiveConfig::filter_env},
                 Field{"amp_env", &synth::SubtractiveConfig::amp_env},
                 Field{"vibrato", &synth::SubtractiveConfig::vibrato},
                 Field{"gain", &synth::SubtractiveConfig::gain}};
};

template <>
struct RecordFields<synth::AdditiveConfig> {
  static constexpr std::string_view kName = "AdditiveConfig";
  static constexpr auto kFields =
      std::tuple{Field{"partial_count", &synth::AdditiveConfig::partial_count},
                 Field{"rolloff_db_per_oct", &synth::AdditiveConfig::rolloff_db_per_oct},
                 Field{"odd_even_bias", &synth::AdditiveConfig::odd_even_bias},
                 Field{"inharmonicity", &synth::AdditiveConfig::inharmonicity},
                 Field{"brightness_decay", &synth::AdditiveConfig::brightness_decay},
                 Field{"amp_env", &synth::AdditiveConfig::amp_env},
                 Field{"gain", &synth::AdditiveConfig::gain}};
};

template <>
struct RecordFields<synth::FmConfig> {
  static constexpr std::string_view kName = "FmConfig";
  static constexpr auto kFields = std::tuple{
      Field{"algorithm", &synth::FmConfig::algorithm}, Field{"ops", &synth::FmConfig::ops},
      Field{"feedback", &synth::FmConfig::feedback}, Field{"gain", &synth::FmConfig::gain}};
};

template <>
struct RecordFields<synth::PluckConfig> {
  static constexpr std::string_view kName = "PluckConfig";
  static constexpr auto kFields =
      std::tuple{Field{"decay_s", &synth::PluckConfig::decay_s},
                 Field{"damping", &synth::PluckConfig::damping},
                 Field{"brightness", &synth::PluckConfig::brightness},
                 Field{"pick_position", &synth::PluckConfig::pick_position},
                 Field{"gain", &synth::PluckConfig::gain}};
};

template <>
struct RecordFields<synth::GuitarConfig> {
  static constexpr std::string_view kName = "GuitarConfig";
  static constexpr auto kFields =
      std::tuple{Field{"decay_s", &synth::GuitarConfig::decay_s},
                 Field{"damping", &synth::GuitarConfig::damping},
                 Field{"brightness", &synth::GuitarConfig::brightness},
                 Field{"pick_position", &synth::GuitarConfig::pick_position},
                 Field{"attack_ms", &synth::GuitarConfig::attack_ms},
                 Field{"release_ms", &synth::GuitarConfig::release_ms},
                 Field{"body", &synth::GuitarConfig::body},
                 Field{"body_size", &synth::GuitarConfig::body_size},
                 Field{"pan", &synth::GuitarConfig::pan},
                 Field{"gain", &synth::GuitarConfig::gain},
                 Field{"seed", &synth::GuitarConfig::seed}};
};

template <>
struct RecordFields<synth::SamplerConfig> {
  static constexpr std::string_view kName = "SamplerConfig";
  static constexpr auto kFields =
      std::tuple{Field{"root_pitch", &synth::SamplerConfig::root_pitch},
                 Field{"tune_cents", &synth::SamplerConfig::tune_cents},
                 Field{"loop_mode", &synth::SamplerConfig::loop_mode},
                 Field{"loop_start_frame", &synth::SamplerConfig::loop_start_frame},
                 Field{"loop_end_frame", &synth::SamplerConfig::loop_end_frame},
                 Field{"amp_env", &synth::SamplerConfig::amp_env},
                 Field{"gain", &synth::SamplerConfig::gain}};
};

template <>
struct RecordFields<synth::PianoConfig> {
  static constexpr std::string_view kName = "PianoConfig";
  static constexpr auto kFields =
      std::tuple{Field{"brightness", &synth::PianoConfig::brightness},
                 Field{"hammer_hardness", &synth::PianoConfig::hammer_hardness},
                 Field{"resonance", &synth::PianoConfig::resonance},
                 Field{"stereo_width", &synth::PianoConfig::stereo_width},
                 Field{"damper_release_ms", &synth::PianoConfig::damper_release_ms},
                 Field{"tune_cents", &synth::PianoConfig::tune_cents},
                 Field{"gain", &synth::PianoConfig::gain}};
};

template <>
struct RecordFields<synth::GuitarStringConfig> {
  static constexpr std::string_view kName = "GuitarStringConfig";
  static constexpr auto kFields =
      std::tuple{Field{"tone", &synth::GuitarStringConfig::tone},
                 Field{"base_open_midi", &synth::GuitarStringConfig::base_open_midi},
                 Field{"capo", &synth::GuitarStringConfig::capo},
                 Field{"string_index", &synth::GuitarStringConfig::string_index}};
};

}  // namespace veltrane::base
