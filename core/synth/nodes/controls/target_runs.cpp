#include <limits>

#include "core/synth/nodes/controls/control_recurrence.hpp"

namespace veltrane::synth {

std::vector<TargetRun> group_target_runs(std::span<const std::uint64_t> target_controls) {
  std::vector<TargetRun> runs;
  for (const std::uint64_t control : target_controls) {
    if (!runs.empty()) {
      TargetRun& run = runs.back();
      const bool fits = run.first_control <= std::numeric_limits<std::uint64_t>::max() - run.length;
      if (fits && control == run.first_control + run.length) {
        ++run.length;
        continue;
      }
    }
    runs.push_back(TargetRun{control, 1});
  }
  // Dense lanes pay only when runs hold four targets or more on average.
  if (target_controls.size() < 4 * runs.size()) return {};
  runs.shrink_to_fit();
  return runs;
}

}  // namespace veltrane::synth
