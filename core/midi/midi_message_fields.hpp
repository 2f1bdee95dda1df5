// The field lists of the MIDI messages, declared once beside them for every
// form that writes them field by field.
#pragma once

#include <string_view>
#include <tuple>

#include "core/base/record_fields.hpp"
#include "core/midi/midi_message.hpp"

namespace veltrane::base {

// Each entry pairs a field's name with a pointer to the member, so generic code can read the field
// from a value without knowing the struct. The list follows the struct's declaration order, and a
// field added there has to be added here by hand.
template <>
struct RecordFields<midi::MidiChannelMessage::NoteOff> {
  using M = midi::MidiChannelMessage::NoteOff;
  static constexpr std::string_view kName = "NoteOff";
  static constexpr auto kFields = std::tuple{
      Field{"channel", &M::channel}, Field{"pitch", &M::pitch}, Field{"velocity", &M::velocity}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::NoteOn> {
  using M = midi::MidiChannelMessage::NoteOn;
  // The fields are the same as a note-off's, so this name is what tells the two apart in written
  // form, even for a note-on of velocity 0.
  static constexpr std::string_view kName = "NoteOn";
  static constexpr auto kFields = std::tuple{
      Field{"channel", &M::channel}, Field{"pitch", &M::pitch}, Field{"velocity", &M::velocity}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::PolyPressure> {
  using M = midi::MidiChannelMessage::PolyPressure;
  static constexpr std::string_view kName = "PolyPressure";
  static constexpr auto kFields = std::tuple{
      Field{"channel", &M::channel}, Field{"pitch", &M::pitch}, Field{"pressure", &M::pressure}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::ControlChange> {
  using M = midi::MidiChannelMessage::ControlChange;
  static constexpr std::string_view kName = "ControlChange";
  // This value is an 8-bit member, unlike the pitch bend field of the same name.
  static constexpr auto kFields =
      std::tuple{Field{"channel", &M::channel}, Field{"controller", &M::controller},
                 Field{"value", &M::value}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::ProgramChange> {
  using M = midi::MidiChannelMessage::ProgramChange;
  static constexpr std::string_view kName = "ProgramChange";
  // One data byte follows this status, so there is one field besides the channel.
  static constexpr auto kFields =
      std::tuple{Field{"channel", &M::channel}, Field{"program", &M::program}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::ChannelPressure> {
  using M = midi::MidiChannelMessage::ChannelPressure;
  static constexpr std::string_view kName = "ChannelPressure";
  static constexpr auto kFields =
      std::tuple{Field{"channel", &M::channel}, Field{"pressure", &M::pressure}};
};

template <>
struct RecordFields<midi::MidiChannelMessage::PitchBend> {
  using M = midi::MidiChannelMessage::PitchBend;
  static constexpr std::string_view kName = "PitchBend";
  // The channel is 8 bits and the value 16, so the two member pointers differ in type; a tuple can
  // hold both where an array could not.
  static constexpr auto kFields =
      std::tuple{Field{"channel", &M::channel}, Field{"value", &M::value}};
};

template <>
struct RecordFields<midi::MidiSongPosition> {
  static constexpr std::string_view kName = "SongPosition";
  // Still a tuple, though of one element, so code that walks the other lists can walk this one the
  // same way.
  static constexpr auto kFields =
      std::tuple{Field{"sixteenth_notes", &midi::MidiSongPosition::sixteenth_notes}};
};

}  // namespace veltrane::base
