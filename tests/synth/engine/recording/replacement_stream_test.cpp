/*
 * Exercises the second queue a recorder can carry, a ReplacementStream attached to the
 * RecorderWriter. The writer puts commands in the main ring and a record for each accepted
 * replacement outcome in the stream, while the status bits are read from the CommandRecorder.
 * Tests therefore write through one handle and read through two. The stream must be attached
 * before the writer is used, so the rig does it straight after creation.
 */
#include "core/synth/engine/recording/replacement_stream.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/engine/recording/command_recorder.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using namespace recorder_status;

// A bare recording view that reports a fixed identity and rate: the rate is compared on attaching,
// the identity against that of later outcomes.
class StreamTestRecording final : public ReplacementRecordingView {
 public:
  StreamTestRecording(std::uint64_t identity, std::uint32_t rate)
      : identity_(identity), rate_(rate) {}
  std::uint64_t identity() const noexcept override { return identity_; }
  std::uint32_t sample_rate() const noexcept override { return rate_; }

 private:
  std::uint64_t identity_;
  std::uint32_t rate_;
};

constexpr std::uint64_t kOwnRecording = 77;

// The members are optional so that a test can destroy the writer alone and keep the other two.
struct StreamRig {
  std::optional<RecorderWriter> writer;
  std::optional<CommandRecorder> recorder;
  std::optional<ReplacementStream> stream;
};

// Recording starts at frame 100, so scripts begin their first block there. Stream capacity 0
// selects the default of 4096 places.
StreamRig stream_rig(std::uint64_t stream_capacity = 0, std::uint64_t start = 100) {
  auto made = command_recorder_new(48000, start, 0).value();
  StreamRig rig;
  rig.writer.emplace(std::move(made.first));
  rig.recorder.emplace(std::move(made.second));
  auto attached = attach_replacement_stream(
      *rig.writer, std::make_shared<StreamTestRecording>(kOwnRecording, 48000), stream_capacity);
  rig.stream.emplace(std::move(attached.value()));
  return rig;
}

std::vector<ReplacementRecord> drain_stream(ReplacementStream& stream) {
  std::vector<ReplacementRecord> out(64);
  // Drains once and trims the list to what arrived, so a test can see at most 64 records.
  out.resize(stream.drain(out));
  return out;
}

EngineCommand stream_gain() { return engine_command::TrackGain{0, 0.5f}; }

TEST(ReplacementStream, AttachesOnlyToAnUntouchedWriterOfTheSameRate) {
  // The rows fix the order of the checks: an already used writer first, then the rate, then the
  // capacity. The last row breaks all three and reports InvalidTake; 44100 with capacity 16385 on
  // a fresh writer reports the rate.
  const struct {
    const char* name;
    std::function<void(RecorderWriter&)> before;
    std::uint32_t recording_rate;
    std::uint64_t capacity;
    std::optional<RecordingError> error;
    std::uint64_t ring;
  } cases[] = {
      {"fresh, default capacity", {}, 48000, 0, std::nullopt, 4096},
      {"largest capacity", {}, 48000, 16384, std::nullopt, 16384},
      {"capacity one", {}, 48000, 1, std::nullopt, 2},
      {"capacity over", {}, 48000, 16385, RecordingError::InvalidCapacity, 0},
      {"rate differs", {}, 44100, 16, RecordingError::SampleRateMismatch, 0},
      {"rate before capacity", {}, 44100, 16385, RecordingError::SampleRateMismatch, 0},
      {"after a command", [](RecorderWriter& w) { w.record_command(100, 0, stream_gain()); }, 48000,
       16, RecordingError::InvalidTake, 0},
      {"after an advance", [](RecorderWriter& w) { w.advance(100, 64); }, 48000, 16,
       RecordingError::InvalidTake, 0},
      {"after a status bit", [](RecorderWriter& w) { w.set_status(kPlaybackUpdate); }, 48000, 16,
       RecordingError::InvalidTake, 0},
      {"touched before the rate is looked at",
       [](RecorderWriter& w) { w.record_command(100, 0, stream_gain()); }, 44100, 16385,
       RecordingError::InvalidTake, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = command_recorder_new(48000, 100, 0).value();
    // Rows for a fresh writer leave this function empty, and calling an empty std::function
    // throws.
    if (c.before) c.before(made.first);
    auto attached = attach_replacement_stream(
        made.first, std::make_shared<StreamTestRecording>(kOwnRecording, c.recording_rate),
        c.capacity);
    if (c.error) {
      ASSERT_FALSE(attached);
      EXPECT_EQ(attached.error(), *c.error);
      // A refused attach must leave the recorder unbound, as if it had not been tried.
      EXPECT_FALSE(made.second.replacement_binding());
    } else {
      ASSERT_TRUE(attached);
      EXPECT_EQ(attached->ring_capacity(), c.ring);
      // The binding pairs the stream's identity with the number of outcomes seen so far, zero at
      // first.
      EXPECT_EQ(made.second.replacement_binding(),
                std::make_optional(std::pair{attached->identity(), std::uint64_t{0}}));
    }
  }
}

TEST(ReplacementStream, ASecondStreamIsRefusedAndIdentitiesAreFresh) {
  auto rig = stream_rig();
  // Nothing has been recorded yet, so the stream already in place is the reason for the refusal.
  auto again = attach_replacement_stream(
      *rig.writer, std::make_shared<StreamTestRecording>(kOwnRecording, 48000), 16);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), RecordingError::InvalidTake);
  auto other = stream_rig();
  // Both rigs use the same recording identity, so the stream's identity has to come from
  // elsewhere.
  EXPECT_NE(other.stream->identity(), rig.stream->identity());
  EXPECT_NE(rig.stream->identity(), 0u);
  EXPECT_EQ(rig.stream->recording()->identity(), kOwnRecording);
}

// Each script runs on a fresh writer with a stream at frame 100; the
// status bits and the records that reach the stream are compared.
TEST(ReplacementStream, OutcomesAndMemberEntries) {
  using Script = std::function<void(StreamRig&)>;
  const ReplacementOutcomeMarker own{true, kOwnRecording, 5};
  const struct {
    const char* name;
    Script script;
    std::uint32_t status;
    std::vector<ReplacementRecord> records;
    std::uint64_t seen;
  } cases[] = {
      {"a committed outcome of its own recording",
       [&](StreamRig& r) {
         r.writer->record_command(100, 3, stream_gain());
         r.writer->record_command(100, 4, stream_gain());
         r.writer->advance(100, 64);
         // The expected record reads: recording 77, key 5, frame 164, outcome number 0, with 2
         // commands recorded before it. The member entry in the same block belongs to this outcome
         // and adds no record.
         r.writer->record_replacement(164, own);
         r.writer->record_member(164);
       },
       kReplacement,
       {{kOwnRecording, 5, 164, 0, 2}},
       1},
      {"another recording's outcome",
       [](StreamRig& r) {
         // An outcome the stream cannot take sets the lost bit and is not counted as seen, which
         // differs from one dropped by a full ring.
         r.writer->record_replacement(100, {true, kOwnRecording + 1, 5});
       },
       kReplacement | kReplacementLost,
       {},
       0},
      {"an outcome that was not committed",
       [](StreamRig& r) {
         r.writer->record_replacement(100, {false, kOwnRecording, 5});
       },
       kReplacement | kReplacementLost,
       {},
       0},
      {"an effect outcome without a recording",
       [](StreamRig& r) {
         r.writer->record_replacement(100, {true, 0, 0});
       },
       kReplacement | kReplacementLost,
       {},
       0},
      {"a member entry without its outcome",
       [](StreamRig& r) { r.writer->record_member(100); },
       kReplacement | kReplacementLost,
       {},
       0},
      {"a member entry in the block after its outcome",
       [&](StreamRig& r) {
         r.writer->record_replacement(100, own);
         // Ends the block, and with it the outcome's claim on member entries. The one at 164 has
         // no outcome of its own, so the lost bit is set while the record from frame 100 stays.
         r.writer->advance(100, 64);
         r.writer->record_member(164);
       },
       kReplacement | kReplacementLost,
       {{kOwnRecording, 5, 100, 0, 0}},
       1},
      {"an outcome before the last frame is kept but flagged",
       [&](StreamRig& r) {
         // Puts the last frame at 140, so the outcomes at 120 and 130 both come too early. They
         // set the order bit but are stored all the same, whereas a command that went back would
         // be dropped.
         r.writer->record_command(100, 40, stream_gain());
         r.writer->record_replacement(120, own);
         r.writer->record_replacement(130, {true, kOwnRecording, 6});
       },
       kReplacement | kFrameOrder,
       {{kOwnRecording, 5, 120, 0, 1}, {kOwnRecording, 6, 130, 1, 1}},
       2},
      {"after the control side gave the stream up",
       [&](StreamRig& r) {
         // The outcome is still counted after this, but no record is stored and kNotEnabled is
         // set.
         r.stream->finish_collection();
         r.writer->record_replacement(100, own);
       },
       kReplacement | kNotEnabled,
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = stream_rig();
    c.script(rig);
    EXPECT_EQ(rig.recorder->status(), c.status);
    EXPECT_EQ(drain_stream(*rig.stream), c.records);
    EXPECT_EQ(rig.stream->outcomes_seen(), c.seen);
    // The recorder's binding must report the same count as the stream itself.
    EXPECT_EQ(rig.recorder->replacement_binding()->second, c.seen);
  }
}

TEST(ReplacementStream, AFullRingLosesTheRecordButCountsTheOutcome) {
  // Capacity 1 gives two places, so the third of the three outcomes is lost but still counted.
  auto rig = stream_rig(1);
  for (std::uint64_t key = 0; key < 3; ++key) {
    rig.writer->record_replacement(100, {true, kOwnRecording, key});
  }
  EXPECT_EQ(rig.recorder->status(), kReplacement | kRecordLost);
  EXPECT_EQ(rig.stream->outcomes_seen(), 3u);
  EXPECT_EQ(rig.stream->outcomes_recorded(), 2u);
  EXPECT_EQ(drain_stream(*rig.stream).size(), 2u);
}

TEST(ReplacementStream, WithoutAStreamAnOutcomeOnlyMarksTheTake) {
  auto made = command_recorder_new(48000, 0, 0).value();
  made.first.record_replacement(0, {true, kOwnRecording, 1});
  made.first.record_member(0);
  // With no stream attached there is no record to lose, so kReplacementLost stays clear even for
  // the member entry.
  EXPECT_EQ(made.second.status(), kReplacement);
  EXPECT_FALSE(made.second.replacement_binding());
}

TEST(ReplacementStream, ReleasingTheWriterReleasesTheStream) {
  auto rig = stream_rig();
  EXPECT_FALSE(rig.stream->writer_released());
  RecorderWriter moved(std::move(*rig.writer));
  // Destroys only the moved-from shell. The stream follows the ownership that went to the new
  // writer, so it is not released until that chain ends.
  rig.writer.reset();
  EXPECT_FALSE(rig.stream->writer_released());
  { RecorderWriter last(std::move(moved)); }
  EXPECT_TRUE(rig.stream->writer_released());
}

TEST(ReplacementStream, RecordingAnOutcomeNeitherAllocatesNorWaits) {
  auto rig = stream_rig(16);
  {
    // The rig is built before this scope opens, so only the writer's own calls run inside it.
    test::RealTimeScope scope;
    rig.writer->record_replacement(100, {true, kOwnRecording, 1});
    rig.writer->record_member(100);
    rig.writer->advance(100, 64);
  }
  EXPECT_EQ(rig.stream->outcomes_recorded(), 1u);
}

}  // namespace
}  // namespace veltrane::synth
