// Per-sample cost of the step sequencer on its internal clock and of a
// 32-step control sequencer on its internal clock; then the state bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/sequencer/control_sequencer.hpp"
#include "core/synth/nodes/sequencer/step_sequencer.hpp"

namespace veltrane::synth {
namespace {

// Both benchmarks build their node state once, before timing starts, and carry it from block to
// block, so the timed part is steady running without construction. One iteration steps a node 256
// times, and report_per_sample turns the block time into the time for one step. main runs the
// registered benchmarks first, then prints the sizes of the two state types.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state) {
  // The invariant-rate flag scales 256 by the iteration count and divides by elapsed time; the
  // invert flag flips that into seconds per sample. A block of 2.56 us reads as 10 ns.
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StepSequencerInternal(benchmark::State& state) {
  std::vector<float> controls{40, 8, 0.5f};
  for (int i = 0; i < 32; ++i) controls.push_back(static_cast<float>(i));
  const std::array<float, 2> inputs{0, 1};
  StepSequencerState sequencer;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int n = 0; n < kBlock; ++n) {
      const auto out = step_sequencer_step(sequencer, inputs, controls, false, 8000.0f);
      // Both outputs enter the sum, so the compiler cannot drop the work for either.
      sum += out[0] + out[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_sample(state);
}
BENCHMARK(BM_StepSequencerInternal);

// 32 steps of an eighth period at 1000 Hz and 8000 Hz: a new step every
// sample, the busiest internal clock.
void BM_ControlSequencer32Steps(benchmark::State& state) {
  std::vector<float> controls{1000, 32, 0, 2, 0.5f, 0, 1, 1, 1, 1, 1, 0, 0, 0};
  for (int i = 0; i < 32; ++i) {
    // Five of the 32 steps get mode 1: i = 3, 10, 17, 24 and 31.
    const float mode = i % 7 == 3 ? 1.0f : 0.0f;
    // Six values per step follow the 15 leading ones: 15 + 32 x 6 = 207 controls.
    controls.insert(controls.end(), {float(i), -float(i), 0.5f, 0.125f, 0.5f, mode});
  }
  std::vector<float> inputs(7 + 32, 0.0f);
  inputs[2] = 1;
  std::vector<float> outputs(10 + 32);
  ControlSequencerState sequencer = control_sequencer_new(8000.0, 32, controls, {});
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      control_sequencer_step(sequencer, inputs, controls, outputs);
    }
    benchmark::DoNotOptimize(outputs.data());
  }
  report_per_sample(state);
}
BENCHMARK(BM_ControlSequencer32Steps);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nstate bytes per kind\n");
  std::printf("  %-34s %zu\n", "StepSequencer", sizeof(veltrane::synth::StepSequencerState));
  std::printf("  %-34s %zu\n", "ControlSequencer (32 steps)",
              sizeof(veltrane::synth::ControlSequencerState));
  return 0;
}
