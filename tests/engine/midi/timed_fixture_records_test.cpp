/*
 * Checks that timed packets sent through a live session land on the frames that plain integer
 * arithmetic predicts, and that the results are written as exact JSON. Packets are pushed to the
 * connected fixture, then deliver_timed_fixture_events takes a list of expected events, compares
 * each requested frame with the reference, and appends one record per delivered event. The JSON
 * writers turn such records into text, compared character by character, so key order and spacing
 * count. Frames build on a common origin, which has to match the anchor set in TimedRun.
 */
#include "engine/midi/timed_fixture_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/midi/midi_test_support.hpp"

namespace veltrane::engine {
namespace {

using test::kMidiTestBase;
using test::MidiHarness;

// 34 ms in nanoseconds at 48000 frames per second, which makes 34 * 48 = 1632 frames.
constexpr TimedMidiReference kReference{34000000, 48000};

// The live session's bounds: 34 ms ahead, the stream at frame 1000 ten
// milliseconds before the base instant, so the base instant is frame 1480.
struct TimedRun : MidiHarness {
  // Static because it supplies the base class's argument, before this object is constructed.
  static MidiSchedulerBounds live_bounds() {
    MidiSchedulerBounds bounds = harness_midi_scheduler_bounds();
    // Has to equal the delay in kReference; otherwise the session and the reference would disagree
    // on every requested frame.
    bounds.delay = base::HostInstant{0, 34000000};
    return bounds;
  }
  TimedRun() : MidiHarness(live_bounds()) {
    bind();
    // The base instant has 0 nanoseconds, so going back 10 ms borrows a second. Those 10 ms are
    // 480 frames, hence 1000 + 480 = 1480.
    anchor(1000, base::HostInstant{kMidiTestBase.seconds - 1, 990000000});
    connect();
  }
  static constexpr std::uint64_t kOrigin = 1480;
};

TEST(TimedFixtureRecords, TheIntegerReferenceRoundsHalvesUp) {
  EXPECT_EQ(timed_midi_reference_frame(kReference, 1000, 0), 1000u + 1632u);
  // 34.0104166... ms is 1632.5 frames.
  EXPECT_EQ(timed_midi_reference_frame({34010416, 48000}, 0, 0), 1632u);
  // One nanosecond apart on either side of the half: 34010416 ns is 1632.499968 frames and rounds
  // down, 34010417 ns is 1632.500016 and rounds up.
  EXPECT_EQ(timed_midi_reference_frame({34010417, 48000}, 0, 0), 1633u);
  EXPECT_EQ(timed_midi_reference_frame({0, 44100}, 0, 7000), 309u);  // 308.7
}

TEST(TimedFixtureRecords, DeliveredEventsMatchTheOracleAndWriteTheirEntries) {
  TimedRun run;
  const std::vector<std::uint8_t> on{0x90, 60, 100};
  const std::vector<std::uint8_t> off{0x80, 60, 0};
  push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 500, 0, on);
  push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 7500, 7000, off);
  // Device time, callback time and offset of each event. The pushes carry no callback time, so the
  // 11 and 12 in the JSON come from this list.
  const std::vector<ExpectedTimedEvent> expected{{500, 11, 0}, {7500, 12, 7000}};
  std::vector<TimedEventRecord> records;
  auto delivered =
      deliver_timed_fixture_events(run.session, kReference, records,
                                   test::after(kMidiTestBase, 8000), TimedRun::kOrigin, expected);
  ASSERT_TRUE(delivered) << delivered.error();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].requested_frame, TimedRun::kOrigin + 1632);
  // The second event lies 7 ms after the first, which is 7 * 48 = 336 frames. It is the cancelled
  // one, so it keeps its requested frame 3448 but has a null applied frame.
  EXPECT_EQ(records[1].requested_frame, TimedRun::kOrigin + 1632 + 336);
  EXPECT_EQ(timed_mapping_json(records),
            "[{\"applied_frame\":3112,\"callback_microseconds\":11,\"cancelled\":false,"
            "\"device_microseconds\":500,\"event_offset_microseconds\":0,\"generation\":1,"
            "\"origin_frame\":1480,\"requested_frame\":3112},"
            "{\"applied_frame\":null,\"callback_microseconds\":12,\"cancelled\":true,"
            "\"device_microseconds\":7500,\"event_offset_microseconds\":7000,\"generation\":1,"
            "\"origin_frame\":1480,\"requested_frame\":3448}]");
}

TEST(TimedFixtureRecords, TheSeventhMillisecondIsCancelledOnlyInTheFirstGeneration) {
  TimedRun run;
  // The run is connected already, so this second request replaces the first connection with a new
  // one to the same port.
  connect_midi_input_port(run.session, MidiPortRequest{MidiPortRequest::Connect{"simulated"}},
                          true);
  run.render(64);
  ASSERT_TRUE(run.pump());
  // Identity 2 makes this the second generation. In the first, an event with the same 7000 offset
  // is cancelled, as the test above shows.
  ASSERT_EQ(run.session.connection_identity, 2u);
  const std::vector<std::uint8_t> on{0x90, 60, 100};
  push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 7000, 7000, on);
  // The event should ask for frame 1480 + 1632 + 336 = 3448 and, not being cancelled, be applied
  // there.
  const std::vector<ExpectedTimedEvent> expected{{7000, 1, 7000}};
  std::vector<TimedEventRecord> records;
  // The first packet of a connection anchors its clock: the event lies at
  // its arrival, 7 ms after the base instant.
  ASSERT_TRUE(deliver_timed_fixture_events(run.session, kReference, records,
                                           test::after(kMidiTestBase, 8000), TimedRun::kOrigin,
                                           expected));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].cancelled);
  EXPECT_EQ(records[0].applied_frame, records[0].requested_frame);
}

TEST(TimedFixtureRecords, ChecksStopAtTheFirstFailureAndKeepEarlierRecords) {
  const std::vector<std::uint8_t> on{0x90, 60, 100};
  {
    TimedRun run;
    push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 0, 0, on);
    // A lone clock byte is dropped on its way in.
    const std::vector<std::uint8_t> clock{0xF8};
    push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 10, 10, clock);
    // Two events are expected but just one packet was queued, so the second finds nothing. The
    // error then carries the session's status text, and the first record stays.
    const std::vector<ExpectedTimedEvent> expected{{0, 0, 0}, {10, 0, 10}};
    std::vector<TimedEventRecord> records;
    auto result =
        deliver_timed_fixture_events(run.session, kReference, records,
                                     test::after(kMidiTestBase, 1000), TimedRun::kOrigin, expected);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Packet not delivered: MIDI connected; timestamp scheduling active");
    EXPECT_EQ(records.size(), 1u);
  }
  {
    TimedRun run;
    push_timed_fixture_packet(*fixture_connected_input(*run.fixture), kMidiTestBase, 0, 0, on);
    const std::vector<ExpectedTimedEvent> expected{{0, 0, 0}};
    std::vector<TimedEventRecord> records;
    // The origin is one frame too low on purpose: the reference gives 1479 + 1632 = 3111 while the
    // session asks for 3112. The comparison comes before the record is added, so none is left.
    auto result = deliver_timed_fixture_events(run.session, kReference, records,
                                               test::after(kMidiTestBase, 1000), 1479, expected);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Requested frame 3112 differs from integer oracle");
    EXPECT_TRUE(records.empty());
  }
}

TEST(TimedFixtureRecords, ANegativeDeviceTimeIsWrittenSigned) {
  // Fields left alone show their defaults in the JSON. The applied frame is null although
  // cancelled is false, so null alone does not mean that an event was cancelled.
  TimedEventRecord record;
  record.device_microseconds = -1000001;
  record.generation = 1;
  EXPECT_EQ(timed_mapping_json(std::span(&record, 1)),
            "[{\"applied_frame\":null,\"callback_microseconds\":0,\"cancelled\":false,"
            "\"device_microseconds\":-1000001,\"event_offset_microseconds\":0,\"generation\":1,"
            "\"origin_frame\":0,\"requested_frame\":0}]");
}

TEST(TimedFixtureRecords, CommandEntriesKeepTheirRecordedOrder) {
  // Both commands share frame 3112, so only the order number, 7 before 8, tells which came first.
  const std::vector<RecordedCommandEntry> commands{{3112, 7, "Midi { input: 0 }"},
                                                   {3112, 8, "ResetMpeInput { input: 0 }"}};
  EXPECT_EQ(recorded_commands_json(commands),
            "[{\"command\":\"Midi { input: 0 }\",\"frame\":3112,\"order\":7},"
            "{\"command\":\"ResetMpeInput { input: 0 }\",\"frame\":3112,\"order\":8}]");
}

}  // namespace
}  // namespace veltrane::engine
