// Per-sample cost of the musical clock node with a steady musical position
// (the cached base phase) and with the position moving every sample, as a
// ratio; then the state bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/clock/musical_clock_node.hpp"

namespace veltrane::synth {
namespace {

// Shared by the loop in run_clock and the counter in report_per_sample. The two must agree, or the
// printed time is scaled wrongly.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state) {
  // The invariant rate is 256 times the iterations over the elapsed time, and kInvert turns that
  // into seconds per step: an iteration of 25.6 us reads as 100 ns.
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_clock(benchmark::State& state, bool moving) {
  MusicalClockNodeState clock = musical_clock_node_new(true);
  const std::array<float, 3> controls{3, 0.1f, 0.5f};
  std::array<float, 6> outputs{};
  VoiceClock voice{0, 12345.25, 128.0, 48000.0, true};
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) {
      voice.frames += 1;
      // 1/1024 is a power of two, so adding it to 12345.25 rounds nothing off and the position
      // differs on every step. One block advances it by 0.25. The position is not reset between
      // iterations.
      if (moving) voice.beat_base += 1.0 / 1024.0;
      musical_clock_step(clock, voice, controls, outputs);
    }
    benchmark::DoNotOptimize(outputs.data());
  }
  report_per_sample(state);
}

void BM_MusicalClockSteady(benchmark::State& state) { run_clock(state, false); }
BENCHMARK(BM_MusicalClockSteady);
void BM_MusicalClockMoving(benchmark::State& state) { run_clock(state, true); }
BENCHMARK(BM_MusicalClockMoving);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // Both names must match the registered functions exactly. A ratio of 1.5 means a moving position
  // costs half as much again as a steady one.
  reporter.print_ratio("BM_MusicalClockMoving", "BM_MusicalClockSteady");
  std::printf("\nstate bytes per kind\n  %-34s %zu\n", "MusicalClock",
              sizeof(veltrane::synth::MusicalClockNodeState));
  return 0;
}
