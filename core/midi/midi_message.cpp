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
  if (bytes.size() != data_length(status) + 1) return std::nullopt;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] & 0x80) return std::nullopt;
  }
  const std::uint8_t channel = status & 0x0F;
  const std::uint8_t first = bytes[1];
  const std::uint8_t second = bytes.size() > 2 ? bytes[2] : 0;
  using M = MidiChannelMessage;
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

bool midi_channel_message_is_valid(const MidiChannelMessage& message) noexcept {
  using M = MidiChannelMessage;
  return std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if (m.channel > 15) return false;
        if constexpr (std::is_same_v<T, M::PitchBend>) {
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
  return std::visit([](const auto& m) { return m.channel; }, message.message);
}

}  // namespace veltrane::midi
