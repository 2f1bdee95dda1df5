// Effect unit kernels on the audio thread: the resonance peak search over a
// 2048-bin spectrum (time per bin) and one step of the expander's gate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fx/kernels/resonance_peaks.hpp"
#include "core/fx/kernels/unit_kernels.hpp"

namespace {

using namespace veltrane::fx;

constexpr std::size_t kBins = 2048;

// Noise around -60 dB (about a third of the bins are local maxima, all of
// which the search refines and weighs) with a dozen resonances on top.
struct NoisySpectrum {
  std::vector<double> power;
  std::vector<double> cumulative;
  NoisySpectrum() : power(kBins), cumulative(kBins + 1, 0.0) {
    std::uint32_t seed = 12345;
    for (double& p : power) {
      seed = seed * 1664525u + 1013904223u;
      p = 1e-6 * (0.25 + static_cast<double>(seed >> 8) / 16777216.0);
    }
    for (std::size_t k = 24; k < kBins; k += 150) power[k] = 1e-3;
    for (std::size_t k = 0; k < kBins; ++k) cumulative[k + 1] = cumulative[k] + power[k];
  }
};

void BM_FindResonancePeaks(benchmark::State& state) {
  const NoisySpectrum spectrum;
  ResonanceSearchSettings settings;
  settings.detection_low_hz = 20;
  settings.detection_high_hz = 24000;
  settings.prominence_db = 6;
  settings.floor_db = -90;
  settings.maximum_cut_db = 12;
  settings.notch_q = 4;
  const double bin_hz = 48000.0 / (2 * kBins);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        find_resonance_peaks(spectrum.power, spectrum.cumulative, bin_hz, settings));
  }
  // Seconds per bin, which the table prints with its SI prefix (n).
  state.counters["per_bin"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(kBins),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindResonancePeaks);

void BM_ExpanderGateStep(benchmark::State& state) {
  ExpanderGateSettings settings;
  settings.threshold_db = -40;
  settings.hysteresis_db = 4;
  settings.ratio = 3;
  settings.knee_db = 6;
  settings.range_db = 30;
  settings.coefficients = {0.01, 0.001};
  settings.hold_frames = 480;
  // Crosses the threshold both ways so every path is taken.
  std::array<double, 64> levels{};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    levels[i] = -42 + 12 * std::sin(static_cast<double>(i) * 0.098);
  }
  ExpanderGateState gate;
  std::size_t i = 0;
  for (auto _ : state) {
    expander_gate_step(gate, settings, levels[i++ & 63]);
    benchmark::DoNotOptimize(gate);
  }
}
BENCHMARK(BM_ExpanderGateStep);

}  // namespace

BENCHMARK_MAIN();
