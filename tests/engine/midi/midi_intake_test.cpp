/*
 * Follows MIDI bytes from the port callback to routed, timed messages. A push puts one stamped
 * packet in the ring of a MidiInputShared, drops it, or raises the overflow flag; a
 * MidiConnectionReader on the same shared object then turns the ring's bytes into messages, one
 * per call. The reader keeps state between calls, such as an unfinished message and a look-ahead
 * event, so the order of pushes and reads within a test matters. A byte budget held by the caller
 * bounds each pass. The last test turns to the simulated port and its refusal of an unknown id.
 */
#include "engine/midi/midi_intake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/internal_error.hpp"
#include "engine/midi/midi_fixture.hpp"
#include "tests/engine/midi/midi_test_support.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::engine {
namespace {

using test::after;
using test::kMidiTestBase;
using Bytes = std::vector<std::uint8_t>;

MidiPacketTime stamped(std::uint64_t micros) {
  // Timestamp and arrival grow from the same count, so device and host clocks agree: 5000 gives
  // timestamp 5000 and an arrival 5 ms after the base.
  return MidiPacketTime{MidiPacketTimeForm::PlatformTimestamp, micros,
                        after(kMidiTestBase, micros)};
}

std::uint64_t ring_size(MidiInputShared& shared) { return shared.ring.size(); }

// What each push leaves in the ring and in the overflow flag.
struct PushCase {
  std::string name;
  std::vector<Bytes> pushes;
  bool accepting;
  std::uint64_t queued;
  bool overflow;
};

// gtest finds this by argument type and prints the case name on failure instead of the raw bytes
// of the struct.
void PrintTo(const PushCase& c, std::ostream* out) { *out << c.name; }

Bytes filled(std::size_t size, std::uint8_t first) {
  // Needs a size of at least 1, since the first byte is overwritten. The filler is below 0x80 and
  // so counts as MIDI data, which leaves the first byte alone to decide what the packet starts.
  Bytes bytes(size, 0x10);
  bytes[0] = first;
  return bytes;
}

class PushRules : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushRules, DropQueueOrOverflow) {
  const PushCase& c = GetParam();
  auto shared = new_midi_input_shared();
  shared->accepting = c.accepting;
  // Nothing is read between pushes, so the ring can only fill up.
  for (const Bytes& bytes : c.pushes) push_midi_packet(*shared, stamped(0), bytes);
  EXPECT_EQ(ring_size(*shared), c.queued);
  EXPECT_EQ(shared->overflow.load(), c.overflow);
}

std::vector<Bytes> notes(std::size_t count) { return std::vector<Bytes>(count, {0x90, 60, 100}); }

// A packet of 256 bytes is queued, one of 257 is not. Past the limit the first byte decides: 0xF0
// is dropped quietly, while 0x90 raises overflow and the short note-off after it is refused too,
// leaving 0 queued. Of 66 notes 64 stay and the last two are lost. The case names become part of
// the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushRules,
    ::testing::Values(PushCase{"Empty", {{}}, true, 0, false},
                      PushCase{"LoneTimingClock", {{0xF8}}, true, 0, false},
                      PushCase{"LoneActiveSensing", {{0xFE}}, true, 0, false},
                      PushCase{"TimingClockInsideAPacket", {{0x90, 0xF8, 60, 100}}, true, 1, false},
                      PushCase{"Full256Bytes", {filled(256, 0x90)}, true, 1, false},
                      PushCase{"OversizedSystemExclusive", {filled(257, 0xF0)}, true, 0, false},
                      PushCase{"OversizedOther", {filled(257, 0x90), {0x80, 60, 0}}, true, 0, true},
                      PushCase{"NotAccepting", {{0x90, 60, 100}}, false, 0, false},
                      PushCase{"SixtyFourFit", notes(64), true, 64, false},
                      PushCase{"SixtyFifthOverflows", notes(66), true, 64, true}),
    [](const auto& info) { return info.param.name; });

// The port's callback thread: queued, overflowing, oversized and refused
// pushes alike neither allocate, free, lock nor wait.
TEST(MidiIntake, TheCallbackStaysRealTimeOnEveryPath) {
  auto shared = new_midi_input_shared();
  // Both packets are built before the scope opens, because filling a vector allocates.
  const Bytes note{0x90, 60, 100};
  const Bytes oversized = filled(300, 0x90);
  {
    veltrane::test::RealTimeScope real_time;
    // Six pushes more than the 64 that fit, so one loop takes both the queued and the overflowing
    // path.
    for (int i = 0; i < 70; ++i) on_midi_input_callback(shared.get(), 10, note);
    on_midi_input_callback(shared.get(), 10, oversized);
  }
  EXPECT_TRUE(shared->overflow);
  EXPECT_EQ(ring_size(*shared), kMidiRingPackets);
  // The callback stamps its own arrival and the platform's time.
  MidiPacket first;
  ASSERT_EQ(shared->ring.pop_some(std::span<MidiPacket>(&first, 1)), 1u);
  EXPECT_EQ(first.time.form, MidiPacketTimeForm::PlatformTimestamp);
  EXPECT_EQ(first.time.platform_timestamp, 10u);
  EXPECT_NE(first.time.arrival, base::HostInstant{});
}

struct ReaderFixture {
  // The default follows channel index 0: a 0x90 note passes, a 0x92 note is removed.
  explicit ReaderFixture(MidiRouting routing = {MidiRoutingMode::OneChannel, 0, 0})
      : shared(new_midi_input_shared()),
        reader(new_midi_connection_reader(shared)),
        routing(routing) {}
  void push(Bytes bytes, std::uint64_t micros = 0) {
    push_midi_packet(*shared, stamped(micros), bytes);
  }
  // The next message, taken out of the look-ahead.
  tl::expected<std::optional<TimedMidiEvent>, std::string> take() {
    auto next = read_next_midi_message(reader, routing, budget);
    // Without this the next call would hand back the same event instead of reading on.
    reader.look_ahead.reset();
    return next;
  }
  // Must stay declared ahead of reader, which is built from it: members are initialised in
  // declaration order.
  std::shared_ptr<MidiInputShared> shared;
  MidiConnectionReader reader;
  MidiRouting routing;
  // Bytes read so far in the current pass. It counts up over successive takes until a test sets it
  // to 0 to begin a new pass.
  std::uint64_t budget = 0;
};

// The result refers into event, so event must outlive it. std::get throws if the message is of
// another kind.
const midi::MidiChannelMessage& channel_message(const TimedMidiEvent& event) {
  return std::get<midi::MidiChannelMessage>(event.message.event);
}

TEST(MidiConnectionReader, TimingClockInsideAPacketReachesTheRoutingFilter) {
  // MPE delivers every message, so the clock byte comes out first.
  ReaderFixture mpe({MidiRoutingMode::Mpe, 15, 0});
  // 0xF8 splits the note's status byte from its data, which MIDI allows for realtime bytes; the
  // note must still come out whole.
  mpe.push({0x90, 0xF8, 60, 100});
  auto first = mpe.take();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::get<midi::MidiRealtime>((*first)->message.event), midi::MidiRealtime::TimingClock);
  auto second = mpe.take();
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE(
      std::holds_alternative<midi::MidiChannelMessage::NoteOn>(channel_message(**second).message));
  // One channel removes it and keeps the note.
  ReaderFixture one;
  one.push({0x90, 0xF8, 60, 100});
  auto note = one.take();
  ASSERT_TRUE(note && *note);
  EXPECT_TRUE(
      std::holds_alternative<midi::MidiChannelMessage::NoteOn>(channel_message(**note).message));
}

std::uint8_t pitch_of(const midi::MidiChannelMessage& message) {
  return std::visit(
      [](const auto& m) -> std::uint8_t {
        if constexpr (requires { m.pitch; }) {
          return m.pitch;
        } else {
          // Kinds without a pitch member give 0, which looks the same as pitch 0, so callers
          // should compare against other pitches.
          return 0;
        }
      },
      message.message);
}

TEST(MidiConnectionReader, MessagesOfOnePacketShareItsInstantAndWaitInTheLookAhead) {
  ReaderFixture f;
  f.push({0x90, 60, 100}, 0);
  // One packet with three messages: note-on 61, note-on 62, note-off 61.
  f.push({0x90, 61, 100, 0x90, 62, 100, 0x80, 61, 0}, 5000);
  auto first = read_next_midi_message(f.reader, f.routing, f.budget);
  ASSERT_TRUE(first && *first);
  // Not taken: the same event again, and nothing more read.
  const std::uint64_t budget = f.budget;
  auto again = read_next_midi_message(f.reader, f.routing, f.budget);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(f.budget, budget);
  EXPECT_EQ(std::get<midi::MidiChannelMessage::NoteOn>(channel_message(**again).message).pitch, 60);
  EXPECT_EQ((*again)->correlated, kMidiTestBase);
  f.reader.look_ahead.reset();

  std::vector<std::uint8_t> pitches;
  for (int i = 0; i < 3; ++i) {
    auto next = f.take();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->correlated, after(kMidiTestBase, 5000));
    EXPECT_EQ((*next)->time.platform_timestamp, 5000u);
    pitches.push_back(pitch_of(channel_message(**next)));
  }
  EXPECT_EQ(pitches, (std::vector<std::uint8_t>{61, 62, 61}));
  // A drained ring is a success that holds no event, not an error.
  auto none = f.take();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// 2047 bytes the one-channel routing removes, then a note whose status byte
// is the pass's 2048th: the pass yields nothing, the next completes the note.
TEST(MidiConnectionReader, AFilteredFloodStopsAtTheByteBudgetAndResumesNextPass) {
  ReaderFixture f;
  Bytes stream;
  // Neither kind passes the filter: 0x92 is on another channel, and 0xC0 is a program change.
  // Together they make 681 * 3 + 2 * 2 = 2047 bytes.
  for (int i = 0; i < 681; ++i) stream.insert(stream.end(), {0x92, 1, 1});
  for (int i = 0; i < 2; ++i) stream.insert(stream.end(), {0xC0, 1});
  ASSERT_EQ(stream.size(), 2047u);
  stream.insert(stream.end(), {0x90, 60, 100});
  // Gives ten packets of 200 bytes and one of 50, all within the packet size limit. As 200 is not
  // a multiple of 3, messages are cut across packets and have to be carried over.
  for (std::size_t at = 0; at < stream.size(); at += 200) {
    const std::size_t end = std::min(stream.size(), at + 200);
    f.push(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  auto first = f.take();
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_EQ(f.budget, kMidiBytesPerPass);
  // The budget of the same pass is spent.
  auto spent = f.take();
  ASSERT_TRUE(spent);
  EXPECT_FALSE(*spent);

  f.budget = 0;
  auto note = f.take();
  ASSERT_TRUE(note && *note);
  const auto& on = std::get<midi::MidiChannelMessage::NoteOn>(channel_message(**note).message);
  EXPECT_EQ(on.pitch, 60);
  EXPECT_EQ(on.velocity, 100);
  // Only 60 and 100 were left to read; the status byte was counted in the pass before and
  // remembered.
  EXPECT_EQ(f.budget, 2u);
}

TEST(MidiConnectionReader, PacketsWithoutTimeOrWithARegressedTimeGiveTheirTexts) {
  ReaderFixture none;
  MidiPacketTime time = stamped(0);
  // Timestamp and arrival keep their values, so the form alone causes the refusal. It shows up on
  // reading, not on the push.
  time.form = MidiPacketTimeForm::None;
  const Bytes note{0x90, 60, 100};
  push_midi_packet(*none.shared, time, note);
  auto refused = none.take();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "MIDI packet has no time provenance");

  // The second packet arrives later but claims an earlier time.
  ReaderFixture regressed;
  push_midi_packet(*regressed.shared, stamped(5000), note);
  MidiPacketTime earlier = stamped(4000);
  // The arrival from stamped(4000) would also lie before the first packet's. Moving it to 6000
  // leaves the device timestamp as the only value that goes back.
  earlier.arrival = after(kMidiTestBase, 6000);
  push_midi_packet(*regressed.shared, earlier, note);
  ASSERT_TRUE(regressed.take());
  auto second = regressed.take();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().rfind("MIDI connection timestamp regressed", 0), 0u);
}

TEST(MidiFixtureDevice, OffersOnePortAndConnectsOnlyItsId) {
  auto device = new_midi_fixture();
  const std::vector<MidiPortInfo> ports = fixture_list_ports(*device);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].id, "simulated");
  EXPECT_EQ(ports[0].name, "Simulated packets");
  // The display name is passed where the id belongs. The refusal must leave no connection behind,
  // so asking for the connected input then throws.
  auto by_name = fixture_connect(*device, "Simulated packets", new_midi_input_shared());
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error(), "Unknown fixture port");
  EXPECT_EQ(fixture_connection_count(*device), 0u);
  EXPECT_THROW(fixture_connected_input(*device), base::InternalError);
}

}  // namespace
}  // namespace veltrane::engine
