// The runtime's two sides on two threads: an audio thread rendering blocks
// while the control side publishes sessions, takes snapshots, reads the
// status and admits private controls; and a snapshot that outlasts a
// publication stalled for milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using test::note_off;
using test::note_on;

TEST(RuntimeConcurrency, RenderingAgainstPublicationsSnapshotsStatusAndPrivateBatches) {
  RuntimeFixture fixture(false, 256);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> blocks{0};
  std::thread audio([&] {
    StereoBlock out(64);
    FakeBlockInput input;
    std::uint64_t n = 0;
    while (!done.load(std::memory_order_acquire)) {
      input.events = {note_on(0, static_cast<std::uint8_t>(48 + n % 24)),
                      note_off(32, static_cast<std::uint8_t>(48 + n % 24))};
      input.queues = {{0x10000 + 2, {{0, static_cast<double>(n % 2)}, {63, 0.5}}}};
      const HostStatus status = runtime_test::render(fixture.renderer(), out, input);
      if (!status) ADD_FAILURE() << host_error_text(status.error());
      blocks.fetch_add(1, std::memory_order_release);
      ++n;
    }
  });

  std::uint64_t last_installed = 1;
  for (int round = 0; round < 12; ++round) {
    const std::vector<PrivateControlUpdate> batch = {
        PrivateControlUpdate{PrivateControlUpdate::Global{GlobalControlId::Attack, 1.0 + round}}};
    const auto fence =
        private_control_batch_apply(fixture.owner(), fixture.owner().authoring(), batch);
    ASSERT_TRUE(fence) << host_error_text(fence.error());
    const auto snapshot = host_state_snapshot(fixture.owner());
    ASSERT_TRUE(snapshot) << host_error_text(snapshot.error());
    const SessionStatus status = session_status_snapshot(*fixture.owner().status_cell());
    ASSERT_GE(status.installed.number, last_installed);
    ASSERT_GE(status.latest_admitted.number, status.installed.number);
    last_installed = status.installed.number;
    const auto replaced = fixture.replace(256);
    ASSERT_TRUE(replaced) << host_error_text(replaced.error());
  }
  const std::uint64_t target = fixture.owner().session_revision().number;
  (void)veltrane::test::poll_within(
      [&] {
        return session_status_snapshot(*fixture.owner().status_cell()).installed.number == target;
      },
      std::chrono::seconds(60));
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(session_status_snapshot(*fixture.owner().status_cell()).installed.number, target);
  EXPECT_GT(blocks.load(), 0u);
  collect_retired(fixture.owner());
}

// A reader that starts inside a publication held open for 5 ms comes back
// with a copy made after it, never inside it. The retry pauses at least as
// long as it is asked to, so a reader gives up only when the publication
// outlasted all its pauses: the writer lost the CPU inside it. Such a round
// is measured and run again; only a machine that keeps doing so skips.
TEST(RuntimeConcurrency, SnapshotOutlastsAPublicationStalledForMilliseconds) {
  using Clock = std::chrono::steady_clock;
  RuntimeFixture fixture;
  LiveMirror& mirror = *fixture.owner().mirror();
  const SnapshotRetry retry;
  // The least time the retry waits before it gives up: the sum of its pauses.
  std::chrono::microseconds patience{0};
  std::uint32_t pause_us = 1;
  for (std::uint32_t attempt = retry.yields + 1; attempt < retry.attempts; ++attempt) {
    patience += std::chrono::microseconds(pause_us);
    pause_us = std::min(pause_us * 2, retry.longest_pause_us);
  }
  constexpr auto kStall = std::chrono::milliseconds(5);
  ASSERT_GT(patience, 2 * kStall);

  constexpr int kRounds = 20;
  int counted = 0;
  int retried = 0;
  int held_off = 0;
  Clock::duration longest_open{0};
  for (int round = 0; counted < kRounds && round < 20 * kRounds; ++round) {
    SCOPED_TRACE(round);
    live_mirror_publication_begin(mirror);
    std::atomic<bool> reading{false};
    Clock::time_point asked;
    Clock::time_point returned;
    std::optional<HostResult<MirrorSnapshot>> result;
    std::thread reader([&] {
      asked = Clock::now();
      reading.store(true, std::memory_order_release);
      result.emplace(live_mirror_snapshot(mirror, retry));
      returned = Clock::now();
    });
    while (!reading.load(std::memory_order_acquire)) std::this_thread::yield();
    // A sleeping writer, not a spinning one: a loaded machine takes the CPU
    // from a thread that spins through its share far longer than it delays
    // one waking up.
    std::this_thread::sleep_for(kStall);
    const Clock::time_point ending = Clock::now();
    live_mirror_publication_end(mirror);
    const Clock::time_point ended = Clock::now();
    reader.join();
    const Clock::duration open = ended - asked;
    longest_open = std::max(longest_open, open);
    if (*result) {
      EXPECT_GT(returned, ending) << "a copy made inside the publication";
      ++counted;
      if ((*result)->attempts > 1) ++retried;
      continue;
    }
    // Every attempt met the publication, the last one at least `patience`
    // after the reader began: the publication was still open then.
    EXPECT_GT(open, patience) << "the snapshot gave up inside its retry: "
                              << host_error_text(result->error());
    ++held_off;
  }
  const auto longest_us = std::chrono::duration_cast<std::chrono::microseconds>(longest_open);
  if (counted < kRounds) {
    GTEST_SKIP() << "the writer lost the CPU inside " << held_off << " publications (one held "
                 << longest_us.count() << " us against the retry's " << patience.count() << " us); "
                 << counted << " of " << kRounds << " rounds ran";
  }
  if (retried == 0) {
    GTEST_SKIP() << "the reader reached its first copy only after each 5 ms publication had "
                    "ended (the longest was open "
                 << longest_us.count() << " us)";
  }
}

}  // namespace
}  // namespace veltrane::synth_host
