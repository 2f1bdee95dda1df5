/*
 * Checks how a list of control indices is grouped into runs of consecutive values, each given as
 * first index and length, or into no runs at all when they would be too short on average.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/synth/nodes/controls/control_recurrence.hpp"

namespace veltrane::synth {
namespace {

TEST(GroupTargetRuns, ChoosesDenseRunsOnlyWhenTheyAverageFourTargets) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> controls;
    std::vector<TargetRun> runs;
  };
  // The average is taken over the whole list: eight targets in two runs pass, seven in two give
  // 3.5 and return nothing. Adding one to kTop wraps to 0, which must not extend a run.
  const Case cases[] = {
      {"empty", {}, {}},
      {"three in a row", {0, 1, 2}, {}},
      {"four in a row", {3, 4, 5, 6}, {{3, 4}}},
      {"eight in two runs", {0, 1, 2, 3, 10, 11, 12, 13}, {{0, 4}, {10, 4}}},
      {"seven in two runs", {0, 1, 2, 3, 10, 11, 12}, {}},
      {"plan order, not sorted", {4, 5, 6, 7, 0, 1, 2, 3}, {{4, 4}, {0, 4}}},
      {"a repeat breaks a run", {0, 1, 1, 2, 3, 4, 5, 6}, {{0, 2}, {1, 6}}},
      {"descending never joins", {3, 2, 1, 0}, {}},
      {"no run past the top", {kTop - 1, kTop, 0, 1}, {}},
      {"top then wrap", {kTop - 3, kTop - 2, kTop - 1, kTop, 0, 1, 2, 3}, {{kTop - 3, 4}, {0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TargetRun> runs = group_target_runs(c.controls);
    EXPECT_EQ(runs, c.runs);
    // No spare capacity may remain, even when the result is empty.
    EXPECT_EQ(runs.capacity(), runs.size());
  }
}

}  // namespace
}  // namespace veltrane::synth
