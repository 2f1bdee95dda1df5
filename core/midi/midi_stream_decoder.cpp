#include "core/midi/midi_stream_decoder.hpp"

namespace veltrane::midi {

namespace {

std::optional<MidiInputMessage> realtime(MidiStreamDecoder& decoder, std::uint8_t byte) noexcept {
  switch (byte) {
    case 0xF8:
      return MidiInputMessage{MidiRealtime::TimingClock};
    case 0xFA:
      return MidiInputMessage{MidiRealtime::Start};
    case 0xFB:
      return MidiInputMessage{MidiRealtime::Continue};
    case 0xFC:
      return MidiInputMessage{MidiRealtime::Stop};
    case 0xFE:
      return MidiInputMessage{MidiRealtime::ActiveSensing};
    case 0xFF:
      // A reset abandons whatever was in progress; `status` is kept but is
      // inert until the next status byte.
      decoder.running = false;
      decoder.pending = 0;
      decoder.in_sysex = false;
      decoder.song_position = false;
      return MidiInputMessage{MidiRealtime::Reset};
    default:
      // 0xF9 and 0xFD are undefined and must not disturb a message.
      return std::nullopt;
  }
}

bool takes_two_data_bytes(std::uint8_t status) noexcept {
  const unsigned nibble = status >> 4;
  return nibble != 0xC && nibble != 0xD;
}

}  // namespace

std::optional<MidiInputMessage> midi_decoder_push_byte(MidiStreamDecoder& decoder,
                                                       std::uint8_t byte) noexcept {
  if (byte >= 0xF8) return realtime(decoder, byte);
  if (byte >= 0x80) {
    // Every system common byte, 0xF7 included, ends running status.
    decoder.pending = 0;
    decoder.in_sysex = byte == 0xF0;
    decoder.running = byte < 0xF0;
    decoder.status = byte;
    decoder.song_position = byte == 0xF2;
    return std::nullopt;
  }
  if (decoder.in_sysex) return std::nullopt;
  if (decoder.song_position) {
    decoder.data[decoder.pending++] = byte;
    if (decoder.pending < 2) return std::nullopt;
    decoder.pending = 0;
    decoder.song_position = false;
    const auto position = static_cast<std::uint16_t>(decoder.data[0] + 128 * decoder.data[1]);
    return MidiInputMessage{MidiSongPosition{position}};
  }
  if (!decoder.running) return std::nullopt;
  decoder.data[decoder.pending++] = byte;
  const std::uint64_t needed = takes_two_data_bytes(decoder.status) ? 2 : 1;
  if (decoder.pending < needed) return std::nullopt;
  decoder.pending = 0;
  // Running status is a channel status and data bytes are below 0x80, so the
  // message is always well formed.
  return MidiInputMessage{
      midi_channel_message_of(decoder.status, decoder.data[0], decoder.data[1])};
}

}  // namespace veltrane::midi
