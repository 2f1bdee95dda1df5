// The recorder's writer noting commands and committed replacements on one
// thread while the control side drains the command ring and the stream on
// another; the take and the stream's points made afterwards must agree.
// Run under ThreadSanitizer by scripts/test --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "core/synth/project/recording/replacement_stream_take.hpp"

namespace veltrane::synth {
namespace {

// Moves a recorder's writer onto one thread and drains its command ring and replacement stream
// from another, then compares the result with numbers worked out from the block pattern. Drained
// batches pile up in two vectors, which are handed over once the writer is gone: the commands to
// the recorder's snapshot, the records to the stream's take. An atomic flag tells the draining
// loop when an empty pass really is the last one.
TEST(ReplacementStreamConcurrency, WriterAgainstDrainer) {
  auto recording = open_replacement_recording(48000, 16, kMaxRecordedSnapshotBytes).value();
  std::vector<SourceRef> refs(1);
  refs[0].instrument = InstrumentSpec{FmConfig{}, 0};
  auto snapshot = record_instrument_replacement(*recording, 48000.0f, refs).value();
  snapshot->stamp.mark_committed();
  const std::uint64_t key = snapshot->stamp.sequence();

  auto made = command_recorder_new(48000, 0, 16384).value();
  CommandRecorder recorder = std::move(made.second);
  ReplacementStream stream = attach_replacement_stream(made.first, recording, 16384).value();
  constexpr std::uint64_t kBlocks = 4000;
  std::atomic<bool> done{false};
  std::thread audio(
      [writer = std::move(made.first), &done, identity = recording->identity(), key]() mutable {
        for (std::uint64_t block = 0; block < kBlocks; ++block) {
          const std::uint64_t start = block * 64;
          if (block % 2 == 0) writer.record_replacement(start, {true, identity, key});
          writer.record_command(start, 5, engine_command::MasterGain{1.0f});
          writer.advance(start, 64);
        }
        { RecorderWriter released = std::move(writer); }
        // Set after the writer is destroyed, because the stream refuses its take with
        // StillRecording while the writer lives.
        done.store(true);
      });
  std::vector<RecordedCommand> commands;
  std::vector<ReplacementRecord> records;
  std::vector<RecordedCommand> command_batch(256);
  std::vector<ReplacementRecord> record_batch(64);
  for (;;) {
    // Read before the two drains: once it is true nothing more can arrive, so two empty drains
    // prove both rings empty. Read after them, it could hide entries written in between.
    const bool finished = done.load();
    const std::size_t n = recorder.drain(command_batch);
    commands.insert(commands.end(), command_batch.begin(), command_batch.begin() + n);
    const std::size_t m = stream.drain(record_batch);
    records.insert(records.end(), record_batch.begin(), record_batch.begin() + m);
    if (finished && n == 0 && m == 0) break;
  }
  audio.join();
  EXPECT_EQ(recorder.status(), recorder_status::kReplacement);
  auto take = recorder.snapshot(std::move(commands));
  ASSERT_TRUE(take);
  auto points = take_replacement_stream(stream, *recording, records);
  ASSERT_TRUE(points);
  ASSERT_EQ(points->points.size(), kBlocks / 2);
  for (std::size_t i = 0; i < points->points.size(); ++i) {
    // Replacement i belongs to block 2 * i, which starts at frame 2 * i * 64, and it is noted
    // before that block's own command. So i = 3 gives frame 384 with 6 commands seen.
    EXPECT_EQ(points->points[i].frame, 128 * i);
    EXPECT_EQ(points->points[i].commands_seen, 2 * i);
  }
  EXPECT_EQ(recorder.replacement_binding(),
            std::make_optional(std::pair{stream.identity(), kBlocks / 2}));
}

}  // namespace
}  // namespace veltrane::synth
