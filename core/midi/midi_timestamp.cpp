/*
 * Places the packets of a MIDI connection on the host clock by measuring each platform timestamp
 * from a fixed anchor, and maps the error codes to display text. The first timestamped packet to
 * be accepted pairs its timestamp with its own arrival; later ones add their distance from that
 * pair. Arrivals and timestamps must not go backwards within a connection. The correlator is
 * written only after the checks on a packet have passed.
 */
#include "core/midi/midi_timestamp.hpp"

#include <limits>

namespace veltrane::midi {

namespace {

// Host instants as signed nanoseconds: wide enough for any instant and any
// microsecond offset, so range checks happen once on the result.
using Wide = __int128;
constexpr Wide kNanosPerSecond = 1000000000;

constexpr Wide nanos(HostInstant instant) noexcept {
  return static_cast<Wide>(instant.seconds) * kNanosPerSecond + instant.nanoseconds;
}

constexpr bool well_formed(HostDuration duration) noexcept {
  return duration.nanoseconds < kNanosPerSecond;
}

constexpr Wide kSixtySeconds = 60 * kNanosPerSecond;

// Splits a nanosecond count into whole seconds and remainder: 1500000000 becomes 1 s and 500000000
// ns. Negative values must go first, because division truncates toward zero and -1 would otherwise
// yield 0 s with a remainder of -1.
std::optional<HostInstant> instant_from(Wide value) noexcept {
  if (value < 0) return std::nullopt;
  const Wide seconds = value / kNanosPerSecond;
  if (seconds > static_cast<Wide>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
  return HostInstant{static_cast<std::uint64_t>(seconds),
                     static_cast<std::uint32_t>(value % kNanosPerSecond)};
}

}  // namespace

std::string_view fmt_midi_correlation_error(MidiCorrelationError error) noexcept {
  switch (error) {
    case MidiCorrelationError::InvalidBounds:
      return "MIDI timestamp bounds must be at most 60 seconds, with positive event age";
    case MidiCorrelationError::ArrivalRegressed:
      return "MIDI callback arrival regressed in the monotonic timebase";
    case MidiCorrelationError::TimestampRegressed:
      return "MIDI connection timestamp regressed; start a new connection clock";
    case MidiCorrelationError::InstantOutOfRange:
      return "MIDI correlated timestamp is outside the host instant range";
    case MidiCorrelationError::EventTooOld:
      return "MIDI correlated event is older than the allowed callback delivery age";
    case MidiCorrelationError::EventTooFarAhead:
      return "MIDI correlated event is ahead of its callback beyond the allowed skew";
  }
  return {};
}

std::string_view fmt_midi_clock_error(MidiClockError error) noexcept {
  switch (error) {
    case MidiClockError::InvalidSettings:
      return "invalid MIDI clock rate, initial tempo or timeout";
    case MidiClockError::TimestampRegressed:
      return "MIDI clock timestamps moved backwards or repeated a timing pulse";
    case MidiClockError::SongPositionOutOfRange:
      return "MIDI song position must fit 14 bits";
    case MidiClockError::PositionExhausted:
      return "MIDI clock position counter is exhausted";
  }
  return {};
}

tl::expected<MidiTimestampCorrelator, MidiCorrelationError> midi_timestamp_correlator_new(
    HostDuration max_event_age, HostDuration max_ahead_skew) noexcept {
  // A zero age is refused, but a zero skew is accepted and means that no event may lie after its
  // arrival.
  if (!well_formed(max_event_age) || !well_formed(max_ahead_skew) || nanos(max_event_age) == 0 ||
      nanos(max_event_age) > kSixtySeconds || nanos(max_ahead_skew) > kSixtySeconds) {
    return tl::unexpected(MidiCorrelationError::InvalidBounds);
  }
  MidiTimestampCorrelator correlator;
  correlator.max_event_age = max_event_age;
  correlator.max_ahead_skew = max_ahead_skew;
  return correlator;
}

tl::expected<HostInstant, MidiCorrelationError> correlate_midi_packet(
    MidiTimestampCorrelator& correlator, const MidiPacketTime& packet) noexcept {
  const Wide arrival = nanos(packet.arrival);
  // Equal arrivals pass, so several packets may share one callback instant.
  if (correlator.last_arrival && arrival < nanos(*correlator.last_arrival)) {
    return tl::unexpected(MidiCorrelationError::ArrivalRegressed);
  }
  // An arrival-only packet takes its arrival as its instant. It leaves the anchor and last
  // timestamp alone but still raises the floor for later arrivals.
  if (!packet.timestamp_microseconds) {
    correlator.last_arrival = packet.arrival;
    return packet.arrival;
  }
  const std::uint64_t t = *packet.timestamp_microseconds;
  if (correlator.last_timestamp && t < *correlator.last_timestamp) {
    return tl::unexpected(MidiCorrelationError::TimestampRegressed);
  }
  // Without an anchor yet, the packet becomes its own: the offset is 0 and the result equals its
  // arrival.
  const MidiTimestampAnchor anchor =
      correlator.anchor.value_or(MidiTimestampAnchor{t, packet.arrival});
  // Microseconds to nanoseconds: timestamp 5000 against an anchor at 2000 lies 3000000 ns after
  // the anchor's instant.
  const Wide offset =
      (static_cast<Wide>(t) - static_cast<Wide>(anchor.timestamp_microseconds)) * 1000;
  const Wide correlated = nanos(anchor.instant) + offset;
  const auto instant = instant_from(correlated);
  if (!instant) return tl::unexpected(MidiCorrelationError::InstantOutOfRange);
  // Both bounds are inclusive. With an age of 250 ms, an event placed at 10.00 s passes when it
  // arrives at 10.25 s and is too old at 10.26 s.
  if (arrival >= correlated) {
    if (arrival - correlated > nanos(correlator.max_event_age)) {
      return tl::unexpected(MidiCorrelationError::EventTooOld);
    }
  } else if (correlated - arrival > nanos(correlator.max_ahead_skew)) {
    return tl::unexpected(MidiCorrelationError::EventTooFarAhead);
  }
  // Once an anchor exists, this stores the same value back.
  correlator.anchor = anchor;
  correlator.last_timestamp = t;
  correlator.last_arrival = packet.arrival;
  return *instant;
}

}  // namespace veltrane::midi
