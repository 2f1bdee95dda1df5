// The resonance suppressor at its defaults inside a graph (48 kHz, 256-frame
// blocks) on a tone pair with two narrow resonances, so that notches follow
// them: its mean cost per stereo frame and its worst single frame over 10 s,
// each beside one FFTW real transform of N = 2048 measured in the same run
// (the whole-transform cost a frame never pays). Also the bytes and
// allocations one node adds to a graph. It checks that notches were cutting
// and analyses ran before it prints.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"

namespace {

using namespace veltrane::fx;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kFrameSize = 2048;

std::vector<float> resonant_input(std::size_t frames) {
  std::vector<float> v(frames);
  std::uint32_t seed = 3;
  for (std::size_t i = 0; i < frames; ++i) {
    // A fixed seed and unsigned wraparound give the same noise in every run.
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 48000.0;
    // seed >> 8 leaves 24 bits and 16777216 is 2^24, so the noise lies in [-0.01, 0.01), well
    // below the tones at 0.3 and 0.2.
    v[i] = static_cast<float>(0.3 * std::sin(2 * 3.141592653589793 * 2500 * t) +
                              0.2 * std::sin(2 * 3.141592653589793 * 4100 * t) +
                              (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02);
  }
  return v;
}

EffectGraphRuntime suppressor_graph() {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  // The empty parameter list leaves the suppressor at its defaults. It is appended second, and the
  // checks below rely on finding it at nodes[1].
  doc.nodes.push_back({1, effect_kind(EffectKindId::ResonanceSuppressor), {}, {{0, 1.0}}});
  return std::move(*build_effect_graph_runtime(std::move(*compile_effect_graph(doc, 48000))));
}

// One FFTW single-precision real transform of 2048 values, best of many.
double fftw_transform_ns() {
  std::vector<float> in(kFrameSize);
  // A real transform of N values yields N / 2 + 1 complex bins, here 1025.
  fftwf_complex* out = fftwf_alloc_complex(kFrameSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFrameSize, in.data(), out, FFTW_MEASURE);
  // Filled only after planning, because FFTW_MEASURE runs trial transforms that overwrite the
  // arrays.
  for (std::size_t i = 0; i < kFrameSize; ++i) in[i] = static_cast<float>(i % 17) * 0.01f;
  double best = 1e300;
  // Each round averages 100 transforms to dilute the clock reads, and the fastest of 50 rounds is
  // kept so that interrupted rounds drop out.
  for (int round = 0; round < 50; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; ++k) {
      fftwf_execute(plan);
      benchmark::DoNotOptimize(out[3][0]);
    }
    best = std::min(
        best,
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
            100);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  return best;
}

bool suppressor_cutting(const EffectGraphRuntime& runtime) {
  const auto& unit = std::get<ResonanceSuppressor>(runtime.nodes[1].unit);
  // Two notches, one for each tone in the input.
  return std::count_if(unit.notches.begin(), unit.notches.end(),
                       [](const ResonanceNotch& notch) { return notch.depth > 0.1; }) >= 2;
}

void BM_ResonanceSuppressor(benchmark::State& state) {
  const std::vector<float> tone = resonant_input(48000);
  EffectGraphRuntime runtime = suppressor_graph();
  // One second of untimed warm-up lets the notches form before the clock starts.
  for (const float x : tone) effect_graph_process_frame(runtime, x, x);
  std::size_t at = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      const float x = tone[at];
      // The tone lasts exactly one second, in which both sines complete whole cycles (2500 and
      // 4100), so wrapping causes no phase jump.
      at = at + 1 == tone.size() ? 0 : at + 1;
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, x, x));
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  // Looks at the state after the last timed frame; on failure no counters are reported.
  if (!suppressor_cutting(runtime)) {
    state.SkipWithError("no notches were cutting");
    return;
  }
  const double transform = fftw_transform_ns();
  state.counters["ns_per_frame"] = ns;
  state.counters["fftw_ns"] = transform;
  state.counters["ratio"] = ns / transform;
}

// The worst single frame over 10 s, timed frame by frame.
void BM_ResonanceSuppressorWorstFrame(benchmark::State& state) {
  const std::vector<float> tone = resonant_input(480000);
  double worst = 0, total = 0;
  std::uint64_t analyses = 0;
  for (auto _ : state) {
    // A fresh runtime without warm-up, so the first analyses and the forming of the notches count
    // towards the worst frame.
    EffectGraphRuntime runtime = suppressor_graph();
    auto& unit = std::get<ResonanceSuppressor>(runtime.nodes[1].unit);
    for (const float x : tone) {
      // Read before the clock starts, to be compared with the stage after the frame.
      const auto before = unit.analyzer->stage;
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, x, x));
      const double ns =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
              .count();
      // A plain maximum: a single frame interrupted by the system sets it, whereas the transform
      // it is compared with is a fastest round.
      worst = std::max(worst, ns);
      total += ns;
      // Adds 1 when this frame took the analyzer from Transforming back to Idle, which counts
      // finished analyses.
      analyses +=
          before == ResonanceStage::Transforming && unit.analyzer->stage == ResonanceStage::Idle;
    }
    if (!suppressor_cutting(runtime) || analyses == 0) {
      state.SkipWithError("no analyses or notches");
      return;
    }
  }
  const double transform = fftw_transform_ns();
  state.counters["worst_frame_ns"] = worst;
  // Divides by the frames of one pass, which is right only for a single iteration. Each frame's
  // time also includes clock overhead.
  state.counters["mean_frame_ns"] = total / static_cast<double>(tone.size());
  state.counters["fftw_ns"] = transform;
  // Below 1, even the slowest frame cost less than one whole transform.
  state.counters["worst_ratio"] = worst / transform;
  state.counters["analyses"] = static_cast<double>(analyses);
}

void BM_ResonanceNodeFootprint(benchmark::State& state) {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, effect_kind(EffectKindId::ResonanceSuppressor), {}, {{0, 1.0}}});
  // The same graph without the suppressor. Subtracting its footprint removes what the input node
  // and the graph itself need, leaving the node and its connection.
  const EffectDocument bare{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 0};
  veltrane::storage::StorageSize with, without;
  for (auto _ : state) {
    with = compile_effect_graph_for_runtime(doc, 48000)->footprint;
    without = compile_effect_graph_for_runtime(bare, 48000)->footprint;
    benchmark::DoNotOptimize(with);
  }
  state.counters["bytes"] = static_cast<double>(with.bytes - without.bytes);
  state.counters["allocations"] = static_cast<double>(with.allocations - without.allocations);
}

BENCHMARK(BM_ResonanceSuppressor);
// Iterations(1) is required: worst, total and analyses are kept across iterations, so a second
// pass would double the reported mean.
BENCHMARK(BM_ResonanceSuppressorWorstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResonanceNodeFootprint);

}  // namespace

BENCHMARK_MAIN();
