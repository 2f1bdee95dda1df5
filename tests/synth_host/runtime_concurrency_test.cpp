// The runtime's two sides on two threads: an audio thread rendering blocks
// while the control side publishes sessions, takes snapshots, reads the
// status and admits private controls; and a snapshot that outlasts a
// publication stalled for milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/synth_host/runtime/host_runtime.hpp"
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (session_status_snapshot(*fixture.owner().status_cell()).installed.number != target &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(session_status_snapshot(*fixture.owner().status_cell()).installed.number, target);
  EXPECT_GT(blocks.load(), 0u);
  collect_retired(fixture.owner());
}

// A renderer that loses the CPU for 5 ms inside each publication and
// publishes again 1 ms later.
TEST(RuntimeConcurrency, SnapshotOutlastsAPublicationStalledForMilliseconds) {
  RuntimeFixture fixture;
  LiveMirror& mirror = *fixture.owner().mirror();
  std::atomic<bool> done{false};
  // The longest publication in microseconds: a machine too busy to run the
  // writer for 20 ms at a stretch is beyond what the retry is sized for.
  std::atomic<std::int64_t> longest_us{0};
  std::thread stalling([&] {
    while (!done.load(std::memory_order_acquire)) {
      const auto began = std::chrono::steady_clock::now();
      live_mirror_publication_begin(mirror);
      // Spin rather than sleep, so the stall lasts 5 ms even on a busy machine.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
      while (std::chrono::steady_clock::now() < until) {
      }
      live_mirror_publication_end(mirror);
      const auto lasted = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - began)
                              .count();
      if (lasted > longest_us.load()) longest_us.store(lasted);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto inside_publication = [&] {
    while ((mirror.sequence() & 1) == 0) std::this_thread::yield();
  };
  int succeeded = 0;
  std::uint32_t most_attempts = 0;
  for (int i = 0; i < 20; ++i) {
    inside_publication();
    const auto snapshot = live_mirror_snapshot(mirror);
    if (!snapshot) continue;
    ++succeeded;
    most_attempts = std::max(most_attempts, snapshot->attempts);
  }
  EXPECT_GT(most_attempts, 1u);
  done.store(true, std::memory_order_release);
  stalling.join();
  if (longest_us.load() > 20000) {
    GTEST_SKIP() << "the writer was held off for " << longest_us.load() << " us";
  }
  EXPECT_EQ(succeeded, 20);
}

}  // namespace
}  // namespace veltrane::synth_host
