// Producers on several threads submit batches, tracked commands and cancels
// while another thread drains the channel block by block, applying everything
// due: frames never run backwards, every entry is applied or cancelled exactly
// once (in-flight back to 0) and every receipt resolves. Run under
// ThreadSanitizer by scripts/test --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "tests/synth/engine/schedule/schedule_test_support.hpp"

namespace veltrane::synth {
namespace {

TEST(ScheduleConcurrency, ProducersAgainstADrainingScheduler) {
  auto channel = schedule_channel_new(256);
  std::atomic<bool> stop{false};
  std::atomic<int> producers_done{0};
  std::atomic<std::uint64_t> submitted{0};
  std::atomic<std::uint64_t> applied_seen{0};
  std::mutex receipts_lock;
  std::vector<CommandReceipt> receipts;
  constexpr std::uint64_t kFrames = 64;

  std::thread audio([&, scheduler = std::move(channel.scheduler)]() mutable {
    std::uint64_t last_frame = 0;
    bool ordered = true;
    for (;;) {
      const bool finishing = producers_done.load() == 3 && channel.producer.in_flight() == 0;
      const auto due = scheduler.begin_block(kFrames, 256);
      for (const DueCommand& d : due) {
        const std::uint64_t frame = scheduler.position() + d.offset;
        if (frame < last_frame) ordered = false;
        last_frame = frame;
      }
      applied_seen.fetch_add(due.size());
      scheduler.finish_block(due.size(), kFrames, true);
      if (finishing) break;
    }
    EXPECT_TRUE(ordered);
  });

  auto producer_body = [&](ScheduleProducer producer, int kind) {
    std::vector<CommandReceipt> mine;
    std::vector<ScheduledCommand> batch;
    std::uint64_t n = 0;
    while (!stop.load()) {
      const std::uint64_t frame = producer.statistics().position + (n % 3) * 20;
      ++n;
      if (kind == 0) {
        batch.assign(1 + n % 16, test::marked(frame, 0));
        if (producer.submit_batch(batch)) submitted.fetch_add(batch.size());
      } else if (kind == 1) {
        batch.assign(1 + n % 4, test::marked(frame, 1));
        if (auto r = producer.submit_batch_tracked(batch)) {
          submitted.fetch_add(batch.size());
          if (mine.size() < 64) mine.push_back(std::move(*r));
        }
      } else {
        if (auto r = producer.submit_tracked(test::marked(frame, 2))) {
          submitted.fetch_add(1);
          if (mine.size() < 64) mine.push_back(std::move(*r));
        }
        if (n % 50 == 0) (void)producer.cancel();
      }
    }
    {
      std::lock_guard lock(receipts_lock);
      for (auto& r : mine) receipts.push_back(std::move(r));
    }
    producers_done.fetch_add(1);
  };
  std::thread a(producer_body, channel.producer, 0);
  std::thread b(producer_body, channel.producer.producer_for_track(1), 1);
  std::thread c(producer_body, channel.producer.producer_for_track(4), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  stop.store(true);
  a.join();
  b.join();
  c.join();
  audio.join();
  const ScheduleStatistics stats = channel.producer.statistics();
  EXPECT_EQ(channel.producer.in_flight(), 0u);
  EXPECT_EQ(stats.applied + stats.cancelled, submitted.load());
  EXPECT_EQ(stats.applied, applied_seen.load());
  EXPECT_GT(stats.applied, 0u);
  EXPECT_GT(stats.cancelled, 0u);
  for (const CommandReceipt& r : receipts) {
    const auto kind = r.status().kind;
    EXPECT_TRUE(kind == ReceiptStatus::Kind::Applied || kind == ReceiptStatus::Kind::Refused);
  }
}

}  // namespace
}  // namespace veltrane::synth
