// One effect node at its defaults inside a graph, per stereo frame (48 kHz,
// 256-frame blocks), beside a naive loop of the kind's arithmetic measured in
// the same run: `gain` (level and pan), `mixer` (a multiply loop) and
// `stereo_width` (mid/side width with its bass filters off), `echo` (1000 ms
// capacity), `stereo_delay` (a plain stereo ring with one linear read per
// channel) and `flanger` (one sine-modulated cubic read per channel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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

EffectGraphRuntime single(const EffectKind& kind) {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, kind, {}, {{0, 1.0}}});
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
void run(benchmark::State& state, const EffectKind& kind, Frame&& reference) {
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
  run(state, effect_kind(EffectKindId::Gain), [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level * (1 - std::max(pan, 0.0))),
                                static_cast<float>(r * level * (1 + std::min(pan, 0.0)))};
  });
}

void BM_Mixer(benchmark::State& state) {
  double level = 1;
  benchmark::DoNotOptimize(level);
  run(state, effect_kind(EffectKindId::Mixer), [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level), static_cast<float>(r * level)};
  });
}

void BM_StereoWidth(benchmark::State& state) {
  double width = 1;
  benchmark::DoNotOptimize(width);
  run(state, effect_kind(EffectKindId::StereoWidth), [&](float l, float r) {
    const double mid = (l + r) * 0.5;
    const double side = (l - r) * 0.5 * width;
    return std::array<float, 2>{static_cast<float>(mid + side), static_cast<float>(mid - side)};
  });
}

// A stereo ring with one linear read per channel and plain feedback.
struct NaiveRing {
  std::vector<float> left, right;
  std::size_t write = 0;
  explicit NaiveRing(std::size_t frames) : left(frames), right(frames) {}
  float read(const std::vector<float>& line, double delay) const {
    const auto whole = static_cast<std::size_t>(delay);
    const double t = delay - static_cast<double>(whole);
    const std::size_t n = line.size();
    const float a = line[(write + n - whole) % n];
    const float b = line[(write + n - whole - 1) % n];
    return static_cast<float>(a + (b - a) * t);
  }
  std::array<float, 2> frame(float l, float r, double delay_left, double delay_right) {
    const float wl = read(left, delay_left);
    const float wr = read(right, delay_right);
    left[write] = l + 0.35f * wl;
    right[write] = r + 0.35f * wr;
    write = (write + 1) % left.size();
    return {l * 0.75f + wl * 0.25f, r * 0.75f + wr * 0.25f};
  }
};

void BM_Echo(benchmark::State& state) {
  NaiveRing ring(48004);
  run(state, EffectKind{EchoKind{1000}},
      [&](float l, float r) { return ring.frame(l, r, 16800.0, 16800.0); });
}

void BM_StereoDelay(benchmark::State& state) {
  NaiveRing ring(96300);
  run(state, effect_kind(EffectKindId::StereoDelay),
      [&](float l, float r) { return ring.frame(l, r, 16320.0, 20880.0); });
}

// One sine-modulated Catmull-Rom read per channel.
void BM_Flanger(benchmark::State& state) {
  std::vector<float> left(963), right(963);
  std::size_t write = 0;
  double phase = 0;
  const auto cubic = [&](const std::vector<float>& line, double delay) {
    const auto a = static_cast<std::size_t>(delay);
    const auto t = static_cast<float>(delay - static_cast<double>(a));
    const std::size_t n = line.size();
    const auto at = [&](std::size_t k) { return line[(write + n - k) % n]; };
    const float pm = at(a - 1), p0 = at(a), p1 = at(a + 1), p2 = at(a + 2);
    const float m0 = (p1 - pm) * 0.5f, m1 = (p2 - p0) * 0.5f;
    const float c3 = m1 + m0 - 2 * (p1 - p0), c2 = 3 * (p1 - p0) - 2 * m0 - m1;
    return ((c3 * t + c2) * t + m0) * t + p0;
  };
  run(state, effect_kind(EffectKindId::Flanger), [&](float l, float r) {
    const double theta = 6.283185307179586 * phase;
    phase += 0.24 / 48000;
    if (phase >= 1) phase -= 1;
    const double wl = cubic(left, 182.4 + 139.2 * std::sin(theta));
    const double wr = cubic(right, 182.4 + 139.2 * std::cos(theta));
    left[write] = l + static_cast<float>(0.5 * wl);
    right[write] = r + static_cast<float>(0.5 * wr);
    write = (write + 1) % left.size();
    return std::array<float, 2>{static_cast<float>(0.5 * (l + wl)),
                                static_cast<float>(0.5 * (r + wr))};
  });
}

BENCHMARK(BM_Gain);
BENCHMARK(BM_Mixer);
BENCHMARK(BM_StereoWidth);
BENCHMARK(BM_Echo);
BENCHMARK(BM_StereoDelay);
BENCHMARK(BM_Flanger);

}  // namespace

BENCHMARK_MAIN();
