/*
 * Runs several threads against one shared record or one budget and checks the totals once they
 * have joined. Worker threads wait at a start signal so that their work overlaps, and `Counted`
 * reports how often the payload was really destroyed. Budget totals must return to zero, which
 * ties the release of a record to the return of its reservation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::storage {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

struct Counted {
  explicit Counted(std::atomic<int>* destroyed_count) : destroyed(destroyed_count) {}
  // Clears the source's pointer, so the temporary that `make_backing` moves into the record adds
  // nothing when it dies. One record therefore counts as one destruction.
  Counted(Counted&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~Counted() {
    if (destroyed != nullptr) destroyed->fetch_add(1);
  }
  std::atomic<int>* destroyed;
};

SharedBacking<Counted> make_backing(const std::shared_ptr<SynthesisBudget>& budget,
                                    std::atomic<int>* destroyed) {
  // The reservation has to match the record's size exactly, or building the backing raises an
  // internal error.
  auto reservation = try_reserve_synthesis_resources(budget, shared_backing_record_size<Counted>());
  EXPECT_TRUE(reservation.has_value());
  return shared_backing_consume_layout(Counted(destroyed), std::move(*reservation));
}

TEST(SharedBackingConcurrencyTest, ConcurrentClonesAndReleasesLeaveTheCountExact) {
  auto budget = new_synthesis_budget(kSynthesisBudgetLimits);
  std::atomic<int> destroyed{0};
  SharedBacking<Counted> root = make_backing(budget, &destroyed);
  // Holds the threads back until all have been created; otherwise early ones could finish before
  // the last one starts.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      // Keeps up to 8 clones before dropping them together, so the count moves between 1 and 33
      // while threads interleave. 20000 is a multiple of 8, so the last round also empties the
      // batch.
      std::vector<SharedBacking<Counted>> held;
      held.reserve(8);
      for (int round = 0; round < kRounds; ++round) {
        held.push_back(root.clone());
        if (held.size() == 8) held.clear();
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(root.strong_count(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  root = SharedBacking<Counted>();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(SharedBackingConcurrencyTest, RacingLastReleasesDestroyExactlyOnce) {
  auto budget = new_synthesis_budget(kSynthesisBudgetLimits);
  for (int trial = 0; trial < 200; ++trial) {
    std::atomic<int> destroyed{0};
    std::vector<SharedBacking<Counted>> handles;
    handles.push_back(make_backing(budget, &destroyed));
    for (int t = 1; t < kThreads; ++t) handles.push_back(handles[0].clone());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each handle is moved into its thread, leaving empty ones in `handles`. No reference stays
      // on the main thread, so one of the four releases must be the last.
      threads.emplace_back([&, handle = std::move(handles[t])]() mutable {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        shared_backing_release(std::move(handle));
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(destroyed.load(), 1);
    // The budget is shared by all trials, so anything left over would carry into the next one.
    ASSERT_EQ(budget->retained(), StorageSize{});
  }
}

TEST(SynthesisBudgetConcurrencyTest, ConcurrentReservationsNeverPassTheLimit) {
  // Room for exactly 3 of the 4 threads' pieces at a time.
  auto budget = new_synthesis_budget({300, 3});
  std::atomic<int> refused{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 2000; ++round) {
        auto piece = try_reserve_synthesis_resources(budget, {100, 1});
        if (!piece) {
          refused.fetch_add(1);
          continue;
        }
        // Taken while this thread's own piece is held; the piece goes back at the end of the
        // round. A fourth piece would show here as 400 bytes and 4 allocations.
        const StorageSize now = budget->retained();
        EXPECT_LE(now.bytes, 300u);
        EXPECT_LE(now.allocations, 3u);
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(budget->retained(), StorageSize{});
}

}  // namespace
}  // namespace veltrane::storage
