// Per-sample cost of the sync oscillator (saw, Hard sync) with each source
// filter, as ratios to a naive saw and to the PolyBLEP oscillator in the same
// run, and of the multi-wave oscillator against four naive waves of one
// phase. Then the state bytes of both kinds. "per_sample" is the time for
// one node step.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/sync/sync_oscillator.hpp"

namespace veltrane::synth {
namespace {

// Two shared runners, run_sync and run_multi_wave, take the source filter law as a parameter and
// step their oscillator with the same constant controls. Each oscillator is built outside the
// timed loop and keeps its state across blocks. The reference loops handle the same 256 samples
// per iteration, so times can be divided directly. main prints the ratios only after the run has
// filled the reporter.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state) {
  // The counter is elapsed time over (256 x iterations); without the invert flag it would read as
  // samples per second.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Ratio 1, Hard sync, following ratio 2.37: an event on most leading cycles.
constexpr std::array<float, kSyncControls> kControls{1, 0, 0, 1, 0.5f, 0, 1, 2.37f,
                                                     0, 0, 0, 1, 0,    1, 0};

void run_sync(benchmark::State& state, SourceFilterLaw law) {
  SyncOscillatorState sync = sync_oscillator_new(48000.0, Waveform::Saw, law, kControls, false);
  // Only the first input is set, to 220; the remaining ones are value-initialized to zero.
  std::array<float, kSyncInputs> inputs{220};
  std::array<float, kSyncOscillatorOutputs> outputs{};
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      sync_oscillator_step(sync, inputs, kControls, outputs);
      // Placed inside the sample loop so that each step's outputs count as used, as in the
      // reference loops.
      benchmark::DoNotOptimize(outputs);
    }
  }
  report_per_sample(state);
}
void BM_SyncClassicSaw(benchmark::State& state) { run_sync(state, SourceFilterLaw::Classic); }
void BM_SyncEnhancedSaw(benchmark::State& state) { run_sync(state, SourceFilterLaw::Enhanced); }
BENCHMARK(BM_SyncClassicSaw);
BENCHMARK(BM_SyncEnhancedSaw);

void run_multi_wave(benchmark::State& state, SourceFilterLaw law) {
  // Takes no waveform, unlike sync_oscillator_new: this kind fills kMultiWaveOutputs outputs per
  // step, which is why its reference computes four waves.
  MultiWaveOscillatorState multi = multi_wave_oscillator_new(48000.0, law, kControls, false);
  std::array<float, kSyncInputs> inputs{220};
  std::array<float, kMultiWaveOutputs> outputs{};
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      multi_wave_step(multi, inputs, kControls, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  report_per_sample(state);
}
void BM_MultiWaveClassic(benchmark::State& state) {
  run_multi_wave(state, SourceFilterLaw::Classic);
}
void BM_MultiWaveEnhanced(benchmark::State& state) {
  run_multi_wave(state, SourceFilterLaw::Enhanced);
}
BENCHMARK(BM_MultiWaveClassic);
BENCHMARK(BM_MultiWaveEnhanced);

void BM_NaiveSaw(benchmark::State& state) {
  double phase = 0.0;
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      // 220 x 2.37 = 521.4 Hz, the leading frequency times the following ratio in kControls. The
      // increment is about 0.0109, so the saw wraps roughly every 92 samples and one subtraction
      // suffices.
      phase += 220.0 * 2.37 / 48000.0;
      if (phase >= 1.0) phase -= 1.0;
      // Maps phase 0 to -1 and 0.5 to 0, approaching 1 just before the wrap. There is no smoothing
      // of the jump, so this is the cheapest saw to compare with.
      benchmark::DoNotOptimize(2.0 * phase - 1.0);
    }
  }
  report_per_sample(state);
}
BENCHMARK(BM_NaiveSaw);

void BM_PolyBlepSaw(benchmark::State& state) {
  PolyBlepOscillator oscillator;
  oscillator.waveform = Waveform::Saw;
  // The same 521.4 Hz as the naive saw, so both references run at one pitch.
  oscillator_set_frequency_f32(oscillator, 220.0f * 2.37f);
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      benchmark::DoNotOptimize(polyblep_oscillator_sample(oscillator));
    }
  }
  report_per_sample(state);
}
BENCHMARK(BM_PolyBlepSaw);

void BM_FourNaiveWaves(benchmark::State& state) {
  double phase = 0.0;
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      phase += 220.0 / 48000.0;
      if (phase >= 1.0) phase -= 1.0;
      // Sine, saw, square and triangle from a single phase. Each is consumed on its own, so none
      // of the four can be optimized away.
      benchmark::DoNotOptimize(std::sin(2.0 * std::numbers::pi * phase));
      benchmark::DoNotOptimize(2.0 * phase - 1.0);
      benchmark::DoNotOptimize(phase < 0.5 ? 1.0 : -1.0);
      // Triangle: phase 0 gives -1, 0.25 gives 0, 0.5 gives 1, and the second half falls back to
      // -1.
      benchmark::DoNotOptimize(1.0 - 4.0 * std::fabs(phase - 0.5));
    }
  }
  report_per_sample(state);
}
BENCHMARK(BM_FourNaiveWaves);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // Each filter law is set against both references, which yields four lines; the multi-wave ratios
  // follow with their own reference.
  for (const char* sync : {"BM_SyncClassicSaw", "BM_SyncEnhancedSaw"}) {
    reporter.print_ratio(sync, "BM_NaiveSaw");
    reporter.print_ratio(sync, "BM_PolyBlepSaw");
  }
  reporter.print_ratio("BM_MultiWaveClassic", "BM_FourNaiveWaves");
  reporter.print_ratio("BM_MultiWaveEnhanced", "BM_FourNaiveWaves");
  std::printf("\nstate bytes\n");
  std::printf("  sync_oscillator        %zu\n", sizeof(veltrane::synth::SyncOscillatorState));
  std::printf("  multi_wave_oscillator  %zu\n", sizeof(veltrane::synth::MultiWaveOscillatorState));
  return 0;
}
