/*
 * Checks the callback side of render-ahead by pushing numbered frames into the ring by hand, with
 * no worker thread. A read takes as many positions as the shorter buffer holds, starting at the
 * consumer cursor, and places a frame only at its own number. Missing frames become silence and
 * count as underruns, frames behind the cursor are dropped as late, and frames ahead wait for a
 * later read. The consumer wraps this read and also publishes a frame clock anchor for the chunk,
 * so its lifetime drives both the clock connection and the stop request.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "tests/audio_device/render_ahead/frame_values.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::audio_device {
namespace {

// Each record carries its absolute frame number, so pushing separate ranges leaves a real gap
// between them. The ring must have room for the whole batch.
void push_frames(RenderAheadRing& ring, std::uint64_t first, std::uint64_t count) {
  std::vector<RenderAheadFrame> frames;
  for (std::uint64_t f = first; f < first + count; ++f) {
    frames.push_back({f, frame_value(f), -frame_value(f)});
  }
  ASSERT_TRUE(ring.ring.push_all(frames));
}

// Expected output: 0 for silence, otherwise the frame's value.
void expect_output(const std::vector<float>& left, const std::vector<float>& right,
                   const std::vector<std::int64_t>& frames) {
  // Guards the indexing below; a failure here returns from this helper, not from the calling test.
  ASSERT_EQ(left.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const float want = frames[i] < 0 ? 0.0f : frame_value(static_cast<std::uint64_t>(frames[i]));
    EXPECT_EQ(left[i], want) << "position " << i;
    if (i < right.size()) {
      // Works for silence too, since -0.0f compares equal to 0.0f.
      EXPECT_EQ(right[i], -want) << "position " << i;
    }
  }
}

TEST(RenderAheadPolicy, RingCapacities) {
  struct Case {
    std::uint64_t block, ahead, capacity;
  };
  // Capacity is block times ahead, rounded up to a power of two and at least 2: 3 x 3 = 9 gives
  // 16, 5 x 2 = 10 gives 16, and 1 x 1 gives 2.
  for (const Case c : {Case{1, 2, 2}, Case{3, 3, 16}, Case{256, 4, 1024}, Case{4096, 16, 65536},
                       Case{1, 1, 2}, Case{5, 2, 16}}) {
    EXPECT_EQ(render_ahead_ring_capacity(c.block, c.ahead), c.capacity)
        << c.block << " x " << c.ahead;
    EXPECT_EQ(render_ahead_ring_new(c.block, c.ahead).producer->ring.capacity(), c.capacity);
  }
}

TEST(RenderAheadSubmission, EmptyRingPlaysSilenceAndLateFramesAreDiscarded) {
  auto halves = render_ahead_ring_new(256, 4);
  RenderAheadRing& ring = *halves.producer;
  // The 9.0f fill shows that silence is actually written: a position left untouched would fail the
  // comparison with 0.
  std::vector<float> left(512, 9.0f), right(512, 9.0f);
  render_ahead_submission_read(halves.submission, left, right);
  expect_output(left, right, std::vector<std::int64_t>(512, -1));
  RenderAheadStatus status = render_ahead_status(ring);
  EXPECT_EQ(status.underrun_frames, 512u);
  EXPECT_EQ(status.underrun_callbacks, 1u);
  EXPECT_EQ(status.consumer_cursor, 512u);

  // The cursor already stands at 512, so these ten frames are behind it. They are dropped during
  // the next read and must not take the place of frame 512.
  push_frames(ring, 0, 10);
  push_frames(ring, 512, 4);
  left.assign(4, 9.0f);
  right.assign(4, 9.0f);
  render_ahead_submission_read(halves.submission, left, right);
  expect_output(left, right, {512, 513, 514, 515});
  status = render_ahead_status(ring);
  EXPECT_EQ(status.late_frames, 10u);
  // Dropping late frames is not an underrun: all four positions were filled, so the count stays at
  // 1 from the first read.
  EXPECT_EQ(status.underrun_callbacks, 1u);
  EXPECT_EQ(status.consumer_cursor, 516u);
}

TEST(RenderAheadSubmission, GapsStaySilentAndLaterFramesKeepTheirPlace) {
  auto halves = render_ahead_ring_new(16, 4);
  RenderAheadRing& ring = *halves.producer;
  push_frames(ring, 5, 3);
  push_frames(ring, 12, 2);
  std::vector<float> left(10), right(10);
  render_ahead_submission_read(halves.submission, left, right);
  expect_output(left, right, {-1, -1, -1, -1, -1, 5, 6, 7, -1, -1});
  // Frame 12 waited in staging across the callback boundary.
  left.assign(4, 0.0f);
  right.assign(4, 0.0f);
  render_ahead_submission_read(halves.submission, left, right);
  expect_output(left, right, {-1, -1, 12, 13});
  const RenderAheadStatus status = render_ahead_status(ring);
  // The first read covers frames 0 to 9 and has 5, 6 and 7, so seven are missing; the second
  // covers 10 to 13 and lacks 10 and 11.
  EXPECT_EQ(status.underrun_frames, 7u + 2u);
  EXPECT_EQ(status.underrun_callbacks, 2u);
  EXPECT_EQ(status.late_frames, 0u);
}

TEST(RenderAheadSubmission, UnequalBuffersFillOnlyTheShorterLength) {
  auto halves = render_ahead_ring_new(16, 4);
  push_frames(*halves.producer, 0, 16);
  std::vector<float> left(8, 9.0f), right(5, 9.0f);
  render_ahead_submission_read(halves.submission, left, right);
  // Positions 5 to 7 of the longer buffer are silenced rather than left at 9.0f. They consume no
  // frames and count as no underrun, so the cursor stops at 5.
  expect_output(left, right, {0, 1, 2, 3, 4, -1, -1, -1});
  EXPECT_EQ(render_ahead_status(*halves.producer).consumer_cursor, 5u);
  EXPECT_EQ(render_ahead_status(*halves.producer).underrun_frames, 0u);
}

TEST(RenderAheadConsumer, PublishesAnAnchorPerChunkAndDisconnectsOnRelease) {
  auto clock = frame_clock_new(48000, {HostDuration{1, 0}, HostDuration{1, 0}});
  ASSERT_TRUE(clock);
  auto halves = render_ahead_ring_new(64, 4);
  // A second owner of the ring, so that stop_requested can still be read after the consumer is
  // gone.
  auto shared = halves.producer;
  push_frames(*shared, 0, 200);
  // The next whole second plus zero nanoseconds is later than now, so the estimate cannot precede
  // the clock's creation and invalidate the anchor.
  const base::HostInstant heard{base::monotonic_now().seconds + 1, 0};
  {
    // Takes over both the publisher and the submission half, so the end of this block releases
    // them together.
    RenderAheadConsumer consumer(std::move(clock->publisher), std::move(halves.submission));
    std::vector<float> left(64), right(64);
    consumer.set_playback_estimate(heard);
    render_ahead_consumer_render_source(consumer, left, right);
    auto snapshot = frame_clock_read_snapshot(clock->observer);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->anchor_frame, 0u);
    EXPECT_EQ(snapshot->anchor_frame_count, 64u);
    EXPECT_EQ(snapshot->playback, heard);

    std::vector<float> short_right(32);
    {
      test::RealTimeScope real_time;
      consumer.render(left, short_right);
    }
    snapshot = frame_clock_read_snapshot(clock->observer);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->anchor_frame, 64u);
    // The anchor counts the frames played, which is the shorter buffer's 32 and not the 64 of the
    // left one.
    EXPECT_EQ(snapshot->anchor_frame_count, 32u);
    EXPECT_EQ(snapshot->playback, std::nullopt);  // the estimate is used once
    EXPECT_EQ(shared->stop_requested.load(), 0u);
  }
  // Destroying the consumer sets the stop flag, and the publisher released with it disconnects the
  // observer.
  EXPECT_EQ(shared->stop_requested.load(), 1u);
  EXPECT_EQ(frame_clock_read_snapshot(clock->observer).error(),
            FrameClockError::PublisherDisconnected);
}

TEST(RenderAheadErrors, Messages) {
  struct Case {
    RenderAheadError error;
    const char* text;
  };
  // The text field appears in the WorkerCreation message alone, and the two numbers in
  // InvalidSourcePrefix alone, completed before requested.
  const Case cases[] = {
      {{RenderAheadErrorKind::InvalidPolicy, {}, 0, 0},
       "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
      {{RenderAheadErrorKind::WorkerCreation, "Resource temporarily unavailable", 0, 0},
       "could not create render-ahead worker: Resource temporarily unavailable"},
      {{RenderAheadErrorKind::StartupTimeout, {}, 0, 0},
       "render-ahead worker did not prepare its initial audio within five seconds"},
      {{RenderAheadErrorKind::WorkerStopped, {}, 0, 0},
       "render-ahead worker stopped before preparing its initial audio"},
      {{RenderAheadErrorKind::WorkerPanicked, {}, 0, 0}, "render-ahead source panicked"},
      {{RenderAheadErrorKind::SourceFailed, {}, 0, 0},
       "render-ahead source refused the remaining audio"},
      {{RenderAheadErrorKind::InvalidSourcePrefix, {}, 10, 8},
       "render-ahead source reported 10 completed frames for 8 requested frames"},
      {{RenderAheadErrorKind::FrameClockExhausted, {}, 0, 0},
       "render-ahead absolute frame clock is exhausted"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_render_ahead_error(c.error), c.text);
}

}  // namespace
}  // namespace veltrane::audio_device
