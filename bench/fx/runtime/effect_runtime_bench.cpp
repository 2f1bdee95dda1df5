// The effect graph runtime per stereo frame (48 kHz, 256-frame blocks): the
// passthrough, an 8-node gain/width/mixer chain and a 64-node graph with 256
// connections, one frame at a time ("ratio") and through the block path
// ("block_ratio"), each against a plain loop of the same arithmetic measured
// in the same run. Also the hand-over of a 64-node
// replacement, 256 live parameter changes, the base patch's render_block
// with and without the 8-node chain on its master bus, and the footprints.
// The five-kind chain (equalizer, compressor, chorus, reverb, true-peak
// limiter) one frame at a time and through the block path, against the sum
// of the five kinds' naive loops measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/fx/naive_references.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace {

using namespace veltrane::fx;
using P = EffectParameterId;
constexpr std::size_t kBlock = 256;

EffectNodeSpec node(std::uint32_t id, EffectKindId kind, std::vector<EffectConnection> inputs,
                    EffectParameters values = {}) {
  return {id, effect_kind(kind), std::move(values), std::move(inputs)};
}

EffectDocument chain8() {
  EffectDocument doc{18, {node(0, EffectKindId::Input, {})}, 7};
  doc.nodes.push_back(node(1, EffectKindId::Gain, {{0, 1}}, {{P::Level, 0.9}, {P::Pan, 0.1}}));
  doc.nodes.push_back(node(2, EffectKindId::StereoWidth, {{1, 1}}, {{P::Width, 1.4}}));
  doc.nodes.push_back(node(3, EffectKindId::Gain, {{2, 1}}, {{P::Level, 1.1}}));
  doc.nodes.push_back(node(4, EffectKindId::Mixer, {{3, 0.5}, {1, 0.5}}));
  doc.nodes.push_back(node(5, EffectKindId::StereoWidth, {{4, 1}}, {{P::Width, 0.8}}));
  doc.nodes.push_back(node(6, EffectKindId::Gain, {{5, 1}}));
  doc.nodes.push_back(node(7, EffectKindId::Mixer, {{6, 1}, {0, 0.25}}));
  return doc;
}

// 63 gains in a chain; each of 193 extra connections feeds a later node
// from an earlier one.
EffectDocument graph64() {
  EffectDocument doc{18, {node(0, EffectKindId::Input, {})}, 63};
  for (std::uint32_t i = 1; i < 64; ++i) {
    doc.nodes.push_back(node(i, EffectKindId::Mixer, {{i - 1, 0.5}}));
  }
  std::size_t extra = 256 - 63;
  for (std::uint32_t i = 2; extra > 0; i = i % 62 + 2) {
    doc.nodes[i].inputs.push_back({i - 2, 0.125});
    --extra;
  }
  return doc;
}

EffectGraphRuntime build(const EffectDocument& doc) {
  return std::move(*build_effect_graph_runtime(std::move(*compile_effect_graph(doc, 48000))));
}

std::vector<float> input() {
  std::vector<float> v(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) v[i] = static_cast<float>(i % 17) * 0.01f - 0.08f;
  return v;
}

// The graph's arithmetic without the runtime: weighted sums and gains.
double plain_loop_ns(const EffectDocument& doc) {
  const std::vector<float> in = input();
  std::vector<double> out_l(doc.nodes.size()), out_r(doc.nodes.size());
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRounds = 2000;
  double sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      for (std::size_t n = 0; n < doc.nodes.size(); ++n) {
        double l = n == 0 ? in[f] : 0.0, r = l;
        for (const EffectConnection& c : doc.nodes[n].inputs) {
          l += out_l[c.source] * c.gain;
          r += out_r[c.source] * c.gain;
        }
        out_l[n] = static_cast<float>(l);
        out_r[n] = static_cast<float>(r);
      }
      sink += out_l.back();
    }
  }
  benchmark::DoNotOptimize(sink);
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / (kRounds * kBlock);
}

// Whether the block path gives the frame path's bits over the first blocks.
bool block_path_matches(const EffectDocument& doc) {
  const std::vector<float> in = input();
  EffectGraphRuntime framed = build(doc);
  EffectGraphRuntime blocked = build(doc);
  std::vector<float> left(kBlock), right(kBlock);
  for (int check = 0; check < 8; ++check) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      left[f] = in[f];
      right[f] = -in[f];
    }
    effect_graph_process_block(blocked, left, right);
    for (std::size_t f = 0; f < kBlock; ++f) {
      const StereoFrame y = effect_graph_process_frame(framed, in[f], -in[f]);
      if (std::bit_cast<std::uint32_t>(y[0]) != std::bit_cast<std::uint32_t>(left[f]) ||
          std::bit_cast<std::uint32_t>(y[1]) != std::bit_cast<std::uint32_t>(right[f])) {
        return false;
      }
    }
  }
  return true;
}

// The block path over `rounds` blocks, in ns per frame.
double block_path_ns(const EffectDocument& doc, std::uint64_t rounds) {
  const std::vector<float> in = input();
  EffectGraphRuntime runtime = build(doc);
  std::vector<float> left(kBlock), right(kBlock);
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t round = 0; round < rounds; ++round) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      left[f] = in[f];
      right[f] = -in[f];
    }
    effect_graph_process_block(runtime, left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         static_cast<double>(rounds * kBlock);
}

void run_frames(benchmark::State& state, const EffectDocument& doc) {
  EffectGraphRuntime runtime = build(doc);
  const std::vector<float> in = input();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, in[f], -in[f]));
    }
  }
  const double frames = static_cast<double>(state.iterations() * kBlock);
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      frames;
  if (!block_path_matches(doc)) {
    state.SkipWithError("the block path differs from the frame path");
    return;
  }
  const double block = block_path_ns(doc, std::max<std::uint64_t>(state.iterations(), 16));
  const double reference = plain_loop_ns(doc);
  state.counters["ns_per_frame"] = ns;
  state.counters["reference_ns"] = reference;
  state.counters["ratio"] = ns / reference;
  state.counters["block_ns"] = block;
  state.counters["block_ratio"] = block / reference;
}

EffectDocument chain5() {
  EffectDocument doc{18, {node(0, EffectKindId::Input, {})}, 5};
  doc.nodes.push_back({1, EffectKind{EqualizerKind{EqualizerMode::Peak}}, {}, {{0, 1}}});
  doc.nodes.push_back(node(2, EffectKindId::Compressor, {{1, 1}}));
  doc.nodes.push_back(node(3, EffectKindId::Chorus, {{2, 1}}));
  doc.nodes.push_back(node(4, EffectKindId::Reverb, {{3, 1}}));
  doc.nodes.push_back(node(5, EffectKindId::TruePeakLimiter, {{4, 1}}));
  return doc;
}

template <class Frame>
double naive_loop_ns(Frame&& frame) {
  const std::vector<float> in = input();
  constexpr int kRounds = 2000;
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

// The five kinds' naive loops one after the other, each with the reference
// its kind is measured against alone.
double chain5_naive_ns() {
  using namespace veltrane::fx::bench;
  NaiveBiquad biquad;
  NaiveCompressor compressor;
  NaiveModulatedCubic chorus(2888, 672, 288, 0.8);
  NaiveFdn plate({672, 4453, 1800, 3720, 1031, 1237, 1499, 2683});
  NaiveTruePeakBound limiter;
  return naive_loop_ns([&](float l, float r) { return biquad.frame(l, r); }) +
         naive_loop_ns([&](float l, float r) { return compressor.frame(l, r); }) +
         naive_loop_ns([&](float l, float r) { return chorus.frame(l, r); }) +
         naive_loop_ns([&](float l, float r) { return plate.frame(l, r); }) +
         naive_loop_ns([&](float l, float r) { return limiter.frame(l, r); });
}

// Arg 0 one frame at a time, 1 the block path; the block path first checks
// that its blocks give the frame path's bits.
void BM_Chain5(benchmark::State& state) {
  const EffectDocument doc = chain5();
  const std::vector<float> in = input();
  const bool blocks = state.range(0) != 0;
  state.SetLabel(blocks ? "block path" : "frame path");
  if (blocks && !block_path_matches(doc)) {
    state.SkipWithError("the block path differs from the frame path");
    return;
  }
  EffectGraphRuntime runtime = build(doc);
  std::vector<float> left(kBlock), right(kBlock);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (blocks) {
      for (std::size_t f = 0; f < kBlock; ++f) {
        left[f] = in[f];
        right[f] = -in[f];
      }
      effect_graph_process_block(runtime, left, right);
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
    } else {
      for (std::size_t f = 0; f < kBlock; ++f) {
        benchmark::DoNotOptimize(effect_graph_process_frame(runtime, in[f], -in[f]));
      }
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  const double naive = chain5_naive_ns();
  state.counters["ns_per_frame"] = ns;
  state.counters["naive_sum_ns"] = naive;
  state.counters["ratio"] = ns / naive;
}

void BM_Passthrough(benchmark::State& state) { run_frames(state, effect_document_passthrough()); }
void BM_Chain8(benchmark::State& state) { run_frames(state, chain8()); }
void BM_Graph64(benchmark::State& state) { run_frames(state, graph64()); }

void BM_InstallReplacement64(benchmark::State& state) {
  const EffectDocument doc = graph64();
  EffectGraphRuntime a = build(doc);
  EffectGraphRuntime b = build(doc);
  for (auto _ : state) benchmark::DoNotOptimize(effect_runtime_transfer_state(a, b));
}

void BM_Apply256Controls(benchmark::State& state) {
  EffectGraphRuntime runtime = build(graph64());
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      benchmark::DoNotOptimize(
          effect_runtime_set_parameter(runtime, 1 + i % 63, P::Level, 0.5 + (i % 7) * 0.1));
    }
  }
}

// The base patch playing a three-note chord, with or without the chain on
// its master bus; one iteration is one 256-frame block.
void BM_RenderBlockBasePatch(benchmark::State& state) {
  using namespace veltrane::synth;
  auto program = compile_patch(build_preset_modular_warm_poly());
  EngineSpec spec;
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec(std::move(*program)), 0};
  spec.tracks.push_back(std::move(track));
  EngineBuildConfig config;
  if (state.range(0) != 0)
    config.effects.buses.push_back({veltrane::fx::EffectBus::master(), chain8()});
  SynthEngine engine = std::move(*build_engine(std::move(spec), config, 48000.0f));
  std::vector<float> left(kBlock), right(kBlock);
  std::vector<TimedCommand> chord;
  for (std::uint8_t key : {60, 64, 67}) {
    chord.push_back(
        {engine_command::Note{0, NoteCommand{NoteCommand::NoteOn{key, 0.0f, 0.8f}}}, 0});
  }
  benchmark::DoNotOptimize(render_block(engine, left, right, chord));
  for (auto _ : state) benchmark::DoNotOptimize(render_block(engine, left, right, {}));
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What a runtime build allocates for each graph.
void BM_Footprint(benchmark::State& state) {
  const EffectDocument docs[] = {effect_document_passthrough(), chain8(), graph64()};
  const EffectDocument& doc = docs[state.range(0)];
  veltrane::storage::StorageSize size;
  for (auto _ : state) {
    size = compile_effect_graph_for_runtime(doc, 48000)->footprint;
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size.bytes);
  state.counters["allocations"] = static_cast<double>(size.allocations);
}

BENCHMARK(BM_Passthrough);
BENCHMARK(BM_Chain8);
BENCHMARK(BM_Graph64);
BENCHMARK(BM_Chain5)->Arg(0)->Arg(1);
BENCHMARK(BM_InstallReplacement64);
BENCHMARK(BM_Apply256Controls);
BENCHMARK(BM_RenderBlockBasePatch)->Arg(0)->Arg(1);
BENCHMARK(BM_Footprint)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
