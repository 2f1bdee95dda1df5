// Throughput of the patch codec on the two shapes that dominate real
// documents: a large graph (every limit of the compiler at once) and a
// sample-heavy patch (the whole PCM budget).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/synth/patch/patch_json.hpp"

namespace veltrane::synth {
namespace {

// A small deterministic sequence, so that every run measures the same text.
class Sequence {
 public:
  // A 64-bit linear congruential step that wraps modulo 2^64. The shift keeps the top 31 bits,
  // because the low bits of such a generator repeat after short periods.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // The remainder runs from 0 to 1000000, so both 0 and 1 can occur; 250000 gives 0.25.
  float unit() { return static_cast<float>(next() % 1000001) / 1000000.0f; }

 private:
  // A fixed start: each new Sequence replays the same values, so the decode and encode benchmarks
  // build identical patches.
  std::uint64_t state_ = 0x5eed;
};

Patch base_patch() {
  Patch patch;
  patch.schema_version = 27;
  patch.name = "Benchmark";
  patch.voice.envelope = AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 1.0f;
  return patch;
}

// 128 nodes, 512 cables, 2048 modulations, 8 macros of 64 routes.
Patch graph_patch() {
  Sequence sequence;
  Patch patch = base_patch();
  static constexpr NodeKindTag kKinds[] = {NodeKindTag::Oscillator, NodeKindTag::Filter,
                                           NodeKindTag::Envelope, NodeKindTag::Lfo,
                                           NodeKindTag::Vca};
  // Ids 0 to 126 cycle through the five kinds, and the output node added later takes 127. Together
  // they fill 0 to 127, so the % 128 picks below always name an existing node.
  for (NodeId id = 0; id < 127; ++id) {
    NodeSpec node;
    node.id = id;
    node.kind = default_node_kind(kKinds[id % std::size(kKinds)]);
    parameter_values_set(node.parameters, ParameterId::fixed(ParameterKind::Level),
                         ParameterValue::binary32(sequence.unit()));
    // Spans -50 to 50. Each draw moves the shared sequence on, so adding, removing or reordering
    // one changes the values that follow it and the text being measured.
    parameter_values_set(node.parameters, ParameterId::fixed(ParameterKind::Fine),
                         ParameterValue::binary32(sequence.unit() * 100.0f - 50.0f));
    patch.nodes.push_back(std::move(node));
  }
  NodeSpec output;
  output.id = 127;
  output.kind = default_node_kind(NodeKindTag::Output);
  patch.nodes.push_back(output);
  patch.output = 127;
  for (int i = 0; i < 512; ++i) {
    // Braced initializers are evaluated left to right, so the order of the draws is fixed here;
    // ordinary function arguments would leave it to the compiler. The destination port is 0 or 1,
    // and the second mapping value lies between -0.5 and 0.5.
    patch.cables.push_back({{sequence.next() % 128, 0},
                            {sequence.next() % 128, static_cast<std::uint8_t>(sequence.next() % 2)},
                            MappingValue::binary32(sequence.unit()),
                            MappingValue::binary32(sequence.unit() - 0.5f)});
  }
  for (int i = 0; i < 2048; ++i) {
    patch.modulations.push_back({{sequence.next() % 128, 0},
                                 {sequence.next() % 128, ParameterId::fixed(ParameterKind::Level)},
                                 MappingValue::binary32(sequence.unit()),
                                 MappingValue::binary32(0.0f)});
  }
  for (MacroId id = 0; id < 8; ++id) {
    MacroSpec macro{id, "Macro", MappingValue::binary32(sequence.unit()), {}};
    for (int r = 0; r < 64; ++r) {
      // Route amounts range from 0 to 24; eight macros of 64 make 512 routes.
      macro.routes.push_back({{sequence.next() % 128, ParameterId::fixed(ParameterKind::Fine)},
                              MappingValue::binary32(sequence.unit() * 24.0f)});
    }
    patch.macros.push_back(std::move(macro));
  }
  return patch;
}

// One stereo sample holding the whole PCM budget of 2097152 values.
Patch pcm_patch() {
  Sequence sequence;
  Patch patch = base_patch();
  NodeSpec player;
  player.id = 0;
  player.kind = default_node_kind(NodeKindTag::SamplePlayer);
  NodeSpec output;
  output.id = 1;
  output.kind = default_node_kind(NodeKindTag::Output);
  patch.nodes = {player, output};
  patch.output = 1;
  SampleSpec sample;
  sample.sample_rate = 48000;
  sample.root_frequency = 261.62558f;
  sample.channels = 2;
  // Counts values, not frames: with two channels this is 1048576 frames, about 21.8 seconds at
  // 48000 Hz.
  sample.pcm.resize(2097152);
  for (float& value : sample.pcm) value = sequence.unit() * 2.0f - 1.0f;
  // Moves the sample because its PCM alone takes 8 MiB as floats.
  patch.samples.push_back(std::move(sample));
  return patch;
}

std::string encoded(const Patch& patch) {
  auto text = encode_patch_json(patch);
  // Stops the run when a patch does not encode, so no rate is reported for a failed setup.
  if (!text) std::abort();
  return *text;
}

void report_rate(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // Counts megabytes of 10^6 bytes, so it reads slightly higher than the library's own
  // bytes-per-second figure, which uses binary units.
  state.counters["MB"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                            benchmark::Counter::kIsRate);
}

void decode_benchmark(benchmark::State& state, const Patch& patch) {
  const std::string text = encoded(patch);
  for (auto _ : state) {
    // The result is created and destroyed within the iteration, so freeing the decoded patch is
    // part of the measured time.
    auto decoded = decode_patch_json(text);
    if (!decoded) std::abort();
    benchmark::DoNotOptimize(decoded);
  }
  report_rate(state, text.size());
}

void encode_benchmark(benchmark::State& state, const Patch& patch) {
  // Encoding once up front gives the byte count for the rate and aborts on a patch that cannot be
  // encoded, so the timed loop needs no check.
  const std::size_t size = encoded(patch).size();
  for (auto _ : state) {
    auto text = encode_patch_json(patch);
    benchmark::DoNotOptimize(text);
  }
  report_rate(state, size);
}

// The patch is built as an argument, before the timed loop starts, and the temporary lives until
// decode_benchmark returns.
void BM_DecodeGraphPatch(benchmark::State& state) { decode_benchmark(state, graph_patch()); }
void BM_EncodeGraphPatch(benchmark::State& state) { encode_benchmark(state, graph_patch()); }
void BM_DecodePcmPatch(benchmark::State& state) { decode_benchmark(state, pcm_patch()); }
void BM_EncodePcmPatch(benchmark::State& state) { encode_benchmark(state, pcm_patch()); }

// Changes only the unit in which times are printed, not how long the benchmark runs.
BENCHMARK(BM_DecodeGraphPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGraphPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePcmPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePcmPatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane::synth

BENCHMARK_MAIN();
