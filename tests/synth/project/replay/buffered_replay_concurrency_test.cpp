// A buffered replay read by a device thread while its owner watches the
// status: the worker renders, the consumer copies frames out of the ring,
// the owner reads what the worker publishes. The voices render on the worker
// itself: the pool's task hand-offs inside the uninstrumented oneTBB are
// not visible to ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/synth/project/replay/buffered_replay.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace replay_test;

TEST(BufferedReplayConcurrency, AConsumerThreadReadsTheBitsOfOneOfflineRender) {
  const ReplayScene s;
  const PerformanceProject project = s.project(performance_take(), every_kind(s));
  GraphReplay whole = start_or_fail(project);
  const Render reference = render_offline(whole, 9600);
  ASSERT_FALSE(reference.error.has_value());

  auto output =
      open_buffered_graph_replay(project, kRate, 16384, {std::nullopt, 128, 3}, std::nullopt);
  ASSERT_TRUE(output.has_value()) << fmt_performance_project_error(output.error());
  Render played;
  std::atomic<bool> done{false};
  std::thread device([&] {
    played = read_buffered(*output, 9600, 100);
    done.store(true, std::memory_order_release);
  });
  std::uint64_t last_position = 0;
  while (!done.load(std::memory_order_acquire)) {
    const std::uint64_t position = output->status->position.load(std::memory_order_relaxed);
    EXPECT_GE(position, last_position);
    EXPECT_EQ(output->status->failure.load(std::memory_order_relaxed), 0u);
    last_position = position;
    std::this_thread::yield();
  }
  device.join();
  ASSERT_FALSE(played.error.has_value());
  EXPECT_TRUE(same_bits(played, reference));
  EXPECT_TRUE(output->worker.stop().has_value());
  EXPECT_EQ(output->status->finished.load(), 1u);
}

}  // namespace
}  // namespace veltrane::synth
