// Cost of the per-sample band-limited wavetable read, the audio-thread work
// of every wavetable node: a block of reads at a fixed pitch, across the
// level bands (level 0 alone, a blended band, the last level alone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/synth/sources/wavetable_bank.hpp"

namespace {

using veltrane::synth::WavetableBank;
using veltrane::synth::WavetableSpec;

const WavetableBank& bench_bank() {
  static const WavetableBank bank = [] {
    WavetableSpec spec;
    spec.id = 1;
    constexpr std::size_t kLength = 2048;
    for (int frame = 0; frame < 8; ++frame) {
      std::vector<float> samples(kLength);
      for (std::size_t i = 0; i < kLength; ++i) {
        const double x = static_cast<double>(i) / kLength;
        samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * x) +
                                        0.1 * frame * std::sin(2 * std::numbers::pi * 17 * x));
      }
      spec.frames.push_back(std::move(samples));
    }
    return veltrane::synth::build_wavetable_bank(spec);
  }();
  return bank;
}

void BM_WavetableBankRead(benchmark::State& state) {
  const WavetableBank& bank = bench_bank();
  const float frequency = static_cast<float>(state.range(0));
  constexpr float kRate = 48000.0f;
  constexpr int kBlock = 1024;
  const double step = frequency / kRate;
  double phase = 0.0;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      sum += veltrane::synth::wavetable_bank_read(bank, phase, 0.37f, frequency, kRate);
      phase += step;
      if (phase >= 1.0) phase -= 1.0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WavetableBankRead)->Arg(10)->Arg(440)->Arg(15000);

}  // namespace

BENCHMARK_MAIN();
