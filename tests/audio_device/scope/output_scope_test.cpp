/*
 * Drives a writer and reader pair from new_output_scope, where the writer gathers played stereo
 * blocks and the reader fetches the newest whole snapshot. Stream feeds frames that carry their
 * own index, and expect_frames checks that a snapshot holds an unbroken run from a given index.
 * The tests follow blocks through capture_write, a small ring and snapshot_read, and check the
 * counters on the way: sequence runs on across drops and generations, while start_frame begins
 * again at 0 with each new generation. A rate change or a reset starts a generation and discards
 * what was captured before it.
 */
#include "core/audio_device/scope/output_scope.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::audio_device {

// Sets the generation counter directly, because a test could not reach its 64-bit maximum through
// real rate changes.
struct OutputScopeTestAccess {
  static void set_generation(OutputScopeWriter& writer, std::uint64_t generation) {
    writer.pending_.generation = generation;
  }
};

namespace {

// Frames of the played stream carry their own index: left = i, right = -i.
struct Stream {
  // The index runs on when the writer is reset, so a test that wants a new generation to hold
  // values from 0 has to set this back itself.
  std::uint64_t next = 0;
  // Float holds every integer up to 2^24 exactly, far above the indexes used here, so frames can
  // be compared with ==. A failed ASSERT leaves this helper but not the calling test.
  void write(OutputScopeWriter& writer, std::size_t frames, std::uint32_t rate = 48000) {
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(next + i);
      right[i] = -static_cast<float>(next + i);
    }
    next += frames;
    ASSERT_TRUE(writer.capture_write(left, right, rate));
  }
};

void expect_frames(const ScopeSnapshot& snapshot, std::uint64_t first_stream_frame) {
  for (std::size_t i = 0; i < kScopeFrames; ++i) {
    ASSERT_EQ(snapshot.left[i], static_cast<float>(first_stream_frame + i)) << i;
    ASSERT_EQ(snapshot.right[i], -static_cast<float>(first_stream_frame + i)) << i;
  }
}

OutputScopeEnds make_scope(std::uint32_t rate = 48000) {
  auto scope = new_output_scope(rate);
  EXPECT_TRUE(scope);
  return std::move(*scope);
}

TEST(OutputScopeCreation, RateRange) {
  struct Case {
    std::uint32_t rate;
    bool ok;
  };
  // Each end of the range is tried with the value just outside it: 7999 and 8000, 384000 and
  // 384001.
  for (const Case c : {Case{7999, false}, Case{8000, true}, Case{48000, true}, Case{384000, true},
                       Case{384001, false}, Case{0, false}}) {
    auto scope = new_output_scope(c.rate);
    EXPECT_EQ(scope.has_value(), c.ok) << c.rate;
    if (!scope) {
      EXPECT_EQ(fmt_scope_error(scope.error()), "output scope requires an 8..=384 kHz sample rate");
    }
  }
  // A scope that has received nothing is already active, so a reader must test has_snapshot before
  // using latest.
  auto [writer, reader] = make_scope();
  const ScopeReading first = reader.snapshot_read();
  EXPECT_FALSE(first.has_snapshot);
  EXPECT_TRUE(first.active);
  EXPECT_EQ(first.dropped_snapshots, 0u);
}

TEST(OutputScopeCapture, SplitsTheStreamIntoWholeSnapshots) {
  auto [writer, reader] = make_scope();
  Stream stream;
  // 300 frames make one snapshot of 256 and leave 44 in the partly filled one.
  stream.write(writer, 300);
  EXPECT_EQ(writer.filled(), 44u);
  ScopeReading reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.sequence, 1u);
  EXPECT_EQ(reading.latest.start_frame, 0u);
  EXPECT_EQ(reading.latest.generation, 1u);
  EXPECT_EQ(reading.latest.sample_rate, 48000u);
  EXPECT_EQ(reading.latest.layout, 1u);
  expect_frames(reading.latest, 0);

  // 44 + 212 = 256, so this block ends exactly on a snapshot boundary and leaves nothing pending.
  stream.write(writer, 212);
  EXPECT_EQ(writer.filled(), 0u);
  reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.sequence, 2u);
  EXPECT_EQ(reading.latest.start_frame, 256u);
  expect_frames(reading.latest, 256);

  // Nothing new: the previous snapshot is returned again.
  reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.sequence, 2u);
}

TEST(OutputScopeCapture, FullRingDropsTheNewestSnapshot) {
  auto [writer, reader] = make_scope();
  Stream stream;
  // Three snapshots are completed with no read between them. The ring keeps the first two, so the
  // newest one the reader can get is number 2, starting at frame 256.
  stream.write(writer, 3 * 256);
  const ScopeReading reading = reader.snapshot_read();
  EXPECT_EQ(reading.dropped_snapshots, 1u);
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.sequence, 2u);
  expect_frames(reading.latest, 256);
  // The dropped snapshot still used its sequence number.
  stream.write(writer, 256);
  // The read above emptied the ring, so this snapshot finds room. It is number 4 because the
  // dropped one used 3.
  EXPECT_EQ(reader.snapshot_read().latest.sequence, 4u);
}

TEST(OutputScopeCapture, RejectedBlocksChangeNothing) {
  auto [writer, reader] = make_scope();
  Stream stream;
  stream.write(writer, 10);
  std::vector<float> left(20), right(19);
  auto result = writer.capture_write(left, right, 48000);
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_scope_error(result.error()), "output scope requires equal stereo block lengths");
  // With equal lengths the block is valid, so the rate is the one remaining reason to refuse it.
  right.resize(20);
  for (std::uint32_t rate : {7999u, 384001u}) {
    result = writer.capture_write(left, right, rate);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ScopeError::SampleRate);
  }
  EXPECT_EQ(writer.filled(), 10u);
  // 10 + 246 = 256 completes the snapshot. Any zero from the refused blocks would break the run of
  // indexes checked below, and a refused rate that had been taken over would have raised the
  // generation.
  stream.write(writer, 246);
  const ScopeReading reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.generation, 1u);
  expect_frames(reading.latest, 0);
}

TEST(OutputScopeGeneration, RateChangeStartsANewGeneration) {
  auto [writer, reader] = make_scope();
  Stream stream;
  stream.write(writer, 256 + 100);  // one snapshot of generation 1 waits in the ring
  // An empty block with a new rate switches the generation.
  ASSERT_TRUE(writer.capture_write({}, {}, 44100));
  EXPECT_EQ(writer.filled(), 0u);
  // The finished snapshot of generation 1 is still in the ring, but the reader must not show it
  // once the rate has changed.
  ScopeReading reading = reader.snapshot_read();
  EXPECT_FALSE(reading.has_snapshot);
  EXPECT_TRUE(reading.active);

  stream.next = 0;
  stream.write(writer, 256, 44100);
  reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.generation, 2u);
  EXPECT_EQ(reading.latest.start_frame, 0u);
  // Sequence numbers run across generations: generation 1 used number 1.
  EXPECT_EQ(reading.latest.sequence, 2u);
  EXPECT_EQ(reading.latest.sample_rate, 44100u);
  expect_frames(reading.latest, 0);

  // A reader holding an old-generation snapshot drops it once the rate moves on.
  ASSERT_TRUE(writer.capture_write({}, {}, 48000));
  EXPECT_FALSE(reader.snapshot_read().has_snapshot);
}

TEST(OutputScopeGeneration, ResetDropsThePartialSnapshotAndKeepsTheRate) {
  auto [writer, reader] = make_scope();
  Stream stream;
  stream.write(writer, 256 + 100);
  output_scope_reset(writer);
  EXPECT_EQ(writer.filled(), 0u);
  EXPECT_FALSE(reader.snapshot_read().has_snapshot);

  // The next snapshot starts at the first frame after the reset, at frame 0
  // of the new generation, and none of the 100 dropped frames is in it.
  stream.write(writer, 256);
  const ScopeReading reading = reader.snapshot_read();
  ASSERT_TRUE(reading.has_snapshot);
  EXPECT_EQ(reading.latest.generation, 2u);
  EXPECT_EQ(reading.latest.start_frame, 0u);
  EXPECT_EQ(reading.latest.sample_rate, 48000u);
  // The stream had written 256 + 100 frames before the reset, so the first frame after it carries
  // index 356.
  expect_frames(reading.latest, 356);
}

TEST(OutputScopeGeneration, ExhaustedGenerationDeactivatesForGood) {
  auto [writer, reader] = make_scope();
  OutputScopeTestAccess::set_generation(writer, std::numeric_limits<std::uint64_t>::max());
  Stream stream;
  // The generation cannot rise past its maximum. The call still reports success, and the end of
  // the scope shows in the reader's active flag.
  ASSERT_TRUE(writer.capture_write({}, {}, 96000));
  // 512 frames would fill two snapshots if the scope were still capturing.
  stream.write(writer, 512, 96000);
  const ScopeReading reading = reader.snapshot_read();
  EXPECT_FALSE(reading.active);
  EXPECT_FALSE(reading.has_snapshot);
}

TEST(OutputScopeRealTime, CaptureAndReadAllocateNothing) {
  auto [writer, reader] = make_scope();
  // The vectors are built before real_time begins, since building them allocates.
  std::vector<float> left(300, 0.5f), right(300, -0.5f);
  test::RealTimeScope real_time;
  // 20 blocks of 300 frames are 6000 frames, which cross 23 snapshot boundaries, so both plain
  // copying and publishing are exercised.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(writer.capture_write(left, right, 48000));
    (void)reader.snapshot_read();
  }
}

}  // namespace
}  // namespace veltrane::audio_device
