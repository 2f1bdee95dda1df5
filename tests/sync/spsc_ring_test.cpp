/*
 * Drives the ring from a single thread, so these cases fix its arithmetic and not its thread
 * ordering: how a requested size is rounded, how the two push forms treat a nearly full ring, and
 * how values keep their order over many wraps.
 */
#include "core/sync/spsc_ring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::sync {
namespace {

TEST(SpscRing, CapacityIsThePowerOfTwoNotBelowTheRequestAndAtLeastTwo) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {1000, 1024}, {16384, 16384}};
  for (auto [requested, capacity] : cases) {
    SpscRing<int> ring(requested);
    EXPECT_EQ(ring.capacity(), capacity) << requested;
  }
}

TEST(SpscRing, PushFormsAgainstTwoFreePlaces) {
  SpscRing<int> ring(4);
  const std::array<int, 2> first{1, 2};
  ASSERT_TRUE(ring.push_all(first));
  const std::array<int, 3> items{3, 4, 5};
  // Three items do not fit in the two free places, so push_all writes none of them, while
  // push_some below lands the prefix 3, 4.
  EXPECT_FALSE(ring.push_all(items));
  EXPECT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring.push_some(items), 2u);
  EXPECT_EQ(ring.push_some(items), 0u);
  std::array<int, 8> out{};
  ASSERT_EQ(ring.pop_some(out), 4u);
  EXPECT_EQ((std::vector<int>(out.begin(), out.begin() + 4)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ring.pop_some(out), 0u);
  EXPECT_TRUE(ring.push_all(std::span<const int>{}));
  EXPECT_EQ(ring.push_some(std::span<const int>{}), 0u);
}

TEST(SpscRing, CountersRunOnAcrossManyWraps) {
  SpscRing<std::uint64_t> ring(3);
  std::uint64_t next_in = 0;
  std::uint64_t next_out = 0;
  std::array<std::uint64_t, 3> out{};
  test::RealTimeScope real_time;
  for (int round = 0; round < 1000; ++round) {
    const std::array<std::uint64_t, 3> items{next_in, next_in + 1, next_in + 2};
    // Only accepted items advance next_in, so refused values are offered again next round. In
    // round 1 two of the four places are still taken, so just two of the three land.
    next_in += ring.push_some(items);
    const std::size_t n = ring.pop_some(std::span(out).first(1 + round % 3));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], next_out++);
  }
  EXPECT_EQ(next_in - next_out, ring.size());
}

}  // namespace
}  // namespace veltrane::sync
