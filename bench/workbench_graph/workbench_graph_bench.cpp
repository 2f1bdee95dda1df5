// Workbench costs, each as a ratio to what it builds on: the adaptive
// number text against bare std::to_chars of the same values.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "app/workbench/text/number_text.hpp"
#include "bench/support/ratio_reporter.hpp"

namespace {

using namespace veltrane;

// Plain, small, large and negative magnitudes, as a parameter row shows them.
std::vector<double> number_text_values() {
  std::vector<double> values;
  // The fixed starting state makes both benchmarks format the same 1024 values.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 1024; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The shift keeps 53 bits, as many as a double holds exactly, and the factor 2^-53 maps them
    // into 0 up to but not including 1. A state of 2^63 gives 0.5.
    const double unit = static_cast<double>(state >> 11) * 0x1.0p-53;
    static constexpr std::array<double, 4> kScales{1.0, 1e-6, 1e7, -440.0};
    // Scales rotate by index, 256 values each: i = 2 falls below 1e7, i = 3 between -440 and 0.
    values.push_back(unit * kScales[static_cast<std::size_t>(i) % kScales.size()]);
  }
  return values;
}

void BM_FormatValueAdaptivePrecision(benchmark::State& state) {
  const std::vector<double> values = number_text_values();
  // Argument 0 selects single precision and 1 double; BM_ToChars reads it the same way, so equal
  // suffixes compare equal widths.
  const bool binary64 = state.range(0) != 0;
  for (auto _ : state) {
    for (double value : values) {
      benchmark::DoNotOptimize(workbench::format_value_adaptive_precision(value, binary64));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatValueAdaptivePrecision)->Arg(0)->Arg(1);

void BM_ToChars(benchmark::State& state) {
  const std::vector<double> values = number_text_values();
  const bool binary64 = state.range(0) != 0;
  std::array<char, 64> buffer{};
  for (auto _ : state) {
    for (double value : values) {
      // The cast selects the float overload, which writes the shortest text that restores a float,
      // usually fewer digits than for the double. The 64 characters hold either form.
      const auto result = binary64
                              ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value)
                              : std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                              static_cast<float>(value));
      benchmark::DoNotOptimize(result.ptr);
      // Marking the buffer as well as the end pointer keeps the written characters from being
      // optimised away.
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ToChars)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The suffix is the benchmark argument, so the two widths get separate ratios.
  reporter.print_ratio("BM_FormatValueAdaptivePrecision/0", "BM_ToChars/0");
  reporter.print_ratio("BM_FormatValueAdaptivePrecision/1", "BM_ToChars/1");
  benchmark::Shutdown();
  return 0;
}
