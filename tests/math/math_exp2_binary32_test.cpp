// The binary32 2^x keeps the bits of the binary64 2^x rounded to binary32
// for every input: each binary32 value of the range its shorter reduction
// takes (2^-20 <= |x| <= 64), both signs, and the values around that range's
// edges, the integers and half-integers (where the nearest integer changes),
// and the special values. Sanitised builds step through the range with a
// stride (the exhaustive sweep is the optimised build's).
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
constexpr std::uint32_t kExp2Binary32Stride = 97;
#else
constexpr std::uint32_t kExp2Binary32Stride = 1;
#endif

float exp2_binary32_reference(float x) { return static_cast<float>(exp2(static_cast<double>(x))); }

bool exp2_binary32_same(float x) {
  return std::bit_cast<std::uint32_t>(exp2(x)) ==
         std::bit_cast<std::uint32_t>(exp2_binary32_reference(x));
}

TEST(Exp2Binary32, EveryInputOfTheShortReductionKeepsTheBinary64Bits) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-20f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(64.0f);
  const std::uint32_t count = last - first + 1;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> first_mismatch{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t found = 0;
      for (std::uint32_t i = t * kExp2Binary32Stride; i < count;
           i += threads * kExp2Binary32Stride) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
          const float x = std::bit_cast<float>((first + i) | sign);
          if (!exp2_binary32_same(x)) {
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

TEST(Exp2Binary32, EdgesIntegersHalvesAndSpecialValues) {
  std::vector<float> xs{0.0f,
                        -0.0f,
                        std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        128.0f,
                        -150.0f,
                        1e6f,
                        -123456.789f};
  std::vector<float> edges{0x1p-20f, 64.0f};
  for (int k = 1; k <= 128; ++k) {
    edges.push_back(0.5f * static_cast<float>(k));
  }
  for (const float edge : edges) {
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
    EXPECT_TRUE(exp2_binary32_same(x)) << "x = " << x;
  }
  const float nan = std::bit_cast<float>(0x7fa00001u);
  EXPECT_TRUE(std::isnan(exp2(nan)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(exp2(nan)),
            std::bit_cast<std::uint32_t>(exp2_binary32_reference(nan)));
}

}  // namespace
}  // namespace veltrane::math
