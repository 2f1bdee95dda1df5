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

#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"
#include "tests/synth/engine/schedule/schedule_test_support.hpp"

namespace veltrane::synth {
namespace {

// The traffic runs 800 ms, and then on until both of its ends have been
// seen, something applied and something cancelled, which a loaded machine
// that ran the threads little may not have reached; half a minute at most.
void run_traffic(const ScheduleProducer& producer) {
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    const ScheduleStatistics stats = producer.statistics();
    // Running into the time limit is not reported here; the callers' checks that both counts are
    // above zero then fail.
    if (stats.applied > 0 && stats.cancelled > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(ScheduleConcurrency, ProducersAgainstADrainingScheduler) {
  auto channel = schedule_channel_new(256);
  std::atomic<bool> stop{false};
  std::atomic<int> producers_done{0};
  std::atomic<std::uint64_t> submitted{0};
  std::atomic<std::uint64_t> applied_seen{0};
  std::mutex receipts_lock;
  std::vector<CommandReceipt> receipts;
  constexpr std::uint64_t kFrames = 64;

  // The scheduler moves into the thread's closure, so this thread alone uses it. It is gone once
  // the thread is joined, and a receipt still unresolved would then read ConsumerStopped.
  std::thread audio([&, scheduler = std::move(channel.scheduler)]() mutable {
    std::uint64_t last_frame = 0;
    bool ordered = true;
    for (;;) {
      // The producers' count must be read before the in-flight count: once all three are done,
      // nothing can raise in-flight again. In the other order, a zero could be read just before a
      // last submission.
      const bool finishing = producers_done.load() == 3 && channel.producer.in_flight() == 0;
      const auto due = scheduler.begin_block(kFrames, 256);
      for (const DueCommand& d : due) {
        // The position stays at the block's start until finish_block, so adding the offset gives
        // the stream frame. Offset 64 of one block and offset 0 of the next are the same frame,
        // hence only a strictly smaller frame counts as running backwards.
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

  // Each thread gets its own producer by value and keeps its batch and receipts local, so the
  // loops share only atomics and the channel itself.
  auto producer_body = [&](ScheduleProducer producer, int kind) {
    std::vector<CommandReceipt> mine;
    std::vector<ScheduledCommand> batch;
    std::uint64_t n = 0;
    while (!stop.load()) {
      // Aims 0, 20 or 40 frames past the last published position. The audio thread moves on
      // meanwhile, so some commands may arrive late.
      const std::uint64_t frame = producer.statistics().position + (n % 3) * 20;
      ++n;
      if (kind == 0) {
        batch.assign(1 + n % 16, test::marked(frame, 0));
        if (producer.submit_batch(batch)) submitted.fetch_add(batch.size());
      } else if (kind == 1) {
        batch.assign(1 + n % 4, test::marked(frame, 1));
        if (auto r = producer.submit_batch_tracked(batch)) {
          submitted.fetch_add(batch.size());
          // Only the first 64 receipts are kept. Later ones are released at once, often before
          // their command resolves, which exercises that path and keeps entries from running out.
          if (mine.size() < 64) mine.push_back(std::move(*r));
        }
      } else {
        if (auto r = producer.submit_tracked(test::marked(frame, 2))) {
          submitted.fetch_add(1);
          if (mine.size() < 64) mine.push_back(std::move(*r));
        }
        // This producer is bound to track 4, so the cancel refuses that track's commands and
        // spares the other two producers.
        if (n % 50 == 0) (void)producer.cancel();
      }
    }
    {
      std::lock_guard lock(receipts_lock);
      for (auto& r : mine) receipts.push_back(std::move(r));
    }
    // Must come after the last submission, because the audio thread takes this count as the
    // promise that no more will follow.
    producers_done.fetch_add(1);
  };
  std::thread a(producer_body, channel.producer, 0);
  std::thread b(producer_body, channel.producer.producer_for_track(1), 1);
  std::thread c(producer_body, channel.producer.producer_for_track(4), 2);
  run_traffic(channel.producer);
  // The producers leave their loops on this flag; the audio thread needs no flag of its own and
  // ends when they are done and the channel is empty.
  stop.store(true);
  a.join();
  b.join();
  c.join();
  audio.join();
  const ScheduleStatistics stats = channel.producer.statistics();
  EXPECT_EQ(channel.producer.in_flight(), 0u);
  // Refused submissions were never counted, so each accepted command must show up in exactly one
  // of the two totals.
  EXPECT_EQ(stats.applied + stats.cancelled, submitted.load());
  EXPECT_EQ(stats.applied, applied_seen.load());
  EXPECT_GT(stats.applied, 0u);
  EXPECT_GT(stats.cancelled, 0u);
  for (const CommandReceipt& r : receipts) {
    const auto kind = r.status().kind;
    EXPECT_TRUE(kind == ReceiptStatus::Kind::Applied || kind == ReceiptStatus::Kind::Refused);
  }
}

// The same traffic against a zero-track engine rendered block by block with
// the recorded scheduled render, while a control thread drains the recorder.
// Each producer numbers its commands and never moves its frames backwards, so
// its commands must be recorded in its own numbering.
TEST(ScheduleConcurrency, ProducersAgainstAnEngineRenderingBlockByBlock) {
  auto channel = schedule_channel_new(512);
  auto made = command_recorder_new(48000, 0, kMaxRecorderCapacity);
  ASSERT_TRUE(made.has_value());
  CommandRecorder recorder = std::move(made->second);
  auto fake = engine_test::make_fake_engine({});
  // Must match the number of producer threads started below, since the audio thread waits for
  // exactly this count before it finishes.
  constexpr int kProducers = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> producers_done{0};
  std::atomic<bool> audio_done{false};
  std::atomic<std::uint64_t> drained{0};
  std::atomic<std::uint64_t> submitted{0};
  std::mutex receipts_lock;
  std::vector<CommandReceipt> receipts;

  std::thread audio(
      [&, scheduler = std::move(channel.scheduler), writer = std::move(made->first)]() mutable {
        // Allocated once, at the largest block length, so the real-time scope in the loop only
        // takes spans of them.
        std::vector<float> left(160), right(160);
        // Drives the block lengths 1, 38, 75, 112, 149, 26 and so on. As 37 and 160 share no
        // factor, every length occurs once in 160 blocks.
        std::uint64_t block = 0;
        std::uint64_t applied_total = 0;
        bool completed = true;
        for (;;) {
          const bool finishing =
              producers_done.load() == kProducers && channel.producer.in_flight() == 0;
          // Blocks of 1 to 160 frames, so that frames often land on a block's end.
          const std::size_t frames = 1 + (block++ * 37) % 160;
          BlockOutcome outcome;
          {
            veltrane::test::RealTimeScope real_time;
            outcome = schedule_render(scheduler, fake.engine, std::span(left).first(frames),
                                      std::span(right).first(frames), 256,
                                      {SourceRenderKind::Plain, &writer});
          }
          // A failed block is remembered and checked after the loop, so that the thread keeps
          // draining and the producers' commands still resolve.
          completed = completed && outcome.status == BlockOutcome::Status::Completed;
          applied_total += outcome.committed_commands;
          // Checked after the render, so one whole block runs after the channel was seen empty.
          if (finishing) break;
          // Never run more than half the recorder's ring ahead of the drainer, so
          // that no record is lost however the threads are scheduled.
          while (applied_total - drained.load() > kMaxRecorderCapacity / 2)
            std::this_thread::yield();
          std::this_thread::yield();
        }
        EXPECT_TRUE(completed);
        // Set only after the last render, so a drainer that sees it knows that all records have
        // been written.
        audio_done.store(true);
      });

  std::vector<RecordedCommand> recorded;
  std::thread drainer([&] {
    RecordedCommand buffer[256];
    for (;;) {
      // Read before draining, not after. If the flag were read after an empty drain, records
      // written in between would be left behind; this way a full drain always follows the end of
      // the audio thread.
      const bool last = audio_done.load();
      while (const std::size_t n = recorder.drain(buffer)) {
        recorded.insert(recorded.end(), buffer, buffer + n);
        // Lets the audio thread go on when it is waiting for the drainer to catch up.
        drained.fetch_add(n);
      }
      if (last) break;
      std::this_thread::yield();
    }
  });

  auto producer_body = [&](ScheduleProducer producer, std::uint8_t id) {
    std::vector<CommandReceipt> mine;
    std::vector<ScheduledCommand> batch;
    std::uint64_t n = 0;
    std::uint64_t number = 0;
    std::uint64_t frame = 0;
    // Stores the running number as the gain, which lets each recorded command be traced to its
    // place in its producer's sequence. A float holds whole numbers exactly up to 16,777,216, so a
    // much longer run would blur neighbouring numbers.
    const auto numbered = [&] {
      return ScheduledCommand{engine_command::TrackGain{id, static_cast<float>(number++)}, frame};
    };
    while (!stop.load()) {
      // Without the maximum, the step from 40 back to 0 frames ahead could give a later number an
      // earlier frame, and the scheduler would rightly apply it first.
      frame = std::max(frame, producer.statistics().position + (n % 3) * 20);
      ++n;
      const std::uint64_t first = number;
      batch.clear();
      // The sizes are 1 to 16 for id 0, 1 to 4 for id 1, and always 1 for id 2, which goes through
      // the tracked batch call as well.
      const std::size_t size = id == 0 ? 1 + n % 16 : id == 1 ? 1 + n % 4 : 1;
      for (std::size_t i = 0; i < size; ++i) batch.push_back(numbered());
      bool accepted = false;
      if (id == 0) {
        accepted = producer.submit_batch(batch).has_value();
      } else if (auto r = producer.submit_batch_tracked(batch)) {
        accepted = true;
        if (mine.size() < 64) mine.push_back(std::move(*r));
      }
      if (accepted) {
        submitted.fetch_add(batch.size());
      } else {
        // Gives the refused numbers back: if a batch numbered 10 to 13 is refused, the next one
        // starts at 10 again.
        number = first;
      }
      // Cancelled commands leave gaps in the recorded numbers, which is why the check below asks
      // for rising numbers and not consecutive ones.
      if (id == 2 && n % 50 == 0) (void)producer.cancel();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    {
      std::lock_guard lock(receipts_lock);
      for (auto& r : mine) receipts.push_back(std::move(r));
    }
    producers_done.fetch_add(1);
  };
  std::thread a(producer_body, channel.producer, std::uint8_t{0});
  std::thread b(producer_body, channel.producer.producer_for_track(1), std::uint8_t{1});
  std::thread c(producer_body, channel.producer.producer_for_track(4), std::uint8_t{2});
  run_traffic(channel.producer);
  stop.store(true);
  a.join();
  b.join();
  c.join();
  // The drainer must still be running here, because the audio thread may be waiting for it; the
  // drainer in turn ends only after the audio thread has set its flag.
  audio.join();
  drainer.join();

  const ScheduleStatistics stats = channel.producer.statistics();
  EXPECT_EQ(channel.producer.in_flight(), 0u);
  EXPECT_EQ(stats.applied + stats.cancelled, submitted.load());
  EXPECT_GT(stats.applied, 0u);
  EXPECT_GT(stats.cancelled, 0u);
  EXPECT_EQ(recorder.status(), 0u);
  // Only applied commands are recorded, so the cancelled ones must be absent and none may appear
  // twice.
  EXPECT_EQ(recorded.size(), stats.applied);
  EXPECT_EQ(recorder.end_frame(), stats.position);

  std::array<double, kProducers> last_number;
  // Numbering starts at 0 and the comparison is strict, so the starting value has to lie below 0.
  last_number.fill(-1.0);
  std::uint64_t last_frame = 0;
  bool frames_ordered = true;
  bool numbers_ordered = true;
  for (const RecordedCommand& each : recorded) {
    const auto& gain = std::get<engine_command::TrackGain>(each.command);
    // Equal frames are allowed, since all commands of a batch share one; numbers must rise
    // strictly, so a duplicate or a swapped pair fails.
    frames_ordered = frames_ordered && each.frame >= last_frame;
    last_frame = each.frame;
    // The track field holds the producer's id, 0 to 2, and not the track its producer is bound to,
    // so it can index the array directly.
    numbers_ordered = numbers_ordered && gain.gain > last_number.at(gain.track);
    last_number.at(gain.track) = gain.gain;
  }
  EXPECT_TRUE(frames_ordered);
  EXPECT_TRUE(numbers_ordered);
  for (const CommandReceipt& r : receipts) {
    const ReceiptStatus status = r.status();
    EXPECT_TRUE(status.kind == ReceiptStatus::Kind::Applied ||
                status.kind == ReceiptStatus::Kind::Refused);
    if (status.kind == ReceiptStatus::Kind::Applied) {
      // Equality is possible: a command applied at the end of the last block has exactly the final
      // position as its frame.
      EXPECT_LE(status.frame, stats.position);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
