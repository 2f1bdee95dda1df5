// The stretch reads and pushes of a history line against the frame-by-frame
// reads and pushes they stand for: lines of several lengths with zeros,
// negative zeros and subnormals among their samples, stretches across the
// line's wrap, fixed-seed delays. Items, write index, count of non-zero
// samples and every read must agree bit for bit.
#include "core/fx/units/common/history_stretch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {
namespace {

struct HistoryStretchRandom {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
  // Mostly ordinary samples, with zeros of both signs and a subnormal.
  float sample() {
    const std::uint64_t r = next() % 16;
    if (r == 0) return 0.0f;
    if (r == 1) return -0.0f;
    if (r == 2) return std::numeric_limits<float>::denorm_min();
    return static_cast<float>(static_cast<double>(next() % 20001) / 10000.0 - 1.0);
  }
};

HistoryLine filled_line(std::uint64_t length, HistoryStretchRandom& random) {
  HistoryLine line = history_line_new(length);
  const std::uint64_t pushes = length + random.next() % length;
  for (std::uint64_t i = 0; i < pushes; ++i) history_line_push(line, random.sample());
  return line;
}

void expect_same_line(const HistoryLine& a, const HistoryLine& b) {
  ASSERT_EQ(a.length, b.length);
  EXPECT_EQ(a.write_index, b.write_index);
  EXPECT_EQ(a.non_zero, b.non_zero);
  for (std::uint64_t i = 0; i < a.length; ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a.items[i]), std::bit_cast<std::uint32_t>(b.items[i]))
        << "item " << i;
  }
}

TEST(HistoryStretch, PushesAsOneByOne) {
  HistoryStretchRandom random{7};
  for (const std::uint64_t length : {1u, 3u, 5u, 64u, 67u, 300u}) {
    for (int round = 0; round < 40; ++round) {
      HistoryLine one_by_one = filled_line(length, random);
      HistoryLine stretched = one_by_one;
      const std::size_t count = 1 + random.next() % kHistoryStretch;
      std::vector<float> samples(count);
      for (float& s : samples) s = random.sample();
      for (const float s : samples) history_line_push(one_by_one, s);
      history_line_push_stretch(stretched, samples.data(), count);
      expect_same_line(one_by_one, stretched);
    }
  }
}

TEST(HistoryStretch, ReadsAsTheFrameFunctionsReadsLater) {
  HistoryStretchRandom random{11};
  int cubic_reads = 0;
  int linear_reads = 0;
  for (const std::uint64_t length : {9u, 70u, 131u, 600u}) {
    for (int round = 0; round < 60; ++round) {
      HistoryLine line = filled_line(length, random);
      const double delay = 1.0 + static_cast<double>(random.next() % (100 * length)) / 100.0;
      HistoryTap cubic;
      HistoryTap linear;
      const bool has_cubic = history_cubic_tap(line, delay, cubic);
      const bool has_linear = history_linear_tap(line, delay, linear);
      const std::uint64_t reach =
          std::min<std::uint64_t>(has_cubic ? cubic.whole - 1 : kHistoryStretch,
                                  has_linear ? linear.whole : kHistoryStretch);
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(reach, kHistoryStretch));
      if ((!has_cubic && !has_linear) || count == 0) continue;
      std::vector<float> cubic_out(count);
      std::vector<float> linear_out(count);
      if (has_cubic) history_stretch_cubic(line, cubic, count, cubic_out.data());
      if (has_linear) history_stretch_linear(line, linear, count, linear_out.data());
      // The frame function reads at frame i after i more pushes.
      for (std::size_t i = 0; i < count; ++i) {
        if (has_cubic) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(history_read_cubic(line, delay).value),
                    std::bit_cast<std::uint32_t>(cubic_out[i]))
              << "cubic at " << delay << " frame " << i;
          ++cubic_reads;
        }
        if (has_linear) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(history_read_linear(line, delay)),
                    std::bit_cast<std::uint32_t>(linear_out[i]))
              << "linear at " << delay << " frame " << i;
          ++linear_reads;
        }
        history_line_push(line, random.sample());
      }
    }
  }
  // The table must reach both reads, across stretches of every length.
  EXPECT_GT(cubic_reads, 1000);
  EXPECT_GT(linear_reads, 1000);
}

TEST(HistoryStretch, TapsRefuseReadsOutsideTheLine) {
  HistoryLine line = history_line_new(10);
  HistoryTap tap;
  // The cubic read touches whole - 1 to whole + 2.
  EXPECT_TRUE(history_cubic_tap(line, 7.5, tap));
  EXPECT_EQ(tap.whole, 7u);
  EXPECT_EQ(tap.fraction, 0.5f);
  EXPECT_FALSE(history_cubic_tap(line, 8.0, tap));
  EXPECT_FALSE(history_cubic_tap(line, 1.9, tap));
  // The linear read touches whole and whole + 1.
  EXPECT_TRUE(history_linear_tap(line, 8.25, tap));
  EXPECT_FALSE(history_linear_tap(line, 9.0, tap));
  EXPECT_FALSE(history_linear_tap(line, 0.5, tap));
  EXPECT_FALSE(history_linear_tap(line, std::numeric_limits<double>::quiet_NaN(), tap));
}

}  // namespace
}  // namespace veltrane::fx
