// The binary32 sine keeps the bits of the binary64 sine rounded to binary32
// for every input: each binary32 value of the range its shorter reduction
// takes (2^-8 <= |x| <= 8), both signs, and the values around that range's
// edges, multiples of pi/2 and the special values. Sanitised builds step
// through the range with a stride (the exhaustive sweep is the optimised
// build's).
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
// Compares sin on a float with sin on the same value widened to double and rounded back, always by
// bits. One test splits the bit patterns from 2^-8 to 8 among threads and counts mismatches; the
// other walks a short list of chosen values on one thread. The stride thins only the threaded
// sweep.
constexpr std::uint32_t kSinBinary32Stride = 97;
#else
constexpr std::uint32_t kSinBinary32Stride = 1;
#endif

// The cast to double selects the binary64 overload; without it the float sine would be compared
// with itself.
float sin_binary32_reference(float x) { return static_cast<float>(sin(static_cast<double>(x))); }

bool sin_binary32_same(float x) {
  return std::bit_cast<std::uint32_t>(sin(x)) ==
         std::bit_cast<std::uint32_t>(sin_binary32_reference(x));
}

TEST(SinBinary32, EveryInputOfTheShortReductionKeepsTheBinary64Bits) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-8f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(8.0f);
  // Positive floats in ascending order have consecutive bit patterns, so a range of floats is a
  // range of integers. These 11 binades of 2^23 values plus the end point give 92,274,689
  // patterns, each tried with both signs.
  const std::uint32_t count = last - first + 1;
  // hardware_concurrency may return 0, which the lower bound turns into one worker.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> first_mismatch{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t found = 0;
      // Workers interleave without overlap: with four threads and stride 1, worker 1 takes 1, 5, 9
      // and so on. The largest step is 8 * 97 = 776, so i cannot wrap around past count.
      for (std::uint32_t i = t * kSinBinary32Stride; i < count; i += threads * kSinBinary32Stride) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
          const float x = std::bit_cast<float>((first + i) | sign);
          if (!sin_binary32_same(x)) {
            // Each worker stores only its own first mismatch and the last store stays, so the
            // message shows one failing input, not necessarily the smallest.
            if (found == 0) first_mismatch.store(std::bit_cast<std::uint32_t>(x));
            ++found;
          }
        }
      }
      mismatches += found;
    });
  }
  // The joins must precede the loads below, or the counts would be incomplete.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first_mismatch.load();
}

TEST(SinBinary32, EdgesMultiplesOfHalfPiAndSpecialValues) {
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
  for (const float edge : {0x1p-8f, 8.0f}) {
    float below = edge;
    float above = edge;
    for (int n = 0; n < 64; ++n) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, 100.0f);
      for (const float v : {below, above}) {
        xs.push_back(v);
        xs.push_back(-v);
      }
    }
  }
  for (int k = 1; k <= 6; ++k) {
    float near = static_cast<float>(k * 1.5707963267948966);
    // Stepping back 32 floats first centres the 64 values that follow on the float nearest k *
    // pi/2. For k = 6 that is about 9.42, beyond the swept range.
    for (int n = 0; n < 32; ++n) near = std::nextafter(near, 0.0f);
    for (int n = 0; n < 64; ++n, near = std::nextafter(near, 100.0f)) {
      xs.push_back(near);
      xs.push_back(-near);
    }
  }
  for (const float x : xs) {
    EXPECT_TRUE(sin_binary32_same(x)) << "x = " << x;
  }
  // The quiet bit is clear and the payload is not zero, so this is a signalling NaN. The result
  // must carry the same bits as the route through double.
  const float nan = std::bit_cast<float>(0x7fa00001u);
  EXPECT_TRUE(std::isnan(sin(nan)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sin(nan)),
            std::bit_cast<std::uint32_t>(sin_binary32_reference(nan)));
}

}  // namespace
}  // namespace veltrane::math
