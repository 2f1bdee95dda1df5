// Per-sample cost of the unison stack of 1, 7 and 16 oscillators, each as a
// ratio to n plain PolyBLEP oscillator samples in the same run, with steady
// settings (the caches hold). Then the state bytes of a stack of 16.
// "per_sample" is the time for one node step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/unison/unison.hpp"

namespace veltrane::synth {
namespace {

// The stack and its reference are both run for the same oscillator counts, with inputs and
// controls constant during the timed loop. Bank and oscillators live outside that loop, so phases
// continue from block to block. main pairs the two results by count, so a ratio shows what the
// stack adds over bare oscillators and not the growth with n.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state) {
  // Time for one step of the whole stack, not for one oscillator: at n = 16 it covers all 16.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> unison_controls(std::size_t n) {
  // Eleven shared values, then six for each oscillator: n = 16 gives 11 + 96 = 107 controls.
  std::vector<float> c{1, 0, 0, 1, 0.5f, 0, 0, 15, 0.6f, 0, 1};
  for (std::size_t i = 0; i < n; ++i) c.insert(c.end(), {1, 0, 1, 0, 0, 0});
  return c;
}

void BM_Unison(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<float> controls = unison_controls(n);
  UnisonBank bank = unison_new(48000.0, Waveform::Saw, n, controls);
  const std::array<float, kUnisonInputs> inputs{220, 0, 0, 0, 0, 0};
  // Two values more than there are oscillators, so 18 for n = 16.
  std::vector<float> outputs(n + 2);
  for (auto _ : state) {
    for (int s = 0; s < kBlock; ++s) {
      unison_step(bank, inputs, controls, outputs);
      benchmark::DoNotOptimize(outputs.data());
    }
  }
  report_per_sample(state);
}
// Each Arg becomes a suffix of the benchmark name, such as BM_Unison/7. The counts must agree with
// those of BM_PolyBlepOscillators and the list in main.
BENCHMARK(BM_Unison)->Arg(1)->Arg(7)->Arg(16);

void BM_PolyBlepOscillators(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<PolyBlepOscillator> oscillators(n);
  for (std::size_t i = 0; i < n; ++i) {
    oscillators[i].waveform = Waveform::Saw;
    // Frequencies are 1 Hz apart, from 220 up to 235 for 16 oscillators, so the oscillators do not
    // run in step.
    oscillator_set_frequency_f32(oscillators[i], 220.0f + static_cast<float>(i));
  }
  for (auto _ : state) {
    for (int s = 0; s < kBlock; ++s) {
      for (PolyBlepOscillator& oscillator : oscillators) {
        benchmark::DoNotOptimize(polyblep_oscillator_sample(oscillator));
      }
    }
  }
  report_per_sample(state);
}
BENCHMARK(BM_PolyBlepOscillators)->Arg(1)->Arg(7)->Arg(16);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  for (const char* n : {"1", "7", "16"}) {
    // Builds names such as BM_Unison/7 and BM_PolyBlepOscillators/7; a count missing from either
    // registration would have no time to divide.
    reporter.print_ratio(std::string("BM_Unison/") + n, std::string("BM_PolyBlepOscillators/") + n);
  }
  std::printf("\nstate bytes\n");
  std::printf("  unison bank            %zu + %zu per oscillator\n",
              sizeof(veltrane::synth::UnisonBank), sizeof(veltrane::synth::UnisonVoice));
  std::printf("  unison of 16           %zu\n",
              sizeof(veltrane::synth::UnisonBank) + 16 * sizeof(veltrane::synth::UnisonVoice));
  return 0;
}
