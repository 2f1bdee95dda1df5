// Per-sample cost of the utility nodes that sit on every voice's signal path:
// mixer, vca (linear and exponential response) and output, in binary32 and
// binary64 (ratios); then the state bytes. "per_sample" is the time for one
// node step.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/utility/utility.hpp"

namespace veltrane::synth {
namespace {

// One template, run, drives each node kind in either precision, and the short BM_ functions only
// choose kind, controls and port counts. Inputs are generated before timing from a fixed seed, so
// the float and double runs see the same numbers. Utility state persists across iterations, and
// the performance signals stay at their value-initialized defaults. main then compares each double
// run with its float twin.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state, int samples_per_iteration) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Four pseudo-random inputs in [0, 1] per sample.
template <class Value>
std::vector<std::array<Value, 4>> frames() {
  // One frame per sample of the block, so run steps the node kBlock times per iteration.
  std::vector<std::array<Value, 4>> out(kBlock);
  std::uint32_t state = 0x9e3779b9u;
  for (auto& frame : out) {
    for (Value& value : frame) {
      // Unsigned arithmetic wraps modulo 2^32, which this recurrence relies on.
      state = state * 1664525u + 1013904223u;
      // Dropping the low 8 bits leaves 24, and dividing by 2^24 gives values from 0 to 16777215 /
      // 16777216. A float holds each of them exactly, so the cast loses nothing and both
      // precisions get identical inputs.
      value = static_cast<Value>(static_cast<double>(state >> 8) / 16777216.0);
    }
  }
  return out;
}

// Value selects the precision of signals and controls. The counts must not exceed the arrays
// behind the spans: four inputs and two outputs.
template <class Value>
void run(benchmark::State& state, const NodeKind& kind, std::array<float, 4> controls,
         std::size_t input_count, std::size_t output_count) {
  UtilityState utility = utility_new(kind, controls);
  const auto inputs = frames<Value>();
  std::array<Value, 4> wide_controls{};
  // Widens the float settings, so 0.1f keeps its float value in the double run and is not replaced
  // by the closer double 0.1.
  for (std::size_t i = 0; i < 4; ++i) wide_controls[i] = static_cast<Value>(controls[i]);
  std::array<Value, 2> outputs{};
  const PerformanceSignals<Value> frame{};
  for (auto _ : state) {
    for (const auto& in : inputs) {
      // Each frame holds four values, but the node sees only the first input_count: a vca gets two
      // of them.
      utility_step(utility, std::span<const Value>(in.data(), input_count),
                   std::span<const Value>(wide_controls), frame,
                   std::span<Value>(outputs.data(), output_count));
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state, kBlock);
}

const NodeKind kMixer{NodeKind::Mixer{}};
const NodeKind kVca{NodeKind::Vca{}};
const NodeKind kOutput{NodeKind::Output{}};

void BM_Mixer(benchmark::State& s) { run<float>(s, kMixer, {1, 0.5f, 0.25f, 2}, 4, 1); }
BENCHMARK(BM_Mixer);
void BM_MixerWide(benchmark::State& s) { run<double>(s, kMixer, {1, 0.5f, 0.25f, 2}, 4, 1); }
BENCHMARK(BM_MixerWide);
void BM_VcaLinear(benchmark::State& s) { run<float>(s, kVca, {1, 0.1f, 0, 0}, 2, 1); }
BENCHMARK(BM_VcaLinear);
void BM_VcaLinearWide(benchmark::State& s) { run<double>(s, kVca, {1, 0.1f, 0, 0}, 2, 1); }
BENCHMARK(BM_VcaLinearWide);
// The third control, 4 here and 0 in the linear runs, is the only difference, so the last ratio in
// main isolates the cost of the response.
void BM_VcaExponential(benchmark::State& s) { run<float>(s, kVca, {1, 0.1f, 4, 0}, 2, 1); }
BENCHMARK(BM_VcaExponential);
void BM_VcaExponentialWide(benchmark::State& s) { run<double>(s, kVca, {1, 0.1f, 4, 0}, 2, 1); }
BENCHMARK(BM_VcaExponentialWide);
void BM_Output(benchmark::State& s) { run<float>(s, kOutput, {0.8f, 0.2f, 0, 0}, 2, 2); }
BENCHMARK(BM_Output);
void BM_OutputWide(benchmark::State& s) { run<double>(s, kOutput, {0.8f, 0.2f, 0, 0}, 2, 2); }
BENCHMARK(BM_OutputWide);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  for (const char* name : {"BM_Mixer", "BM_VcaLinear", "BM_VcaExponential", "BM_Output"}) {
    // Relies on the naming rule that a double run is called after its float run plus "Wide".
    reporter.print_ratio(std::string(name) + "Wide", name);
  }
  reporter.print_ratio("BM_VcaExponential", "BM_VcaLinear");
  std::printf("\nstate bytes per kind\n  %-34s %zu\n", "Utility",
              sizeof(veltrane::synth::UtilityState));
  return 0;
}
