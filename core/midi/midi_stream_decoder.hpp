// Turns the raw bytes of one MIDI input connection into messages, one byte at
// a time: running status, realtime bytes between the bytes of a message,
// System Exclusive skipped, the Song Position Pointer. Constant work per
// byte; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/midi/midi_message.hpp"

namespace veltrane::midi {

// The state between bytes; all zero for a new connection.
struct MidiStreamDecoder {
  // Data bytes collected for the message in progress (0..=2).
  std::uint64_t pending = 0;
  std::array<std::uint8_t, 2> data{};
  // A channel status is in force.
  bool running = false;
  // The last status byte 0x80..=0xF7 seen.
  std::uint8_t status = 0;
  bool in_sysex = false;
  // A Song Position Pointer awaits its two data bytes.
  bool song_position = false;
};

std::optional<MidiInputMessage> midi_decoder_push_byte(MidiStreamDecoder& decoder,
                                                       std::uint8_t byte) noexcept;

}  // namespace veltrane::midi
