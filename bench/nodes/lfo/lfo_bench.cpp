// Per-sample cost of the LFO on its legacy and accurate phase laws, each as a
// ratio to a plain binary32 sinf phase loop; then the state bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/lfo/lfo.hpp"

namespace veltrane::synth {
namespace {

// Times blocks of 256 LFO samples under two phase laws and, as the reference, a plain float sine
// loop over blocks of the same length. Because the length is shared, the ratio of two block times
// is also the ratio per sample. The BENCHMARK macros register the runs before main starts, and
// main prints the ratios from the recorded times.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state) {
  // The inverted rate is time / (iterations * 256): a block of 2.56 us shows as 10 ns.
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainSinfPhase(benchmark::State& state) {
  float phase = 0.0f;
  const float increment = 3.0f / 48000.0f;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int n = 0; n < kBlock; ++n) {
      sum += std::sin(6.2831855f * phase);
      phase += increment;
      // The increment is 0.0000625, so one subtraction brings the phase below 1, and it keeps the
      // fraction that a reset to 0 would drop.
      if (phase >= 1.0f) phase -= 1.0f;
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_sample(state);
}
BENCHMARK(BM_PlainSinfPhase);

void run_lfo(benchmark::State& state, LfoPhaseLaw law) {
  LfoState lfo = lfo_new(48000.0, LfoWaveform::Sine, 3.0f, law);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int n = 0; n < kBlock; ++n) {
      // Set again for each sample although the value stays the same, so the LFO times include a
      // frequency update.
      lfo_set_frequency(lfo, 3.0f);
      sum += lfo_step(lfo);
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_sample(state);
}

void BM_LfoLegacy(benchmark::State& state) { run_lfo(state, LfoPhaseLaw::LegacyF32); }
BENCHMARK(BM_LfoLegacy);
void BM_LfoAccurate(benchmark::State& state) { run_lfo(state, LfoPhaseLaw::Accurate); }
BENCHMARK(BM_LfoAccurate);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  reporter.print_ratio("BM_LfoLegacy", "BM_PlainSinfPhase");
  reporter.print_ratio("BM_LfoAccurate", "BM_PlainSinfPhase");
  std::printf("\nstate bytes per kind\n  %-34s %zu\n", "Lfo", sizeof(veltrane::synth::LfoState));
  return 0;
}
