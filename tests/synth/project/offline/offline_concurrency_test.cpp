// The worker pools' renders checked where a race would show: under
// ThreadSanitizer the jobs, their scratch and the join are all watched.
#include <gtest/gtest.h>

#include <cstring>

#include "offline_render_fixture.hpp"

namespace veltrane::synth {
namespace {

TEST(OfflineWorkersConcurrency, PoolsRenderTheSerialBits) {
  constexpr std::size_t kFrames = 2048;
  for (const std::size_t block : {512u, 97u}) {
    SCOPED_TRACE(block);
    const auto serial = offline_fixture::render_base_patch(kFrames, block, std::nullopt);
    ASSERT_TRUE(serial.has_value());
    for (const std::uint64_t threads : {2u, 4u, 16u}) {
      SCOPED_TRACE(threads);
      const auto parallel = offline_fixture::render_base_patch(kFrames, block, threads);
      ASSERT_TRUE(parallel.has_value());
      EXPECT_EQ(std::memcmp(parallel->left.data(), serial->left.data(), kFrames * sizeof(float)),
                0);
      EXPECT_EQ(std::memcmp(parallel->right.data(), serial->right.data(), kFrames * sizeof(float)),
                0);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
