// A console reporter that also keeps each benchmark's real time per
// iteration, so a program can print ratios between runs of the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace veltrane::bench {

class TimeRecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "name / reference ratio"; nothing when either did not run or
  // stopped with an error.
  void print_ratio(const std::string& name, const std::string& reference, int width = 48) const {
    const auto a = times_.find(name);
    const auto b = times_.find(reference);
    if (a == times_.end() || b == times_.end()) return;
    std::printf("%-*s / %-*s %.3f\n", width, name.c_str(), width, reference.c_str(),
                a->second / b->second);
  }

  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

}  // namespace veltrane::bench
