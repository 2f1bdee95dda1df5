/*
 * Drives a scheduler by hand through a channel's producer side, to pin which commands a block
 * takes, at what offset, and what becomes of the rest. Producers submit marked commands,
 * begin_block returns the due ones as offsets from the current position, and finish_block commits
 * a count of them together with the frames that were completed. The position carries over from
 * block to block, so the numbers expected in a test depend on the blocks run before. Receipts and
 * the statistics read through the producer show the same outcome from the submitting side.
 */
#include "core/synth/engine/schedule/command_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/schedule/schedule_test_support.hpp"

namespace veltrane::synth {
namespace {

using test::mark_of;
using test::marked;
using test::run_block;
using Kind = ReceiptStatus::Kind;

// Flattens the due span into mark and offset pairs, so that one comparison checks identity, order
// and offset together. The result is a copy that no longer refers to the span.
std::vector<std::pair<int, std::uint64_t>> marks_and_offsets(std::span<const DueCommand> due) {
  std::vector<std::pair<int, std::uint64_t>> out;
  for (const DueCommand& d : due) out.emplace_back(mark_of(d.command), d.offset);
  return out;
}
using Due = std::vector<std::pair<int, std::uint64_t>>;

TEST(PendingHeap, RemovesInKeyOrderFromAnyPosition) {
  PendingHeap heap(16);
  const std::uint64_t frames[] = {5, 3, 9, 3, 1, 7, 5, 2};
  // The index serves as the order, which tells equal frames apart: frame 3 is pushed with orders 1
  // and 3, frame 5 with orders 0 and 6.
  for (std::uint64_t i = 0; i < std::size(frames); ++i) {
    ScheduledEntry entry;
    entry.frame = frames[i];
    entry.order = i;
    heap.push(entry);
  }
  ASSERT_TRUE(heap.remove_at(5));  // any position keeps the heap shape
  // Seven entries are left, so position 7 is one past the end and must give an empty result.
  EXPECT_FALSE(heap.remove_at(heap.size()));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
  while (auto entry = heap.remove_at(0)) keys.emplace_back(entry->frame, entry->order);
  // Pairs compare by frame first and then by order, so a sorted list also proves that ties leave
  // in submission order.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), std::size(frames) - 1);
}

TEST(CommandScheduler, SameFrameCommandsApplyInSubmissionOrderAcrossProducers) {
  auto channel = schedule_channel_new(64);
  // The bound producer submits into the same channel, so its commands share one submission order
  // with those of the unbound producer.
  auto bound = channel.producer.producer_for_track(1);
  ASSERT_TRUE(channel.producer.submit(marked(10, 0)));
  ASSERT_TRUE(bound.submit(marked(10, 1)));
  ASSERT_TRUE(channel.producer.submit(marked(10, 2)));
  ASSERT_TRUE(bound.submit(marked(4, 3)));
  // Declared outside the scope below because the check builds vectors, which must not happen
  // inside the real-time scope.
  std::span<const DueCommand> due;
  {
    veltrane::test::RealTimeScope real_time;
    due = channel.scheduler.begin_block(64, 256);
  }
  // The position is still 0, so offsets equal frames. Mark 3 was submitted last but leads with
  // frame 4; the three commands at frame 10 keep their order across both producers.
  EXPECT_EQ(marks_and_offsets(due), (Due{{3, 4}, {0, 10}, {1, 10}, {2, 10}}));
  {
    veltrane::test::RealTimeScope real_time;
    channel.scheduler.finish_block(due.size(), 64, true);
  }
}

TEST(CommandScheduler, OffsetsForEarlyLateAndEndPlusOneFrames) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  // Moves the position to 100, so the next block of 64 spans frames 100 to 164: frame 50 is
  // clamped to offset 0, 164 gives offset 64, and 165 has to wait.
  run_block(scheduler, 100);
  auto late = channel.producer.submit_tracked(marked(50, 1));
  auto end = channel.producer.submit_tracked(marked(164, 2));
  auto after = channel.producer.submit_tracked(marked(165, 3));
  ASSERT_TRUE(late && end && after);
  const auto due = scheduler.begin_block(64, 256);
  // 164 is the block's last frame plus one: applied after all its frames.
  EXPECT_EQ(marks_and_offsets(due), (Due{{1, 0}, {2, 64}}));
  scheduler.finish_block(due.size(), 64, true);
  // The receipt reports the frame where the command took effect, 100, and not the requested 50.
  EXPECT_EQ(late->status(), (ReceiptStatus{Kind::Applied, 100}));
  EXPECT_EQ(end->status(), (ReceiptStatus{Kind::Applied, 164}));
  EXPECT_EQ(after->status().kind, Kind::Pending);
  EXPECT_EQ(scheduler.late(), 1u);
  EXPECT_EQ(scheduler.applied(), 2u);
  EXPECT_EQ(channel.producer.statistics().position, 164u);
  EXPECT_EQ(channel.producer.statistics().late, 1u);
}

TEST(CommandScheduler, BatchLargerThanTheRemainingBudgetWaitsWhole) {
  auto channel = schedule_channel_new(512);
  auto& scheduler = channel.scheduler;
  ASSERT_TRUE(channel.producer.submit(marked(0, 1)));
  std::vector<ScheduledCommand> batch(200, marked(0, 2));
  auto receipt = channel.producer.submit_batch_tracked(batch);
  ASSERT_TRUE(receipt);
  ASSERT_TRUE(channel.producer.submit(marked(1, 3)));
  // The single command uses one of the budget's 100, leaving 99 for a batch of 200. The batch is
  // not split, and the command at frame 1 may not overtake it although it would fit.
  auto due = scheduler.begin_block(64, 100);
  EXPECT_EQ(due.size(), 1u);  // the single command before the batch; nothing behind it
  EXPECT_EQ(scheduler.held_back_batch(), 200u);
  scheduler.finish_block(due.size(), 64, true);
  EXPECT_EQ(receipt->status().kind, Kind::Pending);
  due = scheduler.begin_block(64, 256);
  // All 200 batch commands plus the one queued behind them, within a budget of 256.
  EXPECT_EQ(due.size(), 201u);
  EXPECT_EQ(scheduler.held_back_batch(), 0u);
  scheduler.finish_block(due.size(), 64, true);
  // Applied late, at the first frame of the block that took it.
  EXPECT_EQ(receipt->status(), (ReceiptStatus{Kind::Applied, 64}));
}

TEST(CommandScheduler, SpentBudgetRecordsTheNextDueBatch) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  ASSERT_TRUE(channel.producer.submit(marked(0, 1)));
  ASSERT_TRUE(channel.producer.submit_batch(std::vector<ScheduledCommand>(3, marked(5, 2))));
  ASSERT_TRUE(channel.producer.submit(marked(1000, 3)));  // not due: never held back
  auto due = scheduler.begin_block(64, 1);
  EXPECT_EQ(due.size(), 1u);
  // Nothing of the budget is left to try the batch with, yet its size is still reported because
  // frame 5 is due in this block.
  EXPECT_EQ(scheduler.held_back_batch(), 3u);
  scheduler.finish_block(due.size(), 64, true);
  // A budget of exactly the batch's size is enough. The position is now 64, so the command at
  // frame 1000 is still far from due.
  due = scheduler.begin_block(64, 3);
  EXPECT_EQ(due.size(), 3u);
  EXPECT_EQ(scheduler.held_back_batch(), 0u);
  scheduler.finish_block(due.size(), 64, true);
}

TEST(CommandScheduler, FaultLeavesUnappliedCommandsForALaterBlock) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  ASSERT_TRUE(channel.producer.submit(marked(0, 0)));
  ASSERT_TRUE(channel.producer.submit(marked(64, 1)));
  auto third = channel.producer.submit_tracked(marked(100, 2));
  ASSERT_TRUE(third);
  const auto due = scheduler.begin_block(128, 256);
  ASSERT_EQ(marks_and_offsets(due), (Due{{0, 0}, {1, 64}, {2, 100}}));
  // Commits two of the three commands and 64 of the 128 frames, as when a render stops midway. The
  // third command must go back to pending rather than be lost.
  scheduler.finish_block(2, 64, false);
  EXPECT_EQ(scheduler.position(), 64u);
  EXPECT_EQ(channel.producer.in_flight(), 1u);
  const auto next = scheduler.begin_block(128, 256);
  // The block now starts at 64, so frame 100 lies at offset 100 - 64 = 36.
  EXPECT_EQ(marks_and_offsets(next), (Due{{2, 36}}));
  scheduler.finish_block(1, 128, true);
  // Being retried does not make a command late: frame 100 was still ahead of the position when it
  // was taken again.
  EXPECT_EQ(scheduler.late(), 0u);
  EXPECT_EQ(third->status(), (ReceiptStatus{Kind::Applied, 100}));
}

TEST(CommandScheduler, PartialCommitsMustFallBetweenFrames) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  ASSERT_TRUE(channel.producer.submit_batch(std::vector<ScheduledCommand>(2, marked(10, 0))));
  scheduler.begin_block(64, 256);
  // Both commands sit at frame 10, so committing just one would cut through a group that belongs
  // to a single frame boundary.
  EXPECT_THAT(
      [&] { scheduler.finish_block(1, 10, false); },
      veltrane::test::ThrowsInternalError("an engine command boundary cannot partially commit"));
  // Three is more than the two commands due, while 10 frames is within the block's 64, so it is
  // the count that breaks the assertion.
  EXPECT_THAT([&] { scheduler.finish_block(3, 10, false); },
              veltrane::test::ThrowsInternalError("assertion failed: committed <= count && "
                                                  "outcome.completed_host_frames <= frames"));
}

TEST(CommandScheduler, GlobalCancellationEmptiesTheHeapAndRefusesReceipts) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  auto track3 = channel.producer.producer_for_track(3);
  auto a = channel.producer.submit_tracked(marked(1000, 0));
  auto b = track3.submit_tracked(marked(1000, 1));
  ASSERT_TRUE(a && b);
  // Brings both entries from the channel into the heap, so that the cancellation below has to find
  // them there.
  run_block(scheduler, 64);
  EXPECT_EQ(scheduler.pending().size(), 2u);
  ASSERT_TRUE(channel.producer.cancel());
  auto c = channel.producer.submit_tracked(marked(1000, 2));  // under the new epoch
  ASSERT_TRUE(c);
  run_block(scheduler, 64);
  EXPECT_EQ(scheduler.pending().size(), 1u);
  EXPECT_EQ(scheduler.cancelled(), 2u);
  EXPECT_EQ(a->status().kind, Kind::Refused);
  EXPECT_EQ(b->status().kind, Kind::Refused);
  // Frame 1000 is beyond the blocks run so far, so pending here means accepted and waiting.
  EXPECT_EQ(c->status().kind, Kind::Pending);
  EXPECT_EQ(channel.producer.in_flight(), 1u);
  EXPECT_EQ(channel.producer.statistics().last_global_epoch, 1u);
}

TEST(CommandScheduler, TrackCancellationRefusesOnlyThatTrack) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  auto track2 = channel.producer.producer_for_track(2);
  auto track5 = channel.producer.producer_for_track(5);
  auto in_heap = track2.submit_tracked(marked(1000, 0));
  auto other = track5.submit_tracked(marked(1000, 1));
  run_block(scheduler, 64);
  // Submitted after the block, so it is still in the channel when the cancel arrives, while the
  // first two are already in the heap. The cancellation has to reach both places.
  auto in_ring = track2.submit_tracked(marked(1000, 2));
  ASSERT_TRUE(in_heap && other && in_ring);
  ASSERT_EQ(*track2.cancel(), 1u);
  auto fresh = track2.submit_tracked(marked(1000, 3));
  ASSERT_TRUE(fresh);
  // The position ends at 256, well short of 1000, so the survivors are still pending because they
  // are not due.
  for (int i = 0; i < 3; ++i) run_block(scheduler, 64);
  EXPECT_EQ(in_heap->status().kind, Kind::Refused);
  EXPECT_EQ(in_ring->status().kind, Kind::Refused);
  EXPECT_EQ(other->status().kind, Kind::Pending);
  EXPECT_EQ(fresh->status().kind, Kind::Pending);
  EXPECT_EQ(channel.producer.in_flight(), 2u);
  // Covers frames 256 to 1256, which takes in both remaining commands at frame 1000.
  run_block(scheduler, 1000);
  EXPECT_EQ(other->status(), (ReceiptStatus{Kind::Applied, 1000}));
  EXPECT_EQ(fresh->status(), (ReceiptStatus{Kind::Applied, 1000}));
  EXPECT_EQ(channel.producer.in_flight(), 0u);
}

TEST(CommandScheduler, EntryFromANewerEpochIsHeldNotDropped) {
  auto channel = schedule_channel_new(64);
  auto& scheduler = channel.scheduler;
  // Submitted after a cancellation the scheduler has not yet copied.
  ASSERT_TRUE(channel.producer.cancel());
  ASSERT_TRUE(channel.producer.submit(marked(0, 7)));
  // Calling receive directly fills the heap without taking anything due; a block would have
  // applied the command at frame 0.
  scheduler.receive();  // copies epoch 1 now: the entry is current
  EXPECT_EQ(scheduler.pending().size(), 1u);
  EXPECT_EQ(scheduler.cancelled(), 0u);
}

}  // namespace
}  // namespace veltrane::synth
