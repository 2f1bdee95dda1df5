// The timed-MIDI acceptance run's records: pushing a time-stamped packet
// into the fixture input, delivering the expected events one by one with
// each scheduled frame checked against an integer reference, and the JSON
// entries of "mapping.json" (one per event) and "commands.json" (one per
// recorded engine command), keys in byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/base/host_instant.hpp"
#include "engine/midi/midi_input_session.hpp"

namespace veltrane::engine {

struct TimedEventRecord {
  std::optional<std::uint64_t> applied_frame;
  std::uint64_t generation = 0;
  // Relative to the correlation anchor: negative before it.
  std::int64_t device_microseconds = 0;
  std::uint64_t callback_microseconds = 0;
  std::uint64_t event_offset_microseconds = 0;
  std::uint64_t origin_frame = 0;
  std::uint64_t requested_frame = 0;
  bool cancelled = false;
  friend bool operator==(const TimedEventRecord&, const TimedEventRecord&) = default;
};

struct ExpectedTimedEvent {
  std::int64_t device_microseconds = 0;
  std::uint64_t callback_microseconds = 0;
  std::uint64_t event_offset_microseconds = 0;
};

struct TimedMidiReference {
  std::uint64_t delay_nanoseconds = 0;
  std::uint32_t sample_rate = 0;
};

// One recorded engine command with its diagnostic text.
struct RecordedCommandEntry {
  std::uint64_t frame = 0;
  std::uint64_t order = 0;
  std::string command;
};

// Queues one packet of the platform-timestamp form, arriving at `base` plus
// the offset; the intake's drop rules apply. A negative device time keeps
// its bits: the correlation only orders and subtracts one connection's
// stamps.
void push_timed_fixture_packet(MidiInputShared& input, base::HostInstant base,
                               std::int64_t device_microseconds,
                               std::uint32_t arrival_offset_microseconds,
                               std::span<const std::uint8_t> bytes) noexcept;

// The frame the integer reference expects: origin plus the delay and the
// event offset at the rate, rounded to the nearest frame, halves up.
std::uint64_t timed_midi_reference_frame(const TimedMidiReference& reference,
                                         std::uint64_t origin_frame,
                                         std::uint64_t event_offset_microseconds);

// Delivers one queued packet per expected event through the harness pump
// and appends one record per event; records made before a failure stay.
tl::expected<void, std::string> deliver_timed_fixture_events(
    MidiInputSession& session, const TimedMidiReference& reference,
    std::vector<TimedEventRecord>& records, base::HostInstant now, std::uint64_t origin_frame,
    std::span<const ExpectedTimedEvent> expected);

// The JSON arrays, compact, entries in stored order.
std::string timed_mapping_json(std::span<const TimedEventRecord> records);
std::string recorded_commands_json(std::span<const RecordedCommandEntry> commands);

}  // namespace veltrane::engine
