// Cost of preparing a moment20 wavetable (reconstruction storage plus mixture
// template) against building the mip bank of the same asset, and of one
// rigorous enclosure read against one bank read. The preparation benchmarks
// report the asset's charged bytes and allocations, the heap peak while
// preparing and the heap the prepared asset keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/support/heap_peak.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/sources/wavetable_bank.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "core/synth/sources/wavetable_mixture_shape.hpp"
#include "core/synth/sources/wavetable_reconstruction.hpp"

namespace {

using veltrane::interval::Enclosure;
using veltrane::synth::WavetableSpec;

// Makes frames that each hold one period of three sines, at harmonics 1, 17 and 101. The length
// should stay above 202 samples, or harmonic 101 would alias; the shortest used here is 256.
WavetableSpec bench_spec(int frames, std::size_t length) {
  WavetableSpec spec;
  spec.id = 1;
  for (int frame = 0; frame < frames; ++frame) {
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) {
      const double x = static_cast<double>(i) / static_cast<double>(length);
      // Harmonic 17 grows with the frame number, from nothing in frame 0 to 1.5 in frame 15, so no
      // two frames are equal.
      samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * x) +
                                      0.1 * frame * std::sin(2 * std::numbers::pi * 17 * x) +
                                      0.05 * std::sin(2 * std::numbers::pi * 101 * x));
    }
    spec.frames.push_back(std::move(samples));
  }
  return spec;
}

// Args: frames, frame length.
void BM_MipBank(benchmark::State& state) {
  const WavetableSpec spec =
      bench_spec(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  // The spec is made before the loop. The bank is built and freed within each iteration, so both
  // count towards the time.
  for (auto _ : state) {
    auto bank = veltrane::synth::build_wavetable_bank(spec);
    benchmark::DoNotOptimize(bank.levels.data());
  }
}
BENCHMARK(BM_MipBank)->Args({16, 4096})->Args({8, 256})->Unit(benchmark::kMillisecond);

void BM_ReconstructionAndTemplate(benchmark::State& state) {
  const WavetableSpec spec =
      bench_spec(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::size_t peak = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    // A new peak counter and a new starting level in each iteration keep one pass from adding to
    // the figures of the next.
    veltrane::bench::HeapPeak heap;
    const std::size_t before = veltrane::bench::g_live_heap_bytes;
    auto storage = veltrane::synth::prepare_wavetable_reconstruction(spec);
    auto mixture = veltrane::synth::prepare_wavetable_mixture(*storage);
    if (!mixture) {
      state.SkipWithError("mixture preparation failed");
      return;
    }
    benchmark::DoNotOptimize(mixture->get());
    // Both figures are taken while storage and mixture are still alive. Later, the kept bytes
    // would no longer include them. The counters show the values of the last iteration.
    peak = heap.bytes();
    kept = veltrane::bench::g_live_heap_bytes - before;
  }
  // Worked out after the loop, so finding the charged size adds nothing to the measured time.
  const auto shape = veltrane::synth::wavetable_mixture_shape(spec);
  state.counters["charged_bytes"] = static_cast<double>(shape->size.bytes);
  state.counters["charged_allocations"] = static_cast<double>(shape->size.allocations);
  state.counters["heap_peak_bytes"] = static_cast<double>(peak);
  // What the prepared storage and template hold on the heap (usable block
  // sizes), beside what they are charged.
  state.counters["kept_heap_bytes"] = static_cast<double>(kept);
}
// The fixed iteration count becomes part of the benchmark's name, as /iterations:2, and main looks
// the results up by that name.
BENCHMARK(BM_ReconstructionAndTemplate)
    ->Args({16, 4096})
    ->Args({8, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One table of 8 frames with 2048 samples for both read benchmarks, so their ratio compares reads
// of the same asset.
const WavetableSpec& read_spec() {
  static const WavetableSpec spec = bench_spec(8, 2048);
  return spec;
}

void BM_BankRead(benchmark::State& state) {
  static const auto bank = veltrane::synth::build_wavetable_bank(read_spec());
  double phase = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        veltrane::synth::wavetable_bank_read(bank, phase, 0.37f, 440.0f, 48000.0f));
    // Moves on a little each time so that reads do not stay at one spot. The step is far below 1,
    // so a single subtraction brings the phase back into [0, 1).
    phase += 0.0091;
    if (phase >= 1.0) phase -= 1.0;
  }
}
BENCHMARK(BM_BankRead);

// Arg: phase width in 1/1000 turns (1 is a point-like interval, 200 a wide
// one).
void BM_EnclosureRead(benchmark::State& state) {
  static const auto mixture = [] {
    auto storage = veltrane::synth::prepare_wavetable_reconstruction(read_spec());
    return *veltrane::synth::prepare_wavetable_mixture(*storage);
  }();
  // Arg 0 gives intervals whose ends coincide. Arg 200 gives 0.2: the first phase interval is
  // [0.1, 0.3], the second interval [0.37, 0.57] and the frequency 440 to 528, since there the
  // width acts as a factor.
  const double width = static_cast<double>(state.range(0)) / 1000.0;
  double phase = 0.1;
  for (auto _ : state) {
    const auto read = veltrane::synth::reconstruction_enclosure_read(
        mixture->enclosures, Enclosure{phase, phase + width}, Enclosure{0.37, 0.37 + width},
        Enclosure{440.0, 440.0 * (1.0 + width)}, 48000.0);
    benchmark::DoNotOptimize(read);
    phase += 0.0091;
    // Only the lower end is wrapped. With a width of 0.2 the upper end can pass 1, as in [0.95,
    // 1.15].
    if (phase >= 1.0) phase -= 1.0;
  }
}
BENCHMARK(BM_EnclosureRead)->Arg(0)->Arg(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  // The reporter has to be passed in here, as the ratios below are taken from the times it records
  // during the run.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The names must match the registered ones exactly, including arguments and iteration suffix.
  // Changing an Args pair or the Iterations call above means changing these strings too.
  reporter.print_ratio("BM_ReconstructionAndTemplate/16/4096/iterations:2", "BM_MipBank/16/4096",
                       60);
  reporter.print_ratio("BM_ReconstructionAndTemplate/8/256/iterations:2", "BM_MipBank/8/256", 60);
  reporter.print_ratio("BM_EnclosureRead/0", "BM_BankRead", 60);
  reporter.print_ratio("BM_EnclosureRead/200", "BM_BankRead", 60);
  return 0;
}
