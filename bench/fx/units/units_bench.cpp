// One effect node at its defaults inside a graph, per stereo frame (48 kHz,
// 256-frame blocks), beside a naive loop of the kind's arithmetic measured in
// the same run: `gain` (level and pan), `mixer` (a multiply loop) and
// `stereo_width` (mid/side width with its bass filters off).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "core/fx/runtime/effect_graph_runtime.hpp"

namespace {

using namespace veltrane::fx;
constexpr std::size_t kBlock = 256;

std::vector<float> input() {
  std::vector<float> v(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) v[i] = static_cast<float>(i % 23) * 0.01f - 0.1f;
  return v;
}

EffectGraphRuntime single(EffectKindId kind) {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, effect_kind(kind), {}, {{0, 1.0}}});
  return std::move(*build_effect_graph_runtime(std::move(*compile_effect_graph(doc, 48000))));
}

template <class Frame>
double naive_ns(Frame&& frame) {
  const std::vector<float> in = input();
  constexpr int kRounds = 4000;
  float sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      const auto out = frame(in[f], -in[f]);
      sink += out[0] - out[1];
    }
    benchmark::DoNotOptimize(sink);
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         (kRounds * kBlock);
}

template <class Frame>
void run(benchmark::State& state, EffectKindId kind, Frame&& reference) {
  EffectGraphRuntime runtime = single(kind);
  const std::vector<float> in = input();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, in[f], -in[f]));
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  const double naive = naive_ns(reference);
  state.counters["ns_per_frame"] = ns;
  state.counters["naive_ns"] = naive;
  state.counters["ratio"] = ns / naive;
}

void BM_Gain(benchmark::State& state) {
  double level = 1, pan = 0;
  benchmark::DoNotOptimize(level);
  benchmark::DoNotOptimize(pan);
  run(state, EffectKindId::Gain, [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level * (1 - std::max(pan, 0.0))),
                                static_cast<float>(r * level * (1 + std::min(pan, 0.0)))};
  });
}

void BM_Mixer(benchmark::State& state) {
  double level = 1;
  benchmark::DoNotOptimize(level);
  run(state, EffectKindId::Mixer, [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level), static_cast<float>(r * level)};
  });
}

void BM_StereoWidth(benchmark::State& state) {
  double width = 1;
  benchmark::DoNotOptimize(width);
  run(state, EffectKindId::StereoWidth, [&](float l, float r) {
    const double mid = (l + r) * 0.5;
    const double side = (l - r) * 0.5 * width;
    return std::array<float, 2>{static_cast<float>(mid + side), static_cast<float>(mid - side)};
  });
}

BENCHMARK(BM_Gain);
BENCHMARK(BM_Mixer);
BENCHMARK(BM_StereoWidth);

}  // namespace

BENCHMARK_MAIN();
