// The replacement recording used from several threads at once: recorders
// storing, a collector looking snapshots up and revising them, the engine
// committing some. Whatever the interleaving, every stored snapshot has its
// own number and the store's total is the cost of what it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"

namespace veltrane::synth {
namespace {

// Node 0 feeds gain node 1, which is the output. The control update in the test aims at node 1, so
// the two must agree.
fx::EffectsSetup concurrent_gain() {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":[{"source":0,"gain":1.0}]}],)"
      R"("output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

TEST(ReplacementRecordingConcurrency, NumbersAndTotalsStayConsistent) {
  constexpr int kRecorders = 4;
  constexpr int kPerRecorder = 60;
  // Four recorders make 240 attempts against 64 places, so stores have to evict older snapshots or
  // be refused.
  const auto recording = open_replacement_recording(48000, 64, kMaxRecordedSnapshotBytes).value();
  const fx::EffectsSetup setup = concurrent_gain();
  EffectControlUpdate update;
  update.node = 1;
  update.value = 0.25;
  const auto revision =
      std::make_shared<const EffectControlRevision>(EffectControlRevision{setup, {update}});

  std::mutex kept_mutex;
  std::vector<SharedSnapshot> kept;
  std::atomic<int> stored{0};
  std::atomic<int> revised{0};
  std::atomic<bool> recording_done{false};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRecorders; ++r) {
    threads.emplace_back([&, r] {
      std::vector<SourceRef> refs(1);
      refs[0].track = static_cast<std::uint64_t>(r);
      refs[0].instrument = InstrumentSpec{FmConfig{}, 0};
      for (int i = 0; i < kPerRecorder; ++i) {
        // Even turns store source tracks and odd turns store effects. The collector revises only
        // source tracks, so both kinds are needed to mix revisable and other snapshots.
        auto snapshot = i % 2 == 0 ? record_instrument_replacement(*recording, 48000.0f, refs)
                                   : record_effects_replacement(*recording, 48000.0f, setup);
        // A refused store takes no number, so it must not be counted.
        if (!snapshot) continue;
        stored.fetch_add(1);
        // The engine commits some; some are kept by the control side; the
        // rest are dropped and may be evicted.
        if (i % 3 == 0) (*snapshot)->stamp.mark_committed();
        // A kept reference stops an uncommitted snapshot from being evicted, which adds pressure
        // on the capacity.
        if (i % 5 == 0) {
          const std::lock_guard lock(kept_mutex);
          kept.push_back(*snapshot);
        }
      }
    });
  }
  threads.emplace_back([&] {
    std::uint64_t sequence = 0;
    // Once the recorders are done, only this thread can raise the next number. A revision has
    // another kind and is not revised again, so the loop runs out of work and ends.
    while (!recording_done.load() || sequence < recording->holdings().next_sequence) {
      const SharedSnapshot found =
          find_recorded_snapshot(*recording, recording->identity(), sequence++);
      // The lookup gives null for a number that was evicted or replaced. The revision can also
      // fail here, because a recorder may commit the snapshot after it was found.
      if (found && found->kind == SnapshotKind::SourceTracks &&
          record_control_revision(*recording, found, revision)) {
        revised.fetch_add(1);
      }
      if (sequence > recording->holdings().next_sequence) sequence = 0;
    }
  });
  // The recorders are joined before the flag is set, so the collector cannot see it while stores
  // are still coming. The collector was added last, which makes it the back of the list.
  for (int r = 0; r < kRecorders; ++r) threads[static_cast<std::size_t>(r)].join();
  recording_done.store(true);
  threads.back().join();

  const ReplacementRecording::Holdings holdings = recording->holdings();
  // Each successful store or revision takes exactly one number: 100 stores and 20 revisions would
  // leave the next number at 120.
  EXPECT_EQ(holdings.next_sequence, static_cast<std::uint64_t>(stored.load() + revised.load()));
  EXPECT_GT(stored.load(), 0);
  std::set<std::uint64_t> numbers;
  std::uint64_t total = 0;
  std::uint64_t held = 0;
  // Walks every number ever given out and rebuilds the count and total from what is still found.
  // Gaps are normal, since eviction and revision both remove entries.
  for (std::uint64_t s = 0; s < holdings.next_sequence; ++s) {
    const SharedSnapshot found = find_recorded_snapshot(*recording, recording->identity(), s);
    if (!found) continue;
    ++held;
    total += found->byte_cost;
    EXPECT_EQ(found->stamp.sequence(), s);
    EXPECT_TRUE(numbers.insert(found->stamp.sequence()).second);
  }
  EXPECT_EQ(held, holdings.held);
  EXPECT_EQ(total, holdings.total_bytes);
  EXPECT_LE(held, recording->capacity());
}

}  // namespace
}  // namespace veltrane::synth
