/*
 * Feeds time-stamped packets to a fixture input, checks the frame scheduled for each against
 * whole-number arithmetic, and writes the outcome as JSON. Packets must be queued in the order of
 * the expected events, because delivery pairs them purely by position. The records that delivery
 * appends are what the mapping writer later prints.
 */
#include "engine/midi/timed_fixture_records.hpp"

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace veltrane::engine {

namespace {

using Wide = unsigned __int128;
constexpr std::uint64_t kNanosPerSecond = 1000000000;
// A record is marked cancelled only when its generation and its event offset both match this pair.
constexpr std::uint64_t kCancelledGeneration = 1;
constexpr std::uint64_t kCancelledOffsetMicros = 7000;

// The sum is made in 64 bits because the offset alone can pass four million milliseconds' worth of
// nanoseconds. For example, 5 s and 999,500,000 ns plus 700 microseconds gives 1,000,200,000 ns,
// which splits into 6 s and 200,000 ns.
base::HostInstant offset_instant(base::HostInstant base, std::uint32_t micros) {
  const std::uint64_t nanos = std::uint64_t{base.nanoseconds} + std::uint64_t{micros} * 1000;
  return base::HostInstant{base.seconds + nanos / kNanosPerSecond,
                           static_cast<std::uint32_t>(nanos % kNanosPerSecond)};
}

// The keys are sorted by hand, so a new field has to be inserted at its sorted place. A missing
// applied frame is written as null, which gives every entry the same keys.
void write_entry(json::Writer& out, const TimedEventRecord& record) {
  out.begin_object();
  out.key("applied_frame");
  if (record.applied_frame) {
    out.unsigned_integer(*record.applied_frame);
  } else {
    out.null();
  }
  out.key("callback_microseconds");
  out.unsigned_integer(record.callback_microseconds);
  out.key("cancelled");
  out.boolean(record.cancelled);
  out.key("device_microseconds");
  out.signed_integer(record.device_microseconds);
  out.key("event_offset_microseconds");
  out.unsigned_integer(record.event_offset_microseconds);
  out.key("generation");
  out.unsigned_integer(record.generation);
  out.key("origin_frame");
  out.unsigned_integer(record.origin_frame);
  out.key("requested_frame");
  out.unsigned_integer(record.requested_frame);
  out.end_object();
}

}  // namespace

void push_timed_fixture_packet(MidiInputShared& input, base::HostInstant base,
                               std::int64_t device_microseconds,
                               std::uint32_t arrival_offset_microseconds,
                               std::span<const std::uint8_t> bytes) noexcept {
  // The cast wraps modulo 2^64 and differences survive it: -1000 becomes 2^64 - 1000, and
  // subtracting that from 500 in unsigned arithmetic still gives 1500.
  const MidiPacketTime time{MidiPacketTimeForm::PlatformTimestamp,
                            static_cast<std::uint64_t>(device_microseconds),
                            offset_instant(base, arrival_offset_microseconds)};
  push_midi_packet(input, time, bytes);
}

std::uint64_t timed_midi_reference_frame(const TimedMidiReference& reference,
                                         std::uint64_t origin_frame,
                                         std::uint64_t event_offset_microseconds) {
  // The 128-bit type keeps the product of nanoseconds and rate from overflowing. With a delay of
  // 10,000,000 ns at 48000 Hz, an offset of 7000 microseconds gives exactly 816 frames, while 7011
  // gives 816.528, which rounds to 817.
  const Wide nanos = Wide{reference.delay_nanoseconds} + Wide{event_offset_microseconds} * 1000;
  const Wide frames = (nanos * reference.sample_rate + kNanosPerSecond / 2) / kNanosPerSecond;
  return static_cast<std::uint64_t>(Wide{origin_frame} + frames);
}

tl::expected<void, std::string> deliver_timed_fixture_events(
    MidiInputSession& session, const TimedMidiReference& reference,
    std::vector<TimedEventRecord>& records, base::HostInstant now, std::uint64_t origin_frame,
    std::span<const ExpectedTimedEvent> expected) {
  for (const ExpectedTimedEvent& event : expected) {
    const std::uint64_t before = session.delivered;
    if (auto pumped = pump_midi_input_ring_direct(session, now, 1); !pumped) {
      return tl::unexpected(std::move(pumped.error()));
    }
    // The count has to rise by exactly one. A rise of zero or of two both fail, which keeps events
    // and messages paired one to one.
    if (session.delivered != before + 1) {
      return tl::unexpected(fmt::format("Packet not delivered: {}", session.status));
    }
    if (!session.last_scheduled_frame)
      return tl::unexpected(std::string("Missing requested frame"));
    const std::uint64_t requested = *session.last_scheduled_frame;
    if (requested !=
        timed_midi_reference_frame(reference, origin_frame, event.event_offset_microseconds)) {
      return tl::unexpected(
          fmt::format("Requested frame {} differs from integer oracle", requested));
    }
    // The record is built only after the checks pass, so an event that fails leaves none.
    TimedEventRecord record;
    record.generation = session.connection_identity;
    record.device_microseconds = event.device_microseconds;
    record.callback_microseconds = event.callback_microseconds;
    record.event_offset_microseconds = event.event_offset_microseconds;
    record.origin_frame = origin_frame;
    record.requested_frame = requested;
    // The oracle's expected outcome: this one event is cancelled before it
    // applies.
    record.cancelled = record.generation == kCancelledGeneration &&
                       event.event_offset_microseconds == kCancelledOffsetMicros;
    // The applied frame is taken from the requested one, not measured. A cancelled event keeps its
    // requested frame but has no applied frame.
    if (!record.cancelled) record.applied_frame = requested;
    records.push_back(record);
  }
  return {};
}

std::string timed_mapping_json(std::span<const TimedEventRecord> records) {
  std::string text;
  // The writer fills the string declared above it, so the array is closed before the string is
  // returned. No records give an empty array.
  json::Writer out(text, json::WriterOptions{true, {}});
  out.begin_array();
  for (const TimedEventRecord& record : records) write_entry(out, record);
  out.end_array();
  return text;
}

// Entries keep the order of the span; they are not sorted by frame or by order number.
std::string recorded_commands_json(std::span<const RecordedCommandEntry> commands) {
  std::string text;
  json::Writer out(text, json::WriterOptions{true, {}});
  out.begin_array();
  for (const RecordedCommandEntry& command : commands) {
    out.begin_object();
    out.key("command");
    out.string(command.command);
    out.key("frame");
    out.unsigned_integer(command.frame);
    out.key("order");
    out.unsigned_integer(command.order);
    out.end_object();
  }
  out.end_array();
  return text;
}

}  // namespace veltrane::engine
