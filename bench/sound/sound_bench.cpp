// Sound documents: the preset summary read that library scans run (one
// preset with a 64 MiB patch text, compared with nlohmann-json's parse of
// the same bytes; 4096 small presets), and the live-change plan of a
// 128-node patch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/best_time.hpp"
#include "core/sound/live/live_value_changes.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::sound {
namespace {

// --- Summary read -----------------------------------------------------------

std::string preset_around(const std::string& patch_text, const std::string& title) {
  return "{\n  \"version\": 1,\n  \"metadata\": {\n    \"title\": \"" + title +
         "\",\n    \"description\": \"A pad\",\n    \"tags\": [\n      \"pad\"\n    ],\n"
         "    \"favorite\": false\n  },\n  \"patch\": " +
         patch_text + ",\n  \"recipe\": null\n}";
}

// A patch-shaped text of nodes with parameters, just under 64 MiB.
const std::string& large_preset() {
  // Built once and shared by both summary benchmarks and the printed ratio, so all of them read
  // the same bytes and none of them times the building.
  static const std::string text = [] {
    std::string patch = "{\n  \"schema_version\": 46,\n  \"nodes\": [";
    const std::string node =
        "\n    {\n      \"id\": 1234,\n      \"kind\": {\n        \"type\": \"oscillator\"\n"
        "      },\n      \"parameters\": {\n        \"frequency\": 440.0,\n"
        "        \"detune\": -0.125,\n        \"level\": 0.70710677\n      }\n    }";
    // The 16 spare bytes cover what is added beyond the node itself: one comma and the 6 closing
    // bytes, 7 in all. The patch text thus ends below the limit. The metadata that preset_around
    // puts around it comes on top and is not counted here.
    while (patch.size() + node.size() + 16 < kEmbeddedPatchBytesLimit) {
      // The text ends in '[' before the first node and in '}' after each one, so a comma goes
      // between nodes and never ahead of the first.
      if (patch.back() == '}') patch += ",";
      patch += node;
    }
    patch += "\n  ]\n}";
    return preset_around(patch, "Large");
  }();
  return text;
}

void BM_PresetSummary_LargePatch(benchmark::State& state) {
  const std::string& text = large_preset();
  for (auto _ : state) benchmark::DoNotOptimize(read_sound_preset_summary(text));
  // Lets the library report throughput as well as time. The text size is the same in every
  // iteration, so a product is enough.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PresetSummary_LargePatch)->Unit(benchmark::kMillisecond);

void BM_PresetSummary_Nlohmann(benchmark::State& state) {
  const std::string& text = large_preset();
  // The parsed value is a temporary, so the time includes both building the whole tree and freeing
  // it. Malformed text would throw here, which also means the generated preset has to be
  // well-formed JSON.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PresetSummary_Nlohmann)->Unit(benchmark::kMillisecond);

// Shares its name with the helper it calls. The bench:: qualifier selects the one that takes the
// repeat argument, here 5 for both parsers.
template <class Run>
double best_seconds(Run&& run) {
  return bench::best_seconds(run, 5);
}

void print_summary_ratio() {
  const std::string& text = large_preset();
  const double ours =
      best_seconds([&] { benchmark::DoNotOptimize(read_sound_preset_summary(text)); });
  const double theirs =
      best_seconds([&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
  // Decimal megabytes, so a text of 64 MiB shows as about 67.1 MB. Dividing by seconds gives the
  // MB/s figures.
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  // The last figure divides times, not speeds, so lower favours the summary: 0.100 means it took a
  // tenth of the time of the full parse.
  std::printf(
      "preset summary (%.1f MB): %.0f MB/s, nlohmann parse %.0f MB/s, time ratio "
      "summary/nlohmann %.3f\n",
      megabytes, megabytes / ours, megabytes / theirs, ours / theirs);
}

// --- Library scan -----------------------------------------------------------

void BM_PresetScan_4096Small(benchmark::State& state) {
  // The library may call a benchmark function several times while it settles on an iteration
  // count. Being static, the 4096 texts are built on the first call only.
  static const std::vector<std::string> presets = [] {
    const std::string patch =
        "{\n  \"schema_version\": 27,\n  \"name\": \"Init\",\n  \"nodes\": [\n    {\n"
        "      \"id\": 0,\n      \"kind\": {\n        \"type\": \"output\"\n      },\n"
        "      \"parameters\": {}\n    }\n  ],\n  \"cables\": [],\n  \"output\": 0\n}";
    std::vector<std::string> all;
    // The presets differ only in their titles, Sound 0 to Sound 4095, and share one tiny patch.
    // That puts the weight on the cost per preset instead of on patch length.
    for (int i = 0; i < 4096; ++i)
      all.push_back(preset_around(patch, "Sound " + std::to_string(i)));
    return all;
  }();
  for (auto _ : state) {
    for (const std::string& preset : presets) {
      benchmark::DoNotOptimize(read_sound_preset_summary(preset));
    }
  }
  // One iteration reads all presets, so the item rate is presets per second, not scans per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * presets.size()));
}
BENCHMARK(BM_PresetScan_4096Small)->Unit(benchmark::kMillisecond);

// --- Live plan --------------------------------------------------------------

synth::SharedProgram constants_program(float shift) {
  synth::Patch patch;
  patch.schema_version = 27;
  patch.name = "Constants";
  synth::NodeSpec output;
  output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
  patch.nodes.push_back(output);
  for (synth::NodeId id = 1; id < 128; ++id) {
    synth::NodeSpec node;
    node.id = id;
    node.kind = synth::default_node_kind(synth::NodeKindTag::Constant);
    // Every eighth node differs between the two programs.
    const float value = static_cast<float>(id % 16) / 16.0f + (id % 8 == 0 ? shift : 0.0f);
    synth::parameter_values_set(node.parameters,
                                synth::ParameterId::fixed(synth::ParameterKind::Value),
                                synth::ParameterValue::binary32(value));
    patch.nodes.push_back(node);
  }
  // The voice settings are the same for every shift, which leaves the node values as the only
  // difference between the programs.
  patch.voice.envelope = synth::AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 1.0f;
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  return std::move(*program);
}

void BM_PlanLivePatchChange_128Nodes(benchmark::State& state) {
  // Both programs are compiled before the loop, so the timing covers the planning alone.
  const synth::SharedProgram before = constants_program(0.0f);
  const synth::SharedProgram after = constants_program(0.03125f);
  for (auto _ : state) benchmark::DoNotOptimize(plan_live_patch_change(before, after));
}
BENCHMARK(BM_PlanLivePatchChange_128Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane::sound

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::sound::print_summary_ratio();
  return 0;
}
