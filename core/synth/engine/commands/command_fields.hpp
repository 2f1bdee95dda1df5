// The field lists of the engine commands whose fields are plain values or
// records with their own form, declared once beside them for every form that
// writes them field by field.
#pragma once

#include <string_view>
#include <tuple>

#include "core/base/record_fields.hpp"
#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::base {

// The specialisation stands in `base`, where the primary template lives, and describes a struct
// that belongs to `synth`.
template <>
struct RecordFields<synth::NoteCommand::NoteOn> {
  using C = synth::NoteCommand::NoteOn;
  static constexpr std::string_view kName = "NoteOn";
  // A tuple, because pointers to members of different types are themselves of different types and
  // could not share an array. The text name and the member are tied only by this pairing: renaming
  // the member breaks the build here, but a changed text does not.
  static constexpr auto kFields =
      std::tuple{Field{"pitch", &C::pitch}, Field{"detune_cents", &C::detune_cents},
                 Field{"velocity", &C::velocity}};
};

template <>
struct RecordFields<synth::NoteCommand::NoteOff> {
  static constexpr std::string_view kName = "NoteOff";
  // A single field still goes in a tuple, so code that walks `kFields` needs no special case.
  static constexpr auto kFields = std::tuple{Field{"pitch", &synth::NoteCommand::NoteOff::pitch}};
};

template <>
struct RecordFields<synth::NoteCommand::SustainPedal> {
  static constexpr std::string_view kName = "SustainPedal";
  static constexpr auto kFields =
      std::tuple{Field{"down", &synth::NoteCommand::SustainPedal::down}};
};

// Only lists the two bounds and does not order them; a region whose end is not past its start can
// be described, and is treated as no loop when applied.
template <>
struct RecordFields<synth::LoopRegion> {
  using R = synth::LoopRegion;
  static constexpr std::string_view kName = "LoopRegion";
  static constexpr auto kFields =
      std::tuple{Field{"start_frame", &R::start_frame}, Field{"end_frame", &R::end_frame}};
};

template <>
struct RecordFields<synth::TransportCommand::Seek> {
  static constexpr std::string_view kName = "Seek";
  static constexpr auto kFields = std::tuple{Field{"frame", &synth::TransportCommand::Seek::frame}};
};

// Values are listed unchecked; whether the clock accepts them is decided when the command is
// applied.
template <>
struct RecordFields<synth::MusicalTime> {
  using T = synth::MusicalTime;
  static constexpr std::string_view kName = "MusicalTime";
  static constexpr auto kFields =
      std::tuple{Field{"quarter_notes", &T::quarter_notes}, Field{"tempo_bpm", &T::tempo_bpm},
                 Field{"playing", &T::playing}};
};

// `params` holds a variant, so a form has to handle it by its own type and not as a plain number.
template <>
struct RecordFields<synth::engine_command::Params> {
  using C = synth::engine_command::Params;
  static constexpr std::string_view kName = "Params";
  static constexpr auto kFields =
      std::tuple{Field{"track", &C::track}, Field{"params", &C::params}};
};

// `input` selects an MPE receiver, not a track; `event` is a nested value.
template <>
struct RecordFields<synth::engine_command::Midi> {
  using C = synth::engine_command::Midi;
  static constexpr std::string_view kName = "Midi";
  static constexpr auto kFields = std::tuple{Field{"input", &C::input}, Field{"event", &C::event}};
};

template <>
struct RecordFields<synth::engine_command::ResetMpeInput> {
  static constexpr std::string_view kName = "ResetMpeInput";
  static constexpr auto kFields =
      std::tuple{Field{"input", &synth::engine_command::ResetMpeInput::input}};
};

// `command` nests one of several note commands. The ones that carry plain fields, such as
// `NoteOn`, have their own description above.
template <>
struct RecordFields<synth::engine_command::Note> {
  using C = synth::engine_command::Note;
  static constexpr std::string_view kName = "Note";
  static constexpr auto kFields =
      std::tuple{Field{"track", &C::track}, Field{"command", &C::command}};
};

// The gain is described as sent. Limiting to 0 to 4 happens on application, so a listed 6.0 acts
// as 4.0.
template <>
struct RecordFields<synth::engine_command::TrackGain> {
  using C = synth::engine_command::TrackGain;
  static constexpr std::string_view kName = "TrackGain";
  static constexpr auto kFields = std::tuple{Field{"track", &C::track}, Field{"gain", &C::gain}};
};

template <>
struct RecordFields<synth::engine_command::MasterGain> {
  static constexpr std::string_view kName = "MasterGain";
  static constexpr auto kFields =
      std::tuple{Field{"gain", &synth::engine_command::MasterGain::gain}};
};

// `muted` is the wanted state, not a toggle, so applying the same command twice has the effect of
// once.
template <>
struct RecordFields<synth::engine_command::TrackMute> {
  using C = synth::engine_command::TrackMute;
  static constexpr std::string_view kName = "TrackMute";
  static constexpr auto kFields = std::tuple{Field{"track", &C::track}, Field{"muted", &C::muted}};
};

// The bus and key together address one parameter, and `value` is what it is given.
template <>
struct RecordFields<synth::engine_command::EffectParameter> {
  using C = synth::engine_command::EffectParameter;
  static constexpr std::string_view kName = "EffectParameter";
  static constexpr auto kFields =
      std::tuple{Field{"bus", &C::bus}, Field{"key", &C::key}, Field{"value", &C::value}};
};

// Has no key, so the command addresses a bus and no single parameter.
template <>
struct RecordFields<synth::engine_command::EffectReset> {
  static constexpr std::string_view kName = "EffectReset";
  static constexpr auto kFields =
      std::tuple{Field{"bus", &synth::engine_command::EffectReset::bus}};
};

}  // namespace veltrane::base
