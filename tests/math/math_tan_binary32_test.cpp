// The binary32 tangent keeps the bits of the binary64 tangent rounded to
// binary32 for every input: each binary32 value of the range its shorter
// reduction takes (2^-14 <= |x| <= 1.5), both signs, and the values around
// that range's edges, pi/4 (where the reduction changes quadrant), pi/2 and
// the special values. Sanitised builds step through the range with a stride
// (the exhaustive sweep is the optimised build's).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/math/math.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::math {
namespace {

#ifdef VT_TEST_SANITIZED
constexpr std::uint32_t kTanBinary32Stride = 97;
#else
constexpr std::uint32_t kTanBinary32Stride = 1;
#endif

float tan_binary32_reference(float x) { return static_cast<float>(tan(static_cast<double>(x))); }

bool tan_binary32_same(float x) {
  return std::bit_cast<std::uint32_t>(tan(x)) ==
         std::bit_cast<std::uint32_t>(tan_binary32_reference(x));
}

TEST(TanBinary32, EveryInputOfTheShortReductionKeepsTheBinary64Bits) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-14f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(1.5f);
  const std::uint32_t count = last - first + 1;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> first_mismatch{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t found = 0;
      for (std::uint32_t i = t * kTanBinary32Stride; i < count; i += threads * kTanBinary32Stride) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
          const float x = std::bit_cast<float>((first + i) | sign);
          if (!tan_binary32_same(x)) {
            if (found == 0) first_mismatch.store(std::bit_cast<std::uint32_t>(x));
            ++found;
          }
        }
      }
      mismatches += found;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first_mismatch.load();
}

TEST(TanBinary32, EdgesQuadrantBoundariesAndSpecialValues) {
  std::vector<float> xs{0.0f,
                        -0.0f,
                        std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        1e6f,
                        -123456.789f};
  for (const float edge : {0x1p-14f, 1.5f, 0.78539816f, 1.5707964f}) {
    float below = edge;
    float above = edge;
    for (int n = 0; n < 64; ++n) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, 100.0f);
      for (const float v : {below, above, edge}) {
        xs.push_back(v);
        xs.push_back(-v);
      }
    }
  }
  for (const float x : xs) {
    EXPECT_TRUE(tan_binary32_same(x)) << "x = " << x;
  }
  const float nan = std::bit_cast<float>(0x7fa00001u);
  EXPECT_TRUE(std::isnan(tan(nan)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(tan(nan)),
            std::bit_cast<std::uint32_t>(tan_binary32_reference(nan)));
}

}  // namespace
}  // namespace veltrane::math
