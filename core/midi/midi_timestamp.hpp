// Correlates the timestamps a platform MIDI input gives its packets with the
// host's monotonic clock, one correlator per connection; and the error
// vocabulary of the MIDI clock. Constant work per packet; nothing allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/base/host_instant.hpp"

namespace veltrane::midi {

using base::HostInstant;
using HostDuration = base::HostInstant;

enum class MidiCorrelationError : std::uint8_t {
  InvalidBounds = 0,
  ArrivalRegressed = 1,
  TimestampRegressed = 2,
  InstantOutOfRange = 3,
  EventTooOld = 4,
  EventTooFarAhead = 5,
};

std::string_view fmt_midi_correlation_error(MidiCorrelationError error) noexcept;

enum class MidiClockError : std::uint8_t {
  InvalidSettings = 0,
  TimestampRegressed = 1,
  SongPositionOutOfRange = 2,
  PositionExhausted = 3,
};

std::string_view fmt_midi_clock_error(MidiClockError error) noexcept;

// What the correlator reads of one input packet.
struct MidiPacketTime {
  // The platform's timestamp in microseconds; none for an arrival-only packet.
  std::optional<std::uint64_t> timestamp_microseconds;
  // Read in the platform callback that delivered the packet.
  HostInstant arrival;
};

struct MidiTimestampAnchor {
  std::uint64_t timestamp_microseconds = 0;
  HostInstant instant;
  friend bool operator==(const MidiTimestampAnchor&, const MidiTimestampAnchor&) = default;
};

struct MidiTimestampCorrelator {
  std::optional<std::uint64_t> last_timestamp;
  // How far a correlated instant may lie before its arrival, and after it.
  HostDuration max_event_age;
  HostDuration max_ahead_skew;
  std::optional<HostInstant> last_arrival;
  // Taken from the connection's first timestamped packet and never moved, so
  // later packets keep the platform's spacing from it.
  std::optional<MidiTimestampAnchor> anchor;
};

// The MIDI input service uses these two bounds for every connection.
inline constexpr HostDuration kMidiMaxEventAge{0, 250000000};
inline constexpr HostDuration kMidiMaxAheadSkew{0, 20000000};

// The event age must be positive and both bounds at most 60 s.
tl::expected<MidiTimestampCorrelator, MidiCorrelationError> midi_timestamp_correlator_new(
    HostDuration max_event_age, HostDuration max_ahead_skew) noexcept;

// The packet's instant on the host clock. A refused packet leaves the
// correlator as it was.
tl::expected<HostInstant, MidiCorrelationError> correlate_midi_packet(
    MidiTimestampCorrelator& correlator, const MidiPacketTime& packet) noexcept;

}  // namespace veltrane::midi
