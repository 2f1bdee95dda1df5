// The shortest of a few timed runs of one operation: the run least disturbed
// by the rest of the machine, for ratios printed beside the benchmark table.
#pragma once

#include <algorithm>
#include <chrono>

namespace veltrane::bench {

template <class Run>
double best_seconds(Run&& run, int attempts) {
  double best = 1e9;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace veltrane::bench
