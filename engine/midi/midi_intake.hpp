// The road of MIDI bytes from a port to decoded, timed messages. A producer
// (the port's callback thread, or the fixture device's caller) pushes each
// message as a fixed-size packet into a 64-packet ring without waiting; the
// engine worker reads the ring one message at a time, correlating each
// packet's time once, decoding its bytes and passing them through the MIDI
// routing, with a one-message look-ahead that holds what the input session
// has not scheduled yet.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/base/host_instant.hpp"
#include "core/midi/midi_message.hpp"
#include "core/midi/midi_stream_decoder.hpp"
#include "core/midi/midi_timestamp.hpp"
#include "core/sync/spsc_ring.hpp"
#include "engine/session/midi_records.hpp"
#include "platform/midi/midi_input.hpp"

namespace veltrane::engine {

inline constexpr std::size_t kMidiPacketBytes = 256;
inline constexpr std::uint64_t kMidiRingPackets = 64;
// Bytes the reader takes from the ring in one worker pass.
inline constexpr std::uint64_t kMidiBytesPerPass = 2048;

enum class MidiPacketTimeForm : std::uint64_t { ArrivalOnly = 0, PlatformTimestamp = 1, None = 2 };

struct MidiPacketTime {
  MidiPacketTimeForm form = MidiPacketTimeForm::None;
  // Microseconds; meaningful for the platform-timestamp form.
  std::uint64_t platform_timestamp = 0;
  // Read by the producer when the bytes arrived.
  base::HostInstant arrival;
};

// One ring item: a message (or a fragment of one) as the producer received it.
struct MidiPacket {
  MidiPacketTime time;
  std::array<std::uint8_t, kMidiPacketBytes> bytes{};
  // 1..=256 valid bytes; the rest are zero.
  std::uint64_t length = 0;
};

// Shared by one connection's producer and its reader. `overflow` is set by
// the producer and never cleared; `accepting` is cleared by the input
// session when it lets the connection go.
struct MidiInputShared {
  sync::SpscRing<MidiPacket> ring{kMidiRingPackets};
  std::atomic<bool> overflow{false};
  std::atomic<bool> accepting{true};
};

std::shared_ptr<MidiInputShared> new_midi_input_shared();

// Producer side: never waits, never allocates. Drops an empty message, a lone
// timing clock or active sensing byte, and anything once the connection is
// no longer accepting or has overflowed; an oversized System Exclusive
// message is dropped, any other oversized message or a full ring sets
// `overflow`.
void push_midi_packet(MidiInputShared& shared, const MidiPacketTime& time,
                      std::span<const std::uint8_t> bytes) noexcept;

// The callback installed with a platform port: `context` is the
// connection's MidiInputShared. Reads the host clock once and pushes.
void on_midi_input_callback(void* context, std::uint64_t timestamp_microseconds,
                            std::span<const std::uint8_t> bytes) noexcept;

// One decoded message as the reader hands it to the input session.
struct TimedMidiEvent {
  MidiPacketTime time;
  // The host instant the packet's time correlates to.
  base::HostInstant correlated;
  midi::MidiInputMessage message;
};

struct MidiConnectionReader {
  midi::MidiTimestampCorrelator correlator;
  std::optional<TimedMidiEvent> look_ahead;
  MidiPacket current;
  // The current packet's time with its correlated instant.
  std::optional<base::HostInstant> current_correlated;
  midi::MidiStreamDecoder decoder;
  std::shared_ptr<MidiInputShared> shared;
  // The next unread byte of the current packet.
  std::uint64_t position = 0;
};

MidiConnectionReader new_midi_connection_reader(std::shared_ptr<MidiInputShared> shared);

inline constexpr std::string_view kMidiNoTimeProvenance = "MIDI packet has no time provenance";

// Consumer side, on the engine worker. `budget` counts the bytes read in the
// current worker pass (the caller zeroes it at the pass's start). A message
// left in the look-ahead is returned again until the caller empties it.
tl::expected<std::optional<TimedMidiEvent>, std::string> read_next_midi_message(
    MidiConnectionReader& reader, const MidiRouting& routing, std::uint64_t& budget);

inline constexpr std::string_view kMidiPortUnavailable =
    "Selected MIDI port is unavailable; refresh the list";

// An open platform port with the shared state its callback pushes into. The
// port is declared last so that it is closed (its callback thread joined)
// before the shared state can go.
struct MidiPortConnection {
  std::shared_ptr<MidiInputShared> shared;
  midi_port::MidiInputPort port;
};

// The ports the platform lists now, in its order, or the library's text.
tl::expected<std::vector<MidiPortInfo>, std::string> list_midi_ports();

// Opens the listed port `port_id` with its callback bound to `shared`; on
// success the slot's previous connection is closed and replaced. An id that
// is not listed leaves the slot alone.
tl::expected<MidiPortInfo, std::string> open_midi_port_connection(
    std::optional<MidiPortConnection>& slot, std::string_view port_id,
    std::shared_ptr<MidiInputShared> shared);

}  // namespace veltrane::engine
