// The field lists of the built-in instrument models' configuration records,
// in their stored order, for every form that writes them field by field.
#pragma once

#include <string_view>
#include <tuple>

#include "core/base/record_fields.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"

namespace veltrane::base {

// Each entry pairs a text key with a pointer to member, so generic code can read or write a record
// without knowing its type. Renaming a member breaks the build here, but adding one does not:
// until it is listed, code that walks this list passes it by. A specialization must also be
// visible before the first use that would instantiate `RecordFields` for its type.
template <>
struct RecordFields<synth::OscConfig> {
  // The name is a literal of its own, so renaming the C++ type leaves it unchanged.
  static constexpr std::string_view kName = "OscConfig";
  // Members of different types make `Field` entries of different types, hence a tuple, which is
  // walked at compile time, rather than an array. Being constexpr static members, the lists are
  // implicitly inline and the header can be included in many sources.
  static constexpr auto kFields = std::tuple{Field{"waveform", &synth::OscConfig::waveform},
                                             Field{"octave", &synth::OscConfig::octave},
                                             Field{"detune_cents", &synth::OscConfig::detune_cents},
                                             Field{"level", &synth::OscConfig::level},
                                             Field{"pulse_width", &synth::OscConfig::pulse_width}};
};

// The order here is the stored order, so moving an entry, or inserting one before the end, shifts
// the place of those after it for any form that goes by position.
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

// The units are part of the keys: the rate is in hertz and the depth in cents. A change of unit
// would need a new key, or old values would be read on the wrong scale.
template <>
struct RecordFields<synth::VibratoConfig> {
  static constexpr std::string_view kName = "VibratoConfig";
  static constexpr auto kFields =
      std::tuple{Field{"rate_hz", &synth::VibratoConfig::rate_hz},
                 Field{"depth_cents", &synth::VibratoConfig::depth_cents}};
};

// `detune_cents` and `level` are keys of the oscillator record too. They do not clash, since each
// pointer is bound to its own class.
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

// The oscillators, filter, envelopes and vibrato are single entries here, not flattened into this
// list. Code that walks it has to handle each of those members by its own type.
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

// `amp_env` and `gain` are sixth and seventh, as in the sampler's list, while the subtractive list
// has `vibrato` between them. Positions learned from one model do not carry over to another.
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

// `ops` is one entry for all the operators, so this list stays at four entries however many
// operators there are.
template <>
struct RecordFields<synth::FmConfig> {
  static constexpr std::string_view kName = "FmConfig";
  static constexpr auto kFields = std::tuple{
      Field{"algorithm", &synth::FmConfig::algorithm}, Field{"ops", &synth::FmConfig::ops},
      Field{"feedback", &synth::FmConfig::feedback}, Field{"gain", &synth::FmConfig::gain}};
};

// The first four keys match the guitar's in name and order, but the fifth is `gain` here and
// `attack_ms` there. Values stored by position cannot be swapped between the two.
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

// `seed` comes after `gain`, so code must not assume that the gain closes a model's list.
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

// The loop is three separate entries, its mode and two frame positions. Nothing in the list ties
// them together, so a check that the start lies before the end belongs to the code that uses them.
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

// A piano voice takes these settings as one whole record. In the sampled voice, brightness scales
// the lowpass cutoff, `stereo_width` scales both side signal and key pan, and `damper_release_ms`
// becomes the envelope's release; in the modal voice, `hammer_hardness` raises the strike noise
// from 0.14 at 0 to 0.30 at 1.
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

// Despite the similar name, this record shares no key with the guitar's list, and it has no gain
// entry.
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
