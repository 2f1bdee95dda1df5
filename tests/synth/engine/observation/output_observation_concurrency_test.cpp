// A control thread keeps replacing the selection and draining packets while
// the audio thread captures after every block: every packet must carry the
// selection of the request it names, requests only move forward, and the
// audio thread never allocates or frees.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/synth/engine/observation/output_observation.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/observation/probing_source.hpp"

namespace veltrane::synth {
namespace {

using observation_test::make_probing_engine;
using observation_test::watch_one;

// Request i selects track i % 3 with generation i, so a packet whose
// selection does not match its request identity was torn or mismatched.
ObservationSelection selection_for(std::uint64_t identity) {
  return ObservationSelection{static_cast<std::uint8_t>(identity % 3), identity, watch_one()};
}

TEST(ObservationConcurrency, PacketsMatchTheirRequestsWhileSelectionsChange) {
  constexpr std::uint64_t kRequests = 20000;
  auto engine = make_probing_engine({{true, 0}, {true, 0}, {false, 0}});
  auto opened = open_output_observation(48000, 0, 8, 1);
  ASSERT_TRUE(opened.has_value());
  ObservationSource& source = opened->first;
  ObservationHandle& handle = opened->second;

  std::atomic<bool> done{false};
  std::thread audio([&] {
    veltrane::test::RealTimeScope real_time;
    std::uint64_t frame = 0;
    while (!done.load(std::memory_order_acquire)) {
      frame += 64;
      const auto status = (frame / 64) % 7 == 0 ? ObservationRenderStatus::SourceUnavailable
                                                : ObservationRenderStatus::Completed;
      capture_observation_packet(source, engine.engine, frame, status);
    }
  });

  std::uint64_t last_request = 0;
  std::uint64_t last_applied = 0;
  std::uint64_t packets = 0;
  std::array<ObservationPacket, 8> out{};
  const auto drain = [&] {
    const std::size_t n = handle.drain(out);
    for (std::size_t i = 0; i < n; ++i) {
      const ObservationPacket& packet = out[i];
      ASSERT_GE(packet.request, last_request);
      last_request = packet.request;
      const ObservationSelection expected = selection_for(packet.request);
      ASSERT_EQ(packet.selection.track, expected.track);
      ASSERT_EQ(packet.selection.generation, expected.generation);
      ASSERT_EQ(packet.track, expected.track);
    }
    packets += n;
  };
  for (std::uint64_t i = 1; i <= kRequests; ++i) {
    ASSERT_EQ(request_observation(handle, selection_for(i)), i);
    const std::uint64_t applied = handle.applied_request();
    ASSERT_GE(applied, last_applied);
    last_applied = applied;
    drain();
    if (HasFatalFailure()) break;
  }
  while (handle.applied_request() != kRequests && !HasFatalFailure()) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  audio.join();
  drain();
  EXPECT_GT(packets, 0u);
  EXPECT_EQ(handle.applied_request(), kRequests);
}

}  // namespace
}  // namespace veltrane::synth
