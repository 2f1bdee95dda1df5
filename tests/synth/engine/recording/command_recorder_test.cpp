/*
 * Checks the pair that command_recorder_new returns: the RecorderWriter stamps commands with
 * frames on the render side, and the CommandRecorder drains them and turns them into a take. A
 * take can be made only after the writer is gone and the ring has been read empty, so tests move
 * the writer into a short scope before they call snapshot. Trouble on the way shows up as status
 * bits; these travel in the take's metadata and help decide whether open_take_replay accepts it.
 */
#include "core/synth/engine/recording/command_recorder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/synth/engine/recording/take_replay.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using namespace recorder_status;

EngineCommand gain(std::uint8_t track) { return engine_command::TrackGain{track, 1.0f}; }

// Both ends of one recorder. A test can move the writer out to end the recording while the
// recorder stays usable.
struct Recording {
  RecorderWriter writer;
  CommandRecorder recorder;
};

// Capacity 0 asks for the default ring, 4096 places in the creation test below. A refused creation
// becomes nullopt and its error code is dropped.
std::optional<Recording> make(std::uint64_t capacity = 0, std::uint64_t start = 0) {
  auto made = command_recorder_new(48000, start, capacity);
  if (!made) return std::nullopt;
  return Recording{std::move(made->first), std::move(made->second)};
}

std::vector<RecordedCommand> drain_all(CommandRecorder& recorder) {
  std::vector<RecordedCommand> out;
  std::vector<RecordedCommand> buffer(256);
  // One drain yields at most the buffer's 256 commands, so it repeats until a call returns 0. With
  // a writer still active, that 0 would only mean empty at that moment.
  while (std::size_t n = recorder.drain(buffer))
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

TEST(CommandRecorder, CreationChecksCapacityFirst) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t capacity;
    std::optional<RecordingError> error;
    std::uint64_t ring;
  };
  // Capacity 1 yields a ring of 2, and 0 selects the default. Rate 0 with capacity 16385 breaks
  // both limits and reports the capacity, which shows the order of the checks. The rates 8000 and
  // 384000 are themselves allowed.
  const Case cases[] = {
      {48000, 0, std::nullopt, 4096},
      {48000, 1, std::nullopt, 2},
      {48000, 16384, std::nullopt, 16384},
      {48000, 16385, RecordingError::InvalidCapacity, 0},
      {0, 16385, RecordingError::InvalidCapacity, 0},
      {7999, 16, RecordingError::InvalidSampleRate, 0},
      {384001, 16, RecordingError::InvalidSampleRate, 0},
      {8000, 16, std::nullopt, 16},
      {384000, 16, std::nullopt, 16},
  };
  for (const Case& c : cases) {
    auto made = command_recorder_new(c.rate, 0, c.capacity);
    if (c.error) {
      ASSERT_FALSE(made) << c.rate << " " << c.capacity;
      EXPECT_EQ(made.error(), *c.error);
    } else {
      ASSERT_TRUE(made) << c.rate << " " << c.capacity;
      EXPECT_EQ(made->second.ring_capacity(), c.ring);
    }
  }
}

TEST(CommandRecorder, RecordsFramesAndSequencesAndMakesATake) {
  auto r = make(16, 1000);
  ASSERT_TRUE(r);
  {
    veltrane::test::RealTimeScope real_time;
    r->writer.record_command(1000, 0, gain(0));
    // The frame is the block start plus the offset, here 1000 + 10 = 1010, while record_command_at
    // takes the finished frame.
    r->writer.record_command(1000, 10, gain(1));
    r->writer.advance(1000, 64);
    r->writer.record_command_at(1064, gain(2));
    r->writer.record_command(1064, 5, gain(3));
    r->writer.advance(1064, 64);
  }
  EXPECT_EQ(r->recorder.status(), 0u);
  // Two blocks of 64 from frame 1000 end at 1128. The end follows the advances, not the last
  // command at 1069.
  EXPECT_EQ(r->recorder.end_frame(), 1128u);
  auto drained = drain_all(r->recorder);
  // The ring is already empty here, so the writer being alive is what refuses the snapshot. The
  // drained list is held back for the call that succeeds.
  EXPECT_EQ(r->recorder.snapshot({}).error(), RecordingError::StillRecording);
  { RecorderWriter gone = std::move(r->writer); }
  auto take = r->recorder.snapshot(std::move(drained));
  ASSERT_TRUE(take);
  const TakeMetadata& m = take->metadata();
  EXPECT_EQ(m.start_frame, 1000u);
  EXPECT_EQ(m.end_frame, 1128u);
  EXPECT_EQ(m.sequence_count, 4u);
  EXPECT_EQ(m.command_count, 4u);
  EXPECT_TRUE(m.sealed);
  const std::uint64_t frames[] = {1000, 1010, 1064, 1069};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(take->commands()[i].frame, frames[i]);
    EXPECT_EQ(take->commands()[i].sequence, i);
  }
}

TEST(CommandRecorder, SnapshotRefusesUnreadCommands) {
  auto r = make(16);
  ASSERT_TRUE(r);
  r->writer.record_command(0, 0, gain(0));
  { RecorderWriter gone = std::move(r->writer); }
  // The writer is gone but its one command still sits in the ring; a take made now would miss it.
  EXPECT_EQ(r->recorder.snapshot({}).error(), RecordingError::UnreadCommands);
}

TEST(CommandRecorder, FullRingCountsTheCommandAsSeenAndFlagsTheTake) {
  auto r = make(1);  // two places
  ASSERT_TRUE(r);
  for (std::uint8_t i = 0; i < 3; ++i) r->writer.record_command(0, i, gain(i));
  // The third command finds both places taken. It counts as seen but not as recorded, and the take
  // still validates because the lost bit accounts for the missing sequence number.
  EXPECT_EQ(r->recorder.status(), kRecordLost);
  EXPECT_EQ(r->recorder.commands_seen(), 3u);
  EXPECT_EQ(r->recorder.commands_recorded(), 2u);
  r->writer.advance(0, 16);
  { RecorderWriter gone = std::move(r->writer); }
  auto take = r->recorder.snapshot(drain_all(r->recorder));
  ASSERT_TRUE(take);
  EXPECT_EQ(take->metadata().status_flags, kRecordLost);
  auto shared = std::make_shared<const RecordedTake>(std::move(*take));
  // A take with lost commands can be kept and inspected, but replay refuses it.
  EXPECT_EQ(open_take_replay(shared, 16).error(), RecordingError::IncompleteTake);
}

struct StatusCase {
  const char* name;
  void (*play)(RecorderWriter&, CommandRecorder&);
  std::uint32_t status;
  std::uint64_t recorded;
};

TEST(CommandRecorder, StatusBits) {
  const StatusCase cases[] = {
      {"frame below an earlier one",
       [](RecorderWriter& w, CommandRecorder&) {
         w.record_command(0, 20, gain(0));
         w.record_command(0, 10, gain(1));
         // Frames run 20, 10, 20. The 10 is dropped without becoming the last frame, so the second
         // 20 is accepted and two commands are recorded.
         w.record_command(0, 20, gain(2));  // the last frame did not move back
       },
       kFrameOrder, 2},
      {"frame below the block position",
       [](RecorderWriter& w, CommandRecorder&) {
         // Moves the block position to 64, so a command at 63 falls before it and is dropped.
         w.advance(0, 64);
         w.record_command_at(63, gain(0));
       },
       kFrameOrder, 0},
      {"offset overflow",
       [](RecorderWriter& w, CommandRecorder&) { w.record_command(~std::uint64_t{0}, 1, gain(0)); },
       kFrameOrder, 1},
      {"advance not from the position",
       [](RecorderWriter& w, CommandRecorder&) { w.advance(10, 64); }, kFrameOrder, 0},
      {"recording given up",
       [](RecorderWriter& w, CommandRecorder& r) {
         // Once the reading side has given up, a later command sets kNotEnabled and is not stored.
         r.finish_collection();
         w.record_command(0, 0, gain(0));
       },
       kNotEnabled, 0},
      {"member without an outcome", [](RecorderWriter& w, CommandRecorder&) { w.record_member(0); },
       kReplacement, 0},
      {"outcome and members in one block",
       [](RecorderWriter& w, CommandRecorder&) {
         w.record_replacement(0, {true, 1, 2});
         w.record_member(0);
         w.record_command(0, 0, gain(0));
       },
       kReplacement, 1},
      {"renderer bits",
       [](RecorderWriter& w, CommandRecorder&) {
         w.set_status(kPlaybackUpdate | kReplacementLost);
       },
       kPlaybackUpdate | kReplacementLost, 0},
  };
  for (const StatusCase& c : cases) {
    auto r = make(16);
    ASSERT_TRUE(r);
    c.play(r->writer, r->recorder);
    EXPECT_EQ(r->recorder.status(), c.status) << c.name;
    EXPECT_EQ(r->recorder.commands_recorded(), c.recorded) << c.name;
  }
}

TEST(CommandRecorder, AdvanceBackwardsKeepsThePosition) {
  auto r = make(16, 100);
  ASSERT_TRUE(r);
  r->writer.advance(100, 50);
  // The position is 100 + 50 = 150, so an advance from 0 is flagged and ignored; following it
  // would drag the end frame back to 10.
  r->writer.advance(0, 10);
  EXPECT_EQ(r->recorder.status(), kFrameOrder);
  EXPECT_EQ(r->writer.position(), 150u);
  EXPECT_EQ(r->recorder.end_frame(), 150u);
}

TEST(TakeReplay, OpensTakesWithOnlyTheReplacementBit) {
  struct Case {
    std::uint32_t status;
    std::uint64_t capacity;
    std::optional<RecordingError> error;
  };
  // Bit 0x04 alone does not stop a replay, but 0x05 adds another bit and does. The status is
  // checked before the capacity, as the last row shows by breaking both. Unlike the recorder, a
  // replay takes capacity 0 as an error, and capacity 1 gives exactly 1 slot.
  const Case cases[] = {
      {0, 1, std::nullopt},
      {0x04, 16384, std::nullopt},
      {0x05, 16, RecordingError::IncompleteTake},
      {0x40, 16, RecordingError::IncompleteTake},
      {0, 0, RecordingError::InvalidCapacity},
      {0, 16385, RecordingError::InvalidCapacity},
      {0x01, 0, RecordingError::IncompleteTake},
  };
  for (const Case& c : cases) {
    // The take runs from frame 7 to 9 with no commands, which is why a fresh cursor must start at
    // frame 7.
    auto take = validate_recorded_take({7, 9, 0, 0, 48000, c.status, true}, {});
    ASSERT_TRUE(take);
    auto cursor =
        open_take_replay(std::make_shared<const RecordedTake>(std::move(*take)), c.capacity);
    if (c.error) {
      ASSERT_FALSE(cursor) << c.status << " " << c.capacity;
      EXPECT_EQ(cursor.error(), *c.error);
    } else {
      ASSERT_TRUE(cursor) << c.status << " " << c.capacity;
      EXPECT_EQ(cursor->slots.size(), c.capacity);
      EXPECT_EQ(cursor->next_command, 0u);
      EXPECT_EQ(cursor->next_frame, 7u);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
