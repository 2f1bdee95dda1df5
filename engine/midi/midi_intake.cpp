/*
 * Carries MIDI bytes from a producer thread to the engine worker through one shared record. The
 * push side copies each message into a single ring slot and reports lost data by raising a flag.
 * The read side keeps its place in the current packet between calls, so work cut off by the end of
 * a pass resumes at the next byte. Opening a port ties the ends together: the callback gets a raw
 * pointer to the record, and the connection owns the record for as long as the port is open.
 */
#include "engine/midi/midi_intake.hpp"

#include <algorithm>
#include <utility>

namespace veltrane::engine {

namespace {

constexpr std::uint8_t kTimingClock = 0xF8;
constexpr std::uint8_t kActiveSensing = 0xFE;
constexpr std::uint8_t kSystemExclusive = 0xF0;

}  // namespace

std::shared_ptr<MidiInputShared> new_midi_input_shared() {
  return std::make_shared<MidiInputShared>();
}

void push_midi_packet(MidiInputShared& shared, const MidiPacketTime& time,
                      std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return;
  // Only a packet made of this single byte is dropped; the same byte inside a longer packet is
  // queued with the rest.
  if (bytes.size() == 1 && (bytes[0] == kTimingClock || bytes[0] == kActiveSensing)) return;
  if (!shared.accepting.load(std::memory_order_acquire) ||
      shared.overflow.load(std::memory_order_acquire)) {
    return;
  }
  // This test must precede the copy, which writes into a fixed 256-byte array: 256 bytes still
  // fit, 257 do not. The first byte alone decides the outcome, so 300 bytes starting with 0xF0
  // vanish quietly while 300 starting with 0x90 raise the flag.
  if (bytes.size() > kMidiPacketBytes) {
    if (bytes[0] != kSystemExclusive) shared.overflow.store(true, std::memory_order_release);
    return;
  }
  MidiPacket packet;
  packet.time = time;
  std::copy(bytes.begin(), bytes.end(), packet.bytes.begin());
  packet.length = bytes.size();
  // A busy producer end counts as a full ring.
  if (!shared.ring.push_all(std::span<const MidiPacket>(&packet, 1))) {
    shared.overflow.store(true, std::memory_order_release);
  }
}

void on_midi_input_callback(void* context, std::uint64_t timestamp_microseconds,
                            std::span<const std::uint8_t> bytes) noexcept {
  const MidiPacketTime time{MidiPacketTimeForm::PlatformTimestamp, timestamp_microseconds,
                            base::monotonic_now()};
  push_midi_packet(*static_cast<MidiInputShared*>(context), time, bytes);
}

MidiConnectionReader new_midi_connection_reader(std::shared_ptr<MidiInputShared> shared) {
  MidiConnectionReader reader;
  // The service's bounds are valid by construction.
  reader.correlator =
      *midi::midi_timestamp_correlator_new(midi::kMidiMaxEventAge, midi::kMidiMaxAheadSkew);
  reader.shared = std::move(shared);
  return reader;
}

tl::expected<std::optional<TimedMidiEvent>, std::string> read_next_midi_message(
    MidiConnectionReader& reader, const MidiRouting& routing, std::uint64_t& budget) {
  // The look-ahead is copied out, not moved, and costs no budget, so repeated calls leave the ring
  // and the decoder where they were.
  if (reader.look_ahead) return reader.look_ahead;
  // The budget is tested before each byte, so a pass can stop in the middle of a packet. An empty
  // result therefore means either a drained ring or a spent budget.
  while (budget < kMidiBytesPerPass) {
    // A new reader has length 0 and position 0, so its first call goes straight to the ring.
    if (reader.position >= reader.current.length) {
      MidiPacket popped;
      if (reader.shared->ring.pop_some(std::span<MidiPacket>(&popped, 1)) == 0) {
        return std::optional<TimedMidiEvent>();
      }
      reader.current = popped;
      reader.position = 0;
      reader.current_correlated.reset();
      const MidiPacketTime& time = reader.current.time;
      if (time.form != MidiPacketTimeForm::ArrivalOnly &&
          time.form != MidiPacketTimeForm::PlatformTimestamp) {
        return tl::unexpected(std::string(kMidiNoTimeProvenance));
      }
      midi::MidiPacketTime correlation{std::nullopt, time.arrival};
      if (time.form == MidiPacketTimeForm::PlatformTimestamp) {
        correlation.timestamp_microseconds = time.platform_timestamp;
      }
      auto correlated = midi::correlate_midi_packet(reader.correlator, correlation);
      if (!correlated) {
        return tl::unexpected(std::string(midi::fmt_midi_correlation_error(correlated.error())));
      }
      reader.current_correlated = *correlated;
    }
    const std::uint8_t byte = reader.current.bytes[reader.position];
    ++reader.position;
    ++budget;
    auto decoded = midi::midi_decoder_push_byte(reader.decoder, byte);
    if (!decoded) continue;
    auto routed = filter_midi_by_routing(routing, *decoded);
    // A message the routing rejects has still used up its bytes of the budget.
    if (!routed) continue;
    // A message spread over two packets gets the time of the packet that holds its completing
    // byte, because the decoder returns it only then.
    reader.look_ahead =
        TimedMidiEvent{reader.current.time, *reader.current_correlated, std::move(*routed)};
    return reader.look_ahead;
  }
  return std::optional<TimedMidiEvent>();
}

tl::expected<std::vector<MidiPortInfo>, std::string> list_midi_ports() {
  auto listed = midi_port::list_midi_input_ports();
  if (!listed) return tl::unexpected(std::move(listed.error()));
  std::vector<MidiPortInfo> ports;
  ports.reserve(listed->size());
  for (auto& port : *listed)
    ports.push_back(MidiPortInfo{std::move(port.id), std::move(port.name)});
  return ports;
}

tl::expected<MidiPortInfo, std::string> open_midi_port_connection(
    std::optional<MidiPortConnection>& slot, std::string_view port_id,
    std::shared_ptr<MidiInputShared> shared) {
  auto ports = list_midi_ports();
  if (!ports) return tl::unexpected(std::move(ports.error()));
  auto found = std::find_if(ports->begin(), ports->end(),
                            [&](const MidiPortInfo& port) { return port.id == port_id; });
  if (found == ports->end()) return tl::unexpected(std::string(kMidiPortUnavailable));
  // The new port is opened before the old connection is released, so a failure up to here leaves
  // the slot as it was. For a moment both ports are open.
  auto opened = midi_port::open_midi_input_port(port_id, &on_midi_input_callback, shared.get());
  if (!opened) return tl::unexpected(std::move(opened.error()));
  slot.reset();
  slot.emplace(MidiPortConnection{std::move(shared), std::move(*opened)});
  return *found;
}

}  // namespace veltrane::engine
