// The oscillator node's cost per sample: the saw in the single-precision
// PolyBLEP variant and in the binary64 accumulator variants, with each
// binary64 cost as a ratio to the single one, and the state's bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {
namespace {

constexpr int kBlock = 4096;

void saw(benchmark::State& run, OscillatorVariant variant) {
  OscillatorState state = oscillator_construct(48000.0, Waveform::Saw, variant, 0.0);
  const std::array<float, 4> inputs{110.0f, 0.0f, 0.0f, 0.0f};
  const std::array<float, 7> controls{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f};
  for (auto _ : run) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) sum += oscillator_step(state, inputs, controls);
    benchmark::DoNotOptimize(sum);
  }
  run.SetItemsProcessed(run.iterations() * kBlock);
  run.counters["ns/sample"] =
      benchmark::Counter(static_cast<double>(run.iterations() * kBlock),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(saw, original, OscillatorVariant::Original);
BENCHMARK_CAPTURE(saw, accurate, OscillatorVariant::Accurate);
BENCHMARK_CAPTURE(saw, native64, OscillatorVariant::Native64);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("saw/accurate", "saw/original");
  reporter.print_ratio("saw/native64", "saw/original");
  std::printf("state bytes: oscillator %zu\n", sizeof(veltrane::synth::OscillatorState));
  benchmark::Shutdown();
  return 0;
}
