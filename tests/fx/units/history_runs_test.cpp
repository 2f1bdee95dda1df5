// The side-by-side reads of a history line give the bits of the plain reads
// at every write position and delay: before, across and after the wrap, at
// the line's ends and past them.
#include "core/fx/units/common/history_runs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace veltrane::fx {
namespace {

TEST(HistoryRuns, ReadsGiveThePlainReadsBitsAtEveryPositionAndDelay) {
  std::mt19937 random(135);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (const std::uint64_t length : {6u, 11u}) {
    HistoryLine line = history_line_new(length);
    for (std::uint64_t push = 0; push < 3 * length; ++push) {
      history_line_push(line, sample(random));
      for (double delay = -1.0; delay <= static_cast<double>(length) + 3; delay += 0.125) {
        for (const double d : {delay, delay + 0.0371}) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(history_cubic_value(line, d)),
                    std::bit_cast<std::uint32_t>(history_read_cubic(line, d).value))
              << "cubic, length " << length << ", write index " << line.write_index << ", delay "
              << d;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(history_linear_value(line, d)),
                    std::bit_cast<std::uint32_t>(history_read_linear(line, d)))
              << "linear, length " << length << ", write index " << line.write_index << ", delay "
              << d;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
