// Per-sample cost of a 32-lane trigger delay idle and with every lane busy
// in series coupling, and of one exact time conversion as a ratio to a plain
// double-precision ceil(rate x ms / 1000); then the state bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/trigger_delay/trigger_delay.hpp"

namespace veltrane::synth {
namespace {

constexpr int kBlock = 256;
constexpr std::size_t kLanes = 32;

void report_per_sample(benchmark::State& state, int samples) {
  state.counters["per_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Series coupling; delays of 0.05 ms per lane and widths of 1 ms keep every
// lane waiting or pulsing when the first trigger repeats every 64 samples.
void run_bank(benchmark::State& state, bool busy) {
  std::vector<float> controls{2, 1};
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    controls.insert(controls.end(), {0.05f, 1.0f, 0.5f, 0.0f, 2.0f, 1.0f});
  }
  std::vector<float> inputs(2 + 3 * kLanes, 0.0f);
  std::vector<float> outputs(2 + 3 * kLanes);
  inputs[1] = 1;
  TriggerDelayState bank = trigger_delay_new(48000.0f, kLanes, {});
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      inputs[2] = busy && n % 64 < 32 ? 1.0f : 0.0f;
      trigger_delay_step(bank, inputs, controls, outputs);
    }
    benchmark::DoNotOptimize(outputs.data());
  }
  report_per_sample(state, kBlock);
}

void BM_TriggerDelay32LanesIdle(benchmark::State& state) { run_bank(state, false); }
BENCHMARK(BM_TriggerDelay32LanesIdle);
void BM_TriggerDelay32LanesBusySeries(benchmark::State& state) { run_bank(state, true); }
BENCHMARK(BM_TriggerDelay32LanesBusySeries);

std::vector<float> times() {
  std::vector<float> values;
  float t = 0.013f;
  for (int i = 0; i < kBlock; ++i) {
    values.push_back(t);
    t = std::fmod(t * 1.37f + 11.1f, 60000.0f);
  }
  return values;
}

void BM_PlainCeilTime(benchmark::State& state) {
  const std::vector<float> ms = times();
  const double rate = 48000.0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (float t : ms) {
      benchmark::DoNotOptimize(t);
      sum += static_cast<std::uint64_t>(std::ceil(rate * t / 1000.0));
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_PlainCeilTime);

void BM_TriggerTimeSamples(benchmark::State& state) {
  const std::vector<float> ms = times();
  const TriggerTimeConverter converter = trigger_time_converter_new(48000.0f);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (float t : ms) sum += trigger_time_samples(converter, t, -0.5f);
    benchmark::DoNotOptimize(sum);
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_TriggerTimeSamples);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  reporter.print_ratio("BM_TriggerDelay32LanesBusySeries", "BM_TriggerDelay32LanesIdle");
  reporter.print_ratio("BM_TriggerTimeSamples", "BM_PlainCeilTime");
  std::printf("\nstate bytes per kind\n  %-34s %zu\n", "TriggerDelay (32 lanes)",
              sizeof(veltrane::synth::TriggerDelayState));
  return 0;
}
