// A publisher keeps publishing while the audio side takes and then closes
// the slot. Every replacement ends exactly one way: taken, displaced
// (marked), refused (unmarked) or dropped with the slot; nothing lands in
// the closed slot to be lost, and no refused value was marked. Run under
// ThreadSanitizer by scripts/test --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/synth/engine/replacement/handoff_slot.hpp"

namespace veltrane::synth {
namespace {

std::atomic<int> g_alive{0};

struct CountedReplacement {
  CountedReplacement() { g_alive.fetch_add(1); }
  ~CountedReplacement() { g_alive.fetch_sub(1); }
  void mark_superseded() { superseded = true; }
  bool superseded = false;
  int padding = 0;
};

TEST(HandoffSlotConcurrency, PublishAgainstCloseNeverLosesAReplacement) {
  for (int round = 0; round < 200; ++round) {
    auto [producer, consumer] = sync::owned_mailbox_new<CountedReplacement>(0);
    std::atomic<bool> closed{false};
    int taken = 0;
    std::thread audio([&, owned = std::move(consumer)]() mutable {
      for (int i = 0; i < 50; ++i) {
        if (auto lease = owned.try_lease()) {
          ++taken;
          lease->value().reset();
        }
      }
      { auto closing = std::move(owned); }
      closed.store(true);
    });
    int refused = 0;
    int displaced = 0;
    bool refused_marked = false;
    bool displaced_unmarked = false;
    for (int i = 0; i < 400; ++i) {
      const bool closed_before = closed.load();
      auto result = exchange_shared_handoff_slot(producer, std::make_unique<CountedReplacement>());
      if (!result.accepted) {
        ++refused;
        refused_marked = refused_marked || result.returned->superseded;
      } else if (result.returned) {
        ++displaced;
        displaced_unmarked = displaced_unmarked || !result.returned->superseded;
      }
      // Publishing after the close was observed is always refused.
      if (closed_before) {
        EXPECT_FALSE(result.accepted);
      }
    }
    audio.join();
    EXPECT_FALSE(refused_marked);
    EXPECT_FALSE(displaced_unmarked);
    EXPECT_GE(taken + refused + displaced, 1);
    producer.collect_retired([](std::unique_ptr<CountedReplacement>) {});
  }
  EXPECT_EQ(g_alive.load(), 0);
}

}  // namespace
}  // namespace veltrane::synth
