// The channels under real contention; run under ThreadSanitizer by
// scripts/test --tsan. Each test runs for a fixed wall time so that a
// two-core machine finishes in seconds.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/sync/owned_mailbox.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/sync/swap_slot.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/sync/counted.hpp"

namespace veltrane::sync {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTime = std::chrono::milliseconds(700);

struct Item {
  std::uint32_t producer = 0;
  std::uint32_t batch = 0;
  std::uint64_t sequence = 0;
};

TEST(SyncConcurrency, RingKeepsEachProducersSequenceWithASecondProducerContending) {
  SpscRing<Item> ring(64);
  std::atomic<bool> stop{false};
  std::array<std::atomic<std::uint64_t>, 2> pushed{};
  std::atomic<bool> landed{false};
  std::atomic<int> done{0};
  auto producer = [&](std::uint32_t id) {
    std::uint64_t next = 0;
    std::array<Item, 8> batch{};
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t n = 1 + next % batch.size();
      for (std::size_t i = 0; i < n; ++i) batch[i] = {id, static_cast<std::uint32_t>(n), next + i};
      const std::span<const Item> items(batch.data(), n);
      // The second producer may land only a prefix of its batch.
      next += id == 0 ? (ring.push_all(items) ? n : 0) : ring.push_some(items);
      if (next != 0 && !landed.load(std::memory_order_relaxed)) landed.store(true);
    }
    pushed[id].store(next);
    done.fetch_add(1);
  };
  std::array<std::uint64_t, 2> expected{};
  std::thread consumer([&] {
    std::array<Item, 16> out{};
    bool failed = false;
    for (;;) {
      const bool producers_done = done.load() == 2;
      const std::size_t n = ring.pop_some(out);
      for (std::size_t i = 0; i < n && !failed; ++i) {
        auto& want = expected[out[i].producer];
        if (out[i].sequence != want) failed = true;
        ++want;
      }
      if (failed || (n == 0 && producers_done)) break;
    }
    EXPECT_FALSE(failed);
  });
  std::thread first(producer, 0);
  std::thread second(producer, 1);
  std::this_thread::sleep_for(kRunTime);
  // A loaded machine may not have run a producer yet: the run lasts until
  // something has landed, half a minute at most beside the time the threads
  // waited for a CPU.
  (void)veltrane::test::poll_within([&] { return landed.load(); }, std::chrono::seconds(30));
  stop.store(true);
  first.join();
  second.join();
  consumer.join();
  EXPECT_EQ(expected[0], pushed[0].load());
  EXPECT_EQ(expected[1], pushed[1].load());
  EXPECT_GT(expected[0] + expected[1], 0u);
}

TEST(SyncConcurrency, MailboxPublishLeaseCollectWhileTheConsumerCloses) {
  test::DropLog log;
  int created = 0;
  const auto deadline = Clock::now() + kRunTime;
  // At least one round, however late this thread runs.
  do {
    auto [producer, consumer] = owned_mailbox_new<test::Counted>(4);
    std::atomic<bool> closed{false};
    std::thread audio([&log, &closed, consumer = std::move(consumer)]() mutable {
      log.audio_thread = std::this_thread::get_id();
      auto current = std::unique_ptr<test::Counted>();
      for (int i = 0; i < 200; ++i) {
        if (auto lease = consumer.try_lease()) std::swap(current, lease->value());
      }
      // Whatever the audio side still runs with goes back through a slot.
      if (current) {
        for (int tries = 0; tries < 1000 && current; ++tries) {
          if (auto lease = consumer.try_lease()) {
            std::swap(current, lease->value());
          }
        }
      }
      { auto close = std::move(consumer); }
      closed.store(true);
      log.audio_thread = std::thread::id{};
      // Anything still held is freed off the audio role.
      current.reset();
    });
    int refused = 0;
    while (!closed.load()) {
      auto result = producer.publish(std::make_unique<test::Counted>(log, created++));
      if (!result.accepted) ++refused;
      result.returned.reset();
      producer.collect_retired([](std::unique_ptr<test::Counted>) {});
    }
    auto late = producer.publish(std::make_unique<test::Counted>(log, created++));
    EXPECT_FALSE(late.accepted);
    audio.join();
    producer.collect_retired([](std::unique_ptr<test::Counted>) {});
  } while (Clock::now() < deadline);
  EXPECT_EQ(log.drops.load(), created);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
}

TEST(SyncConcurrency, SwapSlotReplaceTakeGiveBackWithATinyReturnRing) {
  test::DropLog log;
  int created = 0;
  {
    auto ends = swap_slot_new<test::Counted>(0);
    auto& control = ends.first;
    auto& audio = ends.second;
    std::atomic<bool> stop{false};
    std::thread audio_thread([&log, &stop, &audio] {
      log.audio_thread = std::this_thread::get_id();
      while (!stop.load(std::memory_order_relaxed)) {
        if (test::Counted* value = audio.take()) audio.give_back(value);
      }
      log.audio_thread = std::thread::id{};
    });
    const auto deadline = Clock::now() + kRunTime;
    do {
      control.replace(std::make_unique<test::Counted>(log, created++));
    } while (Clock::now() < deadline);
    stop.store(true);
    audio_thread.join();
  }
  EXPECT_EQ(log.drops.load(), created);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
}

}  // namespace
}  // namespace veltrane::sync
