// The binary32 sine, tangent and 2^x keep the bits of their binary64 forms
// rounded to binary32 for every input: each binary32 value of the range their
// shorter reductions take, both signs, the values around that range's edges
// and around the points where the reduction changes (multiples of pi/2 for
// the sine; pi/4 and pi/2 for the tangent; the integers and half-integers for
// 2^x), and the special values. Sanitised builds step through each range with
// a stride (the exhaustive sweep is the optimised build's).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::math {
namespace {

#ifdef VT_TEST_SANITIZED
constexpr std::uint32_t kShortRangeStride = 97;
#else
constexpr std::uint32_t kShortRangeStride = 1;
#endif

struct ShortRange {
  std::string name;
  float (*binary32)(float);
  double (*binary64)(double);
  float first;
  float last;
  // Points around which 64 neighbours on each side are checked, beside the
  // range's own edges.
  std::vector<float> turns;
  std::vector<float> specials;
};

std::vector<float> half_integers_to_64() {
  std::vector<float> points;
  for (int k = 1; k <= 128; ++k) points.push_back(0.5f * static_cast<float>(k));
  return points;
}

std::vector<float> multiples_of_half_pi() {
  std::vector<float> points;
  for (int k = 1; k <= 6; ++k) points.push_back(static_cast<float>(k * 1.5707963267948966));
  return points;
}

const std::vector<ShortRange>& short_ranges() {
  static const std::vector<ShortRange> ranges{
      {"sin",
       [](float x) { return sin(x); },
       [](double x) { return sin(x); },
       0x1p-8f,
       8.0f,
       multiples_of_half_pi(),
       {}},
      {"tan",
       [](float x) { return tan(x); },
       [](double x) { return tan(x); },
       0x1p-14f,
       1.5f,
       {0.78539816f, 1.5707964f},
       {}},
      {"exp2",
       [](float x) { return exp2(x); },
       [](double x) { return exp2(x); },
       0x1p-20f,
       64.0f,
       half_integers_to_64(),
       {128.0f, -150.0f}},
  };
  return ranges;
}

bool keeps_binary64_bits(const ShortRange& range, float x) {
  const float expected = static_cast<float>(range.binary64(static_cast<double>(x)));
  return std::bit_cast<std::uint32_t>(range.binary32(x)) == std::bit_cast<std::uint32_t>(expected);
}

TEST(Binary32ShortRanges, EveryInputOfTheShortReductionKeepsTheBinary64Bits) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (const ShortRange& range : short_ranges()) {
    SCOPED_TRACE(range.name);
    const std::uint32_t first = std::bit_cast<std::uint32_t>(range.first);
    const std::uint32_t count = std::bit_cast<std::uint32_t>(range.last) - first + 1;
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint32_t> first_mismatch{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::uint64_t found = 0;
        for (std::uint32_t i = t * kShortRangeStride; i < count; i += threads * kShortRangeStride) {
          for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float x = std::bit_cast<float>((first + i) | sign);
            if (!keeps_binary64_bits(range, x)) {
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
}

TEST(Binary32ShortRanges, EdgesTurnsAndSpecialValues) {
  for (const ShortRange& range : short_ranges()) {
    SCOPED_TRACE(range.name);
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
    xs.insert(xs.end(), range.specials.begin(), range.specials.end());
    std::vector<float> points{range.first, range.last};
    points.insert(points.end(), range.turns.begin(), range.turns.end());
    for (const float point : points) {
      float below = point;
      float above = point;
      for (int n = 0; n < 64; ++n) {
        below = std::nextafter(below, 0.0f);
        above = std::nextafter(above, 100.0f);
        for (const float v : {below, above, point}) {
          xs.push_back(v);
          xs.push_back(-v);
        }
      }
    }
    for (const float x : xs) {
      EXPECT_TRUE(keeps_binary64_bits(range, x)) << "x = " << x;
    }
    const float nan = std::bit_cast<float>(0x7fa00001u);
    EXPECT_TRUE(std::isnan(range.binary32(nan)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(range.binary32(nan)),
              std::bit_cast<std::uint32_t>(static_cast<float>(range.binary64(nan))));
  }
}

std::vector<MathIsa> machine_isas() {
  std::vector<MathIsa> out{MathIsa::Scalar, MathIsa::Sse2};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx2) out.push_back(MathIsa::Avx2);
  if (level >= cpu::VectorLevel::Avx512f) out.push_back(MathIsa::Avx512);
  return out;
}

// The block forms of the sine take their own short reduction: every input of
// the range, both signs, in blocks of every instruction set the machine has,
// keeps the scalar function's bits; and so does every short block (its
// padding must not change a lane).
TEST(Binary32ShortRanges, EverySineInputOfTheRangeKeepsTheScalarBitsInTheBlocks) {
  constexpr std::size_t kBlock = 4096;
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-8f) - 64;
  const std::uint32_t count = std::bit_cast<std::uint32_t>(8.0f) + 64 - first + 1;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (const MathIsa isa : machine_isas()) {
    SCOPED_TRACE(math_isa_name(isa));
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint32_t> first_mismatch{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::vector<float> in(kBlock);
        std::vector<float> out(kBlock);
        std::uint64_t found = 0;
        const std::uint32_t span = kBlock / 2 * kShortRangeStride;
        for (std::uint32_t at = t * span; at < count; at += threads * span) {
          std::size_t n = 0;
          for (std::uint32_t i = at; i < count && i < at + span; i += kShortRangeStride) {
            in[n++] = std::bit_cast<float>(first + i);
            in[n++] = -std::bit_cast<float>(first + i);
          }
          sin_block(isa, std::span<const float>(in.data(), n), std::span<float>(out.data(), n));
          for (std::size_t j = 0; j < n; ++j) {
            if (std::bit_cast<std::uint32_t>(out[j]) != std::bit_cast<std::uint32_t>(sin(in[j]))) {
              if (found == 0) first_mismatch.store(std::bit_cast<std::uint32_t>(in[j]));
              ++found;
            }
          }
        }
        mismatches += found;
      });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first_mismatch.load();
    // Short blocks of values in the range and out of it, side by side.
    const std::vector<float> mixed{0.75f,      -3.1415927f, 1e-3f,    6.2831855f, 0.0f, -7.99f,
                                   1.5707964f, 20.0f,       -0x1p-8f, 4.712389f,  2.0f, -0.3f};
    for (std::size_t n = 1; n <= 7; ++n) {
      for (std::size_t from = 0; from + n <= mixed.size(); ++from) {
        std::vector<float> out(n);
        sin_block(isa, std::span<const float>(mixed.data() + from, n), out);
        for (std::size_t j = 0; j < n; ++j) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(out[j]),
                    std::bit_cast<std::uint32_t>(sin(mixed[from + j])))
              << "x = " << mixed[from + j] << ", block of " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::math
