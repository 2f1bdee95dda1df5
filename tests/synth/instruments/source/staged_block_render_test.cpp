#include "core/synth/instruments/source/staged_block_render.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane::synth {
namespace {

constexpr std::uint64_t kWorkMax = std::numeric_limits<std::uint64_t>::max();

TEST(MergeRenderStatistics, AddsEveryCounterAndSaturatesAtTheMaximum) {
  struct Case {
    const char* name;
    std::uint64_t into;
    std::uint64_t from;
    bool into_flag;
    bool from_flag;
    std::uint64_t sum;
    bool overflowed;
  };
  const Case cases[] = {
      {"plain sum", 3, 4, false, false, 7, false},
      {"reaching the maximum exactly", kWorkMax - 1, 1, false, false, kWorkMax, false},
      {"past the maximum", kWorkMax - 1, 2, false, false, kWorkMax, true},
      {"already saturated into", 1, 1, true, false, 2, true},
      {"already saturated from", 1, 1, false, true, 2, true},
  };
  for (const Case& c : cases) {
    for (std::size_t counter : {std::size_t{0}, kRenderWorkCounters - 1}) {
      RenderWork into;
      RenderWork from;
      into.values[counter] = c.into;
      from.values[counter] = c.from;
      into.values[5] = 10;
      from.values[5] = 20;
      into.overflowed = c.into_flag;
      from.overflowed = c.from_flag;
      merge_render_statistics(into, from);
      EXPECT_EQ(into.values[counter], c.sum) << c.name << " counter " << counter;
      EXPECT_EQ(into.values[5], 30u) << c.name;
      EXPECT_EQ(into.overflowed, c.overflowed) << c.name << " counter " << counter;
    }
  }
}

TEST(SourceFaultText, FrameCausesShowTheirTexts) {
  EXPECT_EQ(source_fault_text(SourceFaultCause::NonfiniteSample),
            "nonfinite instrument source sample");
  EXPECT_EQ(source_fault_text(SourceFaultCause::WorkOverflow),
            "instrument render work counter overflow");
  EXPECT_EQ(source_fault_text(SourceFaultCause::SourceRejected),
            "instrument source rejected the frame");
}

}  // namespace
}  // namespace veltrane::synth
