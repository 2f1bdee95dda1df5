/*
 * Checks the producer's side of the channel: how a requested capacity is adjusted, which error a
 * refused submission gives, and how long a receipt occupies its entry. Submissions are checked for
 * batch rules first and for room afterwards, and a refusal leaves the in-flight count and the
 * submission order untouched. Where a test needs commands resolved, it runs the channel's
 * scheduler for a block, since receipts and queue room depend on the consumer's progress.
 */
#include "core/synth/engine/schedule/schedule_channel.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "tests/synth/engine/schedule/schedule_test_support.hpp"

namespace veltrane::synth {
namespace {

using test::marked;
using test::run_block;
using Kind = ReceiptStatus::Kind;

TEST(ScheduleChannel, CapacityFromRequest) {
  // Zero selects 1024, other requests round up to a power of two, as 3 does to 4, and 20000 is cut
  // to the maximum of 16384.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 1024}, {1, 1}, {3, 4}, {1000, 1024}, {16384, 16384}, {20000, 16384}};
  for (auto [requested, capacity] : cases) {
    auto channel = schedule_channel_new(requested);
    EXPECT_EQ(channel.producer.capacity(), capacity) << requested;
    EXPECT_EQ(channel.scheduler.pending().capacity(), capacity) << requested;
  }
}

TEST(ScheduleChannel, ErrorTexts) {
  using E = ScheduledCommandError;
  // The texts are pinned word for word, so a change of wording must be made here too.
  const std::pair<E, const char*> cases[] = {
      {E::QueueFull, "scheduled command capacity is full"},
      {E::ProducerBusy, "another schedule producer operation is in flight"},
      {E::Disconnected, "the scheduled command consumer has stopped"},
      {E::OrderExhausted, "scheduled command submission order is exhausted"},
      {E::EpochExhausted, "scheduled command cancellation epoch is exhausted"},
      {E::BatchTooLarge, "a command batch must fit the 256-command callback budget"},
      {E::BatchFrameMismatch, "all commands in a batch must have the same host-stream frame"},
      {E::ReceiptCapacityFull,
       "tracked command observation capacity is full; release completed receipts"},
      {E::EmptyTrackedBatch, "a tracked command batch must contain at least one command"},
  };
  for (auto [error, text] : cases) EXPECT_EQ(fmt_scheduled_command_error(error), text);
}

TEST(ScheduleChannel, BatchChecksComeBeforeCapacity) {
  auto channel = schedule_channel_new(2);
  // 257 commands break the batch limit and also exceed the capacity of 2; the error shows which
  // check comes first.
  std::vector<ScheduledCommand> batch(257, marked(5, 0));
  EXPECT_EQ(channel.producer.submit_batch(batch).error(), ScheduledCommandError::BatchTooLarge);
  // Three commands still do not fit a capacity of 2, but the differing frame of the last one is
  // reported instead.
  batch.resize(3);
  batch[2].frame = 6;
  EXPECT_EQ(channel.producer.submit_batch(batch).error(),
            ScheduledCommandError::BatchFrameMismatch);
  // An empty batch succeeds as a submission of nothing, but a tracked one is refused, having no
  // command for its receipt to follow.
  EXPECT_TRUE(channel.producer.submit_batch({}));
  EXPECT_EQ(channel.producer.submit_batch_tracked({}).error(),
            ScheduledCommandError::EmptyTrackedBatch);
  EXPECT_EQ(channel.producer.in_flight(), 0u);
}

TEST(ScheduleChannel, BatchOf256IsAcceptedWhole) {
  auto channel = schedule_channel_new(256);
  std::vector<ScheduledCommand> batch(256, marked(0, 0));
  auto receipt = channel.producer.submit_batch_tracked(batch);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->command_count(), 256u);
  // A batch receipt carries the order of its last command: the 256 commands use orders 0 to 255.
  EXPECT_EQ(receipt->order(), 255u);
  EXPECT_EQ(channel.producer.in_flight(), 256u);
  EXPECT_EQ(channel.producer.submit(marked(0, 1)).error().error, ScheduledCommandError::QueueFull);
  run_block(channel.scheduler, 64);
  EXPECT_EQ(receipt->status(), (ReceiptStatus{Kind::Applied, 0}));
  EXPECT_EQ(channel.producer.in_flight(), 0u);
}

TEST(ScheduleChannel, QueueFullKeepsTheOrder) {
  auto channel = schedule_channel_new(4);
  ASSERT_TRUE(channel.producer.submit_batch(std::vector<ScheduledCommand>(2, marked(9, 0))));
  const std::vector<ScheduledCommand> three(3, marked(9, 1));
  // Two of the four places are taken, so three commands cannot fit. The batch is refused whole
  // instead of filling the two places left.
  EXPECT_EQ(channel.producer.submit_batch(three).error(), ScheduledCommandError::QueueFull);
  EXPECT_EQ(channel.producer.submit_batch_tracked(three).error(), ScheduledCommandError::QueueFull);
  ASSERT_TRUE(channel.producer.submit(marked(9, 7)));
  auto receipt = channel.producer.submit_tracked(marked(9, 8));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->order(), 3u);  // no order was used by the refused batches
  EXPECT_EQ(channel.producer.submit(marked(9, 9)).error().error, ScheduledCommandError::QueueFull);
  // A refused single submission hands the command back inside the error, so the caller can keep it
  // and try again.
  EXPECT_EQ(test::mark_of(channel.producer.submit(marked(9, 9)).error().command.command), 9);
}

TEST(ScheduleChannel, ReceiptCapacityFullLeavesUntrackedSubmissions) {
  auto channel = schedule_channel_new(2);
  auto first = channel.producer.submit_tracked(marked(0, 0));
  auto second = channel.producer.submit_tracked(marked(0, 1));
  ASSERT_TRUE(first && second);
  // Applying both commands frees their queue places, but the receipts are still held and go on
  // using both observation entries.
  run_block(channel.scheduler, 16);
  EXPECT_EQ(first->status().kind, Kind::Applied);
  EXPECT_EQ(channel.producer.submit_tracked(marked(20, 2)).error(),
            ScheduledCommandError::ReceiptCapacityFull);
  // An untracked command needs no observation entry, so it passes while tracked ones are refused.
  EXPECT_TRUE(channel.producer.submit(marked(20, 3)));
  first->release();
  EXPECT_TRUE(channel.producer.submit_tracked(marked(20, 4)));
}

TEST(ScheduleChannel, ReleasedUnresolvedEntryStaysOutOfUseUntilResolved) {
  auto channel = schedule_channel_new(2);
  {
    auto receipt = channel.producer.submit_tracked(marked(100, 0));
    ASSERT_TRUE(receipt);
  }  // released while pending
  auto other = channel.producer.submit_tracked(marked(0, 1));
  ASSERT_TRUE(other);
  // Runs frames 0 to 16, which resolves the second command and leaves the one at frame 100
  // pending.
  run_block(channel.scheduler, 16);
  EXPECT_EQ(other->status(), (ReceiptStatus{Kind::Applied, 0}));
  // Both entries are still taken: one by the receipt held in other, one by the released receipt
  // whose command is unresolved.
  EXPECT_EQ(channel.producer.submit_tracked(marked(200, 2)).error(),
            ScheduledCommandError::ReceiptCapacityFull);
  // The position goes from 16 to 144, past frame 100. That resolves the released entry and frees
  // it, while other keeps its own.
  run_block(channel.scheduler, 128);
  EXPECT_TRUE(channel.producer.submit_tracked(marked(200, 3)));
}

TEST(ScheduleChannel, StoppedConsumerRefusesAndReportsPendingReceipts) {
  auto channel = schedule_channel_new(8);
  auto receipt = channel.producer.submit_tracked(marked(1000, 0));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->status().kind, Kind::Pending);
  { CommandScheduler gone = std::move(channel.scheduler); }
  // The consumer ended with the local scheduler that had taken over the channel's, so a command
  // that was waiting can no longer resolve and its receipt must say so.
  EXPECT_EQ(receipt->status().kind, Kind::ConsumerStopped);
  EXPECT_EQ(channel.producer.submit(marked(0, 1)).error().error,
            ScheduledCommandError::Disconnected);
  EXPECT_EQ(channel.producer.cancel().error(), ScheduledCommandError::Disconnected);
}

TEST(ScheduleChannel, CancelAdvancesTheProducersEpoch) {
  auto channel = schedule_channel_new(8);
  auto track2 = channel.producer.producer_for_track(2);
  EXPECT_EQ(*track2.cancel(), 1u);
  EXPECT_EQ(*track2.cancel(), 2u);
  // The global epoch is counted apart from track 2's, so two track cancellations do not move it
  // and its first value is 1.
  EXPECT_EQ(*channel.producer.cancel(), 1u);
}

}  // namespace
}  // namespace veltrane::synth
