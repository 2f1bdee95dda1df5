// Effect documents: reading and validating the text of a full graph (64
// nodes, 256 connections) and of the passthrough, in MB/s and as a ratio to
// nlohmann-json's DOM parse of the same text; compiling the full graph at
// 48 kHz (time and heap allocations per compile).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_compile.hpp"

// Heap allocations made by this thread so far (allocation_count.cpp).
std::size_t allocations_so_far() noexcept;

namespace {

using namespace veltrane::fx;
using P = EffectParameterId;

// Input 0, then 63 nodes each fed by up to four earlier ones: 256 in all.
EffectDocument full_graph() {
  // 63 is also the id of the last node appended below. Node 0 has no inputs, so it adds nothing to
  // the 256 connections.
  EffectDocument document{18, {EffectNodeSpec{0, effect_kind(EffectKindId::Input), {}, {}}}, 63};
  std::size_t connections = 0;
  for (std::uint32_t id = 1; id < 64; ++id) {
    EffectNodeSpec node{id, effect_kind(EffectKindId::Mixer), {{P::Level, 0.75}}, {}};
    // Ids 1 to 63 give 16 echoes, 16 equalizers, 16 gains and 15 mixers. Multiples of four reach
    // the default and keep the mixer set up above.
    switch (id % 4) {
      case 1:
        node.kind = EffectKind{EchoKind{350}};
        node.parameters = {
            {P::DelayMs, 125.5}, {P::Feedback, 0.3}, {P::Mix, 0.2}, {P::Width, 1.25}};
        break;
      case 2:
        node.kind = EffectKind{EqualizerKind{EqualizerMode::Peak}};
        node.parameters = {{P::Frequency, 2500}, {P::GainDb, -3.5}, {P::Q, 0.707}};
        break;
      case 3:
        node.kind = effect_kind(EffectKindId::Gain);
        node.parameters = {{P::Level, 0.5}, {P::Pan, -0.25}};
        break;
      default:
        break;
    }
    // Nodes 1 to 62 take four connections each, 248 in all, so node 63 takes the remaining 8.
    const std::size_t wanted = id == 63 ? 256 - connections : 4;
    for (std::size_t i = 0; i < wanted && connections < 256; ++i) {
      // The remainder is below id, so a source is always an earlier node and the graph has no
      // cycle. id * 7 drops out of it: node 63 reads 0, 13, 26, 39, 52, 2, 15 and 28. Low ids
      // repeat sources; node 1 reads node 0 four times.
      node.inputs.push_back(EffectConnection{static_cast<std::uint32_t>((id * 7 + i * 13) % id),
                                             0.25 * static_cast<double>(i + 1)});
      ++connections;
    }
    document.nodes.push_back(std::move(node));
  }
  return document;
}

const std::string& full_text() {
  // Built once, on the first call. The benchmarks call this while passing arguments, before their
  // loops start, so writing the text is not timed.
  static const std::string text = [] {
    auto written = write_effect_document_json(full_graph());
    if (!written) {
      std::fprintf(stderr, "%s\n", fmt_effect_graph_error(written.error()).c_str());
      std::abort();
    }
    return *written;
  }();
  return text;
}

const std::string& passthrough_text() {
  static const std::string text = *write_effect_document_json(effect_document_passthrough());
  return text;
}

void read_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The result is destroyed at the end of each iteration, so the time includes freeing it; the
    // same holds for the reference below.
    auto document = read_effect_document_json(text);
    if (!document) state.SkipWithError("the document does not read");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // Parses syntax into a DOM and applies no effect document rules, so the ratio sets reading
    // plus validating against parsing alone.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadValidate_Full(benchmark::State& state) { read_ours(state, full_text()); }
void BM_NlohmannParse_Full(benchmark::State& state) { read_nlohmann(state, full_text()); }
void BM_ReadValidate_Passthrough(benchmark::State& state) { read_ours(state, passthrough_text()); }
void BM_NlohmannParse_Passthrough(benchmark::State& state) {
  read_nlohmann(state, passthrough_text());
}

void BM_Compile48k_Full(benchmark::State& state) {
  const EffectDocument document = full_graph();
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = allocations_so_far();
    auto compiled = compile_effect_graph(document, 48000.0f);
    // Overwritten each time, so the counter reports the last compile, not a sum. Only plain
    // operator new on this thread counts; frees do not.
    allocations = allocations_so_far() - before;
    if (!compiled) state.SkipWithError("the document does not compile");
    benchmark::DoNotOptimize(compiled);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}

BENCHMARK(BM_ReadValidate_Full);
BENCHMARK(BM_NlohmannParse_Full);
BENCHMARK(BM_ReadValidate_Passthrough);
BENCHMARK(BM_NlohmannParse_Passthrough);
BENCHMARK(BM_Compile48k_Full)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Passed to the run in place of the default reporter, so it must outlive the run and print its
  // ratios afterwards.
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // If a filter left out the benchmarks that use a text, it is built here.
  std::printf("\ntext: %zu bytes (full graph), %zu bytes (passthrough)\n", full_text().size(),
              passthrough_text().size());
  // These strings must match the registered names, which BENCHMARK takes from the functions;
  // renaming one means changing it here too.
  reporter.print_ratio("BM_ReadValidate_Full", "BM_NlohmannParse_Full");
  reporter.print_ratio("BM_ReadValidate_Passthrough", "BM_NlohmannParse_Passthrough");
  return 0;
}
