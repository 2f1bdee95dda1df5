/*
 * Checks how drained replacement records become a take of points that name a snapshot, a frame and
 * a command count, and which records are refused. A rig builds the recording, the writer and the
 * stream; the tests commit replacements through it, end the writer, drain the ring and pass the
 * records to take_replacement_stream. That order matters, since a live writer or an unread ring is
 * refused before the records are accepted. The last test checks the ordering rule for points on
 * its own, without a recorder.
 */
#include "core/synth/project/recording/replacement_stream_take.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"

namespace veltrane::synth {
namespace {

std::vector<SourceRef> take_fm_on(std::uint64_t track) {
  std::vector<SourceRef> refs(1);
  refs[0].track = track;
  refs[0].instrument = InstrumentSpec{FmConfig{}, 0};
  return refs;
}

// A recorder with a stream over a recording that holds two committed
// snapshots (keys 0 and 1) and one that was never committed (key 2).
struct TakeRig {
  SharedReplacementRecording recording;
  std::vector<SharedSnapshot> snapshots;
  // Optional so that finish() can destroy the writer while the stream and the recording live on.
  std::optional<RecorderWriter> writer;
  std::optional<CommandRecorder> recorder;
  std::optional<ReplacementStream> stream;

  TakeRig() {
    recording = open_replacement_recording(48000, 16, kMaxRecordedSnapshotBytes).value();
    for (std::uint64_t track = 0; track < 3; ++track) {
      snapshots.push_back(
          record_instrument_replacement(*recording, 48000.0f, take_fm_on(track)).value());
    }
    snapshots[0]->stamp.mark_committed();
    snapshots[1]->stamp.mark_committed();
    auto made = command_recorder_new(48000, 0, 0).value();
    writer.emplace(std::move(made.first));
    recorder.emplace(std::move(made.second));
    // Attached before anything is recorded, so the stream sees the outcomes from the first one on
    // and sequence numbers can be checked without a gap.
    stream.emplace(attach_replacement_stream(*writer, recording, 16).value());
  }

  // Notes a replacement as committed by the engine. The key is not checked against the recording
  // here, so a wrong one shows up when the take is made.
  void commit(std::uint64_t frame, std::uint64_t key) {
    writer->record_replacement(frame, {true, recording->identity(), key});
  }
  // Ends the recording and empties the ring, in that order: with the writer gone, one drain
  // collects whatever is left. The buffer holds 16 records, the same number the stream was
  // attached with.
  std::vector<ReplacementRecord> finish() {
    writer.reset();
    std::vector<ReplacementRecord> out(16);
    out.resize(stream->drain(out));
    return out;
  }
};

TEST(ReplacementStreamTake, ResolvesEveryCommittedReplacementToItsSnapshot) {
  TakeRig rig;
  rig.writer->record_command(0, 10, engine_command::TrackGain{0, 0.5f});
  rig.commit(64, 0);
  rig.writer->advance(0, 64);
  // Moves the writer's position to 128, the end of the second block, before a replacement is noted
  // at that frame. The one at 64 likewise sits on the end frame of the first block.
  rig.writer->advance(64, 64);
  rig.commit(128, 1);
  const auto records = rig.finish();
  auto take = take_replacement_stream(*rig.stream, *rig.recording, records);
  ASSERT_TRUE(take);
  EXPECT_EQ(take->stream_identity, rig.stream->identity());
  EXPECT_EQ(take->outcomes_seen, 2u);
  ASSERT_EQ(take->points.size(), 2u);
  EXPECT_EQ(take->points[0].snapshot, rig.snapshots[0]);
  EXPECT_EQ(take->points[0].frame, 64u);
  // The gain command at frame 0 was recorded before this replacement, so one command precedes it.
  EXPECT_EQ(take->points[0].commands_seen, 1u);
  EXPECT_EQ(take->points[1].snapshot, rig.snapshots[1]);
  EXPECT_EQ(take->points[1].frame, 128u);
  EXPECT_TRUE(validate_ordered_command_points(take->points));
}

// Starts from two good records, at frames 64 and 96 with keys 0 and 1, and spoils one thing per
// case. A missing record gives IncompleteTake, while records that contradict each other or the
// recording give InvalidTake. For example, a first command count of 9 is followed by 0, which
// falls back.
TEST(ReplacementStreamTake, RefusesWhatCannotBeReplayed) {
  using Edit = std::function<void(TakeRig&, std::vector<ReplacementRecord>&)>;
  const struct {
    const char* name;
    Edit edit;
    RecordingError error;
  } cases[] = {
      {"one record missing", [](TakeRig&, auto& r) { r.pop_back(); },
       RecordingError::IncompleteTake},
      {"a record out of sequence", [](TakeRig&, auto& r) { r[1].sequence = 5; },
       RecordingError::InvalidTake},
      {"frames running backwards", [](TakeRig&, auto& r) { r[1].frame = 10; },
       RecordingError::InvalidTake},
      {"commands running backwards", [](TakeRig&, auto& r) { r[0].commands_seen = 9; },
       RecordingError::InvalidTake},
      {"a snapshot the recording does not hold", [](TakeRig&, auto& r) { r[1].snapshot_key = 9; },
       RecordingError::InvalidTake},
      {"another recording's identity", [](TakeRig&, auto& r) { r[0].recording_identity += 1000; },
       RecordingError::InvalidTake},
      {"a snapshot never committed", [](TakeRig&, auto& r) { r[1].snapshot_key = 2; },
       RecordingError::InvalidTake},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since finish() uses up the writer and drains the ring.
    TakeRig rig;
    rig.commit(64, 0);
    rig.commit(96, 1);
    auto records = rig.finish();
    c.edit(rig, records);
    auto take = take_replacement_stream(*rig.stream, *rig.recording, records);
    ASSERT_FALSE(take);
    EXPECT_EQ(take.error(), c.error);
  }
}

TEST(ReplacementStreamTake, WaitsForTheWriterAndTheRing) {
  TakeRig rig;
  rig.commit(64, 0);
  // The record is still in the ring as well, so this also shows that the live writer is reported
  // ahead of the unread record.
  auto active = take_replacement_stream(*rig.stream, *rig.recording, {});
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error(), RecordingError::StillRecording);
  // Ending the writer does not drain the ring; the one record stays unread and becomes the reason
  // for the refusal.
  rig.writer.reset();
  auto unread = take_replacement_stream(*rig.stream, *rig.recording, {});
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), RecordingError::UnreadCommands);
}

TEST(ReplacementStreamTake, AnOutcomeLostToAFullRingLeavesTheTakeIncomplete) {
  auto recording = open_replacement_recording(48000, 16, kMaxRecordedSnapshotBytes).value();
  auto snapshot = record_instrument_replacement(*recording, 48000.0f, take_fm_on(0)).value();
  snapshot->stamp.mark_committed();
  auto made = command_recorder_new(48000, 0, 0).value();
  auto stream = attach_replacement_stream(made.first, recording, 1).value();
  // The stream has room for one record and nothing drains it between the three outcomes, so later
  // ones are lost.
  for (int i = 0; i < 3; ++i) made.first.record_replacement(0, {true, recording->identity(), 0});
  { RecorderWriter released(std::move(made.first)); }
  // Larger than the three outcomes, so the missing records can't be blamed on this buffer.
  std::vector<ReplacementRecord> records(8);
  records.resize(stream.drain(records));
  auto take = take_replacement_stream(stream, *recording, records);
  ASSERT_FALSE(take);
  EXPECT_EQ(take.error(), RecordingError::IncompleteTake);
}

// Frames and command counts may each stay equal or rise from one point to the next, but neither
// may fall, even when the other rises: {5, 2} then {6, 1} is refused.
TEST(OrderedCommandPoints, AcceptsPointsThatNeverFallBack) {
  const struct {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> points;
    std::optional<RecordingError> error;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"two at one frame and command", {{5, 2}, {5, 2}}, std::nullopt},
      {"rising", {{0, 0}, {5, 2}, {9, 7}}, std::nullopt},
      {"a frame falls", {{5, 2}, {4, 3}}, RecordingError::InvalidTake},
      {"a command count falls", {{5, 2}, {6, 1}}, RecordingError::InvalidTake},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReplacementPoint> points;
    // The snapshot pointer is null throughout, as the ordering check looks at frames and counts
    // and accepts points without one.
    for (const auto& [frame, commands] : c.points) points.push_back({nullptr, frame, commands});
    const auto checked = validate_ordered_command_points(points);
    if (c.error) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked);
    }
  }
  // The points are all alike, so their order is valid and the count alone can cause the refusal.
  // Dropping one then lands exactly on the limit, which is accepted.
  std::vector<ReplacementPoint> many(kMaxReplacementPoints + 1);
  const auto too_many = validate_ordered_command_points(many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), RecordingError::TooLarge);
  many.pop_back();
  EXPECT_TRUE(validate_ordered_command_points(many));
}

}  // namespace
}  // namespace veltrane::synth
