/*
 * Checks channel messages at both ends: raw bytes before a message is built from them, and the
 * fields of one already built. The byte form calls the header's unchecked builder only once the
 * status, count and data bytes have passed, so what it returns also satisfies the validity check.
 */
#include "core/midi/midi_message.hpp"

#include <type_traits>

namespace veltrane::midi {

namespace {

// Data bytes after the status: two for every kind but program change and
// channel pressure.
std::size_t data_length(std::uint8_t status) noexcept {
  const unsigned nibble = status >> 4;
  return nibble == 0xC || nibble == 0xD ? 1 : 2;
}

}  // namespace

std::optional<MidiChannelMessage> midi_channel_message_from_status(
    std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return std::nullopt;
  const std::uint8_t status = bytes[0];
  if (status < 0x80 || status >= 0xF0) return std::nullopt;
  // The exact count makes the read of bytes[1] below valid: 0x93 needs three bytes in all, 0xC3
  // two.
  if (bytes.size() != data_length(status) + 1) return std::nullopt;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] & 0x80) return std::nullopt;
  }
  // One-byte kinds have no bytes[2] to read; the 0 passed instead is ignored.
  return midi_channel_message_of(status, bytes[1], bytes.size() > 2 ? bytes[2] : 0);
}

bool midi_channel_message_is_valid(const MidiChannelMessage& message) noexcept {
  using M = MidiChannelMessage;
  return std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if (m.channel > 15) return false;
        if constexpr (std::is_same_v<T, M::PitchBend>) {
          // Two 7-bit halves joined: 127 | (127 << 7) = 16383.
          return m.value <= 16383;
        } else if constexpr (std::is_same_v<T, M::ProgramChange>) {
          return m.program <= 127;
        } else if constexpr (std::is_same_v<T, M::ChannelPressure>) {
          return m.pressure <= 127;
        } else if constexpr (std::is_same_v<T, M::ControlChange>) {
          return m.controller <= 127 && m.value <= 127;
        } else if constexpr (std::is_same_v<T, M::PolyPressure>) {
          return m.pitch <= 127 && m.pressure <= 127;
        } else {
          return m.pitch <= 127 && m.velocity <= 127;
        }
      },
      message.message);
}

std::uint8_t midi_channel_of(const MidiChannelMessage& message) noexcept {
  // std::visit needs one return type from all alternatives; each has an 8-bit channel.
  return std::visit([](const auto& m) { return m.channel; }, message.message);
}

}  // namespace veltrane::midi
