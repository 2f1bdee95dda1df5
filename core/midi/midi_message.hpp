// The MIDI messages every input yields: channel messages, realtime bytes and
// the song position. Plain fixed-size values, copied into engine commands
// unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace veltrane::midi {

enum class MidiRealtime : std::uint8_t { TimingClock, Start, Continue, Stop, ActiveSensing, Reset };

// No range is enforced on the channel or data bytes; see
// `midi_channel_message_is_valid`.
struct MidiChannelMessage {
  struct NoteOff {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
  };
  struct NoteOn {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
  };
  struct PolyPressure {
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t pressure = 0;
  };
  struct ControlChange {
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
  };
  struct ProgramChange {
    std::uint8_t channel = 0;
    std::uint8_t program = 0;
  };
  struct ChannelPressure {
    std::uint8_t channel = 0;
    std::uint8_t pressure = 0;
  };
  struct PitchBend {
    std::uint8_t channel = 0;
    std::uint16_t value = 0;
  };
  // The alternative's index is the kind's number.
  std::variant<NoteOff, NoteOn, PolyPressure, ControlChange, ProgramChange, ChannelPressure,
               PitchBend>
      message;
};

struct MidiSongPosition {
  std::uint16_t sixteenth_notes = 0;
};

struct MidiInputMessage {
  std::variant<MidiChannelMessage, MidiRealtime, MidiSongPosition> event;
};

// The name the engine's commands use for the same value.
using MidiEvent = MidiInputMessage;

// From a status byte (0x80..=0xEF) and exactly its kind's data bytes, each
// below 0x80; none otherwise. A note-on of velocity 0 stays a note-on.
std::optional<MidiChannelMessage> midi_channel_message_from_status(
    std::span<const std::uint8_t> bytes) noexcept;

// The message of a channel status byte (0x80..=0xEF) and its data bytes,
// unchecked; `second` is ignored by the one-byte kinds.
inline MidiChannelMessage midi_channel_message_of(std::uint8_t status, std::uint8_t first,
                                                  std::uint8_t second) noexcept {
  using M = MidiChannelMessage;
  const std::uint8_t channel = status & 0x0F;
  switch (status >> 4) {
    case 0x8:
      return M{M::NoteOff{channel, first, second}};
    case 0x9:
      return M{M::NoteOn{channel, first, second}};
    case 0xA:
      return M{M::PolyPressure{channel, first, second}};
    case 0xB:
      return M{M::ControlChange{channel, first, second}};
    case 0xC:
      return M{M::ProgramChange{channel, first}};
    case 0xD:
      return M{M::ChannelPressure{channel, first}};
    default:
      return M{M::PitchBend{channel, static_cast<std::uint16_t>(first | (second << 7))}};
  }
}

// Channel at most 15, data at most 127, a bend at most 16383.
bool midi_channel_message_is_valid(const MidiChannelMessage& message) noexcept;

std::uint8_t midi_channel_of(const MidiChannelMessage& message) noexcept;

}  // namespace veltrane::midi
