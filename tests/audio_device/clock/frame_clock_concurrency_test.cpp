#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/audio_device/clock/frame_clock.hpp"
#include "tests/audio_device/clock/clock_test_support.hpp"

namespace veltrane::audio_device {
namespace {

// Every anchor the publisher writes ties its fields together (frame = 256 i,
// host = t0 + i us, playback = host + 5 ms), so a snapshot mixing two
// publications shows up as a broken relation.
TEST(FrameClockConcurrency, ObserversNeverSeeTornSnapshots) {
  auto clock = frame_clock_new(48000, {HostDuration{60, 0}, HostDuration{60, 0}});
  ASSERT_TRUE(clock);
  const base::HostInstant t0 = plus_nanos(base::monotonic_now(), 1000);
  std::atomic<bool> done{false};
  constexpr int kObservers = 2;
  std::array<std::atomic<std::uint64_t>, kObservers> consistent{};
  std::array<std::atomic<std::uint64_t>, kObservers> torn{};
  std::vector<std::thread> observers;
  for (int o = 0; o < kObservers; ++o) {
    observers.emplace_back([&, o, observer = clock->observer] {
      while (!done.load(std::memory_order_relaxed)) {
        auto snapshot = frame_clock_read_snapshot(observer);
        if (!snapshot) {
          if (snapshot.error() != FrameClockError::Busy &&
              snapshot.error() != FrameClockError::NotReady) {
            ++torn[o];
          }
          continue;
        }
        const std::uint64_t i = snapshot->anchor_frame / 256;
        const base::HostInstant host = plus_nanos(t0, static_cast<std::int64_t>(i) * 1000);
        const bool whole =
            snapshot->anchor_frame % 256 == 0 && snapshot->anchor_frame_count == 256 + i % 7 &&
            snapshot->anchor_host == host && snapshot->playback == plus_nanos(host, 5000000);
        ++(whole ? consistent[o] : torn[o]);
      }
    });
  }
  // At least 700 ms, and until every observer has read a whole snapshot: a
  // loaded machine may keep an observer from running for a while.
  const auto began = std::chrono::steady_clock::now();
  const auto each_read = [&] {
    for (const auto& count : consistent) {
      if (count.load() == 0) return false;
    }
    return true;
  };
  std::uint64_t i = 0;
  while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(700) ||
         (!each_read() && std::chrono::steady_clock::now() - began < std::chrono::seconds(60))) {
    for (int burst = 0; burst < 1000; ++burst, ++i) {
      const base::HostInstant host = plus_nanos(t0, static_cast<std::int64_t>(i) * 1000);
      ASSERT_TRUE(
          clock->publisher.publish_anchor(i * 256, 256 + i % 7, host, plus_nanos(host, 5000000)));
    }
  }
  done = true;
  for (auto& thread : observers) thread.join();
  for (int o = 0; o < kObservers; ++o) {
    EXPECT_EQ(torn[o].load(), 0u) << "observer " << o;
    EXPECT_GT(consistent[o].load(), 0u) << "observer " << o;
  }
}

}  // namespace
}  // namespace veltrane::audio_device
