// Automation against the bare work on the same data: a linear lane baked into
// 1,000,000 entries (ns per entry), as a ratio to a plain loop computing the
// same (frame, value) pairs; the global projection over a take of 1,000,000
// recorded voice changes under one lane; and reading an automation file
// whose embedded project holds that take (about 29 MB, far below the 256 MiB
// limit: a take cannot hold more commands) with 4096 lanes of 65,536 points
// in all, as a ratio to SHA-256 of its bytes. Each benchmark checks that it
// did the work it reports before its figures count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/digest/sha256.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/automation/automation_global.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::synth;

constexpr std::uint64_t kEntries = 1000000;
constexpr std::uint64_t kCommands = 1000000;

std::vector<AutomationPoint> linear_lane() {
  return {{0, AutomationValue::binary32(0.0f), AutomationCurve::Linear},
          {kEntries - 1, AutomationValue::binary32(1.0f), AutomationCurve::Step}};
}

void BM_BakeLinearLane(benchmark::State& state) {
  const std::vector<AutomationPoint> points = linear_lane();
  std::vector<std::pair<std::uint64_t, float>> pairs;
  pairs.reserve(kEntries);
  for (auto _ : state) {
    pairs.clear();
    bake_automation_lane(points, 1, [&](std::uint64_t frame, const AutomationValue& value) {
      pairs.emplace_back(frame, static_cast<float>(value.widened()));
      return true;
    });
    benchmark::DoNotOptimize(pairs.data());
  }
  if (pairs.size() != kEntries || pairs.back().second != 1.0f) {
    state.SkipWithError("the bake emitted another lane");
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// The same pairs, computed by a bare loop: the start, the interpolated frames
// in between, the end.
void BM_PlainLinearLoop(benchmark::State& state) {
  std::vector<std::pair<std::uint64_t, float>> pairs;
  pairs.reserve(kEntries);
  const double v = 0.0;
  const double w = 1.0;
  const double length = static_cast<double>(kEntries - 1);
  for (auto _ : state) {
    pairs.clear();
    pairs.emplace_back(0, 0.0f);
    for (std::uint64_t frame = 1; frame < kEntries - 1; ++frame) {
      const double m = static_cast<double>(frame) / length;
      const double x = std::clamp((1.0 - m) * v + m * w, v, w);
      pairs.emplace_back(frame, static_cast<float>(x));
    }
    pairs.emplace_back(kEntries - 1, 1.0f);
    benchmark::DoNotOptimize(pairs.data());
  }
  if (pairs.size() != kEntries) {
    state.SkipWithError("the loop computed another count");
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// The warm modular patch on one track and an empty take of 1,000,000 frames,
// so the bake alone fills the take.
const PerformanceProject& empty_project() {
  static const PerformanceProject project = [] {
    Patch patch = build_preset_modular_warm_poly();
    SceneTimeline timeline;
    timeline.sources.push_back(make_scene_source(
        ModularSceneSource(patch, compile_patch(patch).value()), 0, 1.0f, std::nullopt));
    auto scene =
        std::make_shared<const ColdScene>(encode_scene_document(48000, timeline, {}).value());
    auto take = validate_recorded_take({0, kEntries, 0, 0, 48000, 0, true}, {}).value();
    return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
        .value();
  }();
  return project;
}

// The whole bake of one linear cutoff lane into 1,000,000 take entries:
// validation, the lane's pairs, the composer and the project's checks. The
// heap bytes one bake allocates bound its peak memory.
void BM_BakeLaneIntoProject(benchmark::State& state) {
  const PerformanceProject& project = empty_project();
  const ParameterKey cutoff{4, ParameterId::fixed(ParameterKind::Cutoff)};
  const std::vector<AutomationLane> lanes{
      {{0, 0, AutomationTarget::parameter(cutoff)},
       {{0, AutomationValue::binary32(200.0f), AutomationCurve::Linear},
        {kEntries - 1, AutomationValue::binary32(8000.0f), AutomationCurve::Step}}}};
  std::size_t count = 0;
  float last = 0.0f;
  bench::AllocationTally tally;
  for (auto _ : state) {
    bench::AllocationCounter counter;
    auto baked = bake_automation_lanes(project, lanes, 1);
    tally = counter.finish();
    if (!baked) {
      state.SkipWithError(automation_error_message(baked.error()).c_str());
      return;
    }
    count = baked->take->commands().size();
    const auto& params = std::get<engine_command::Params>(baked->take->commands().back().command);
    last = std::get<ParameterChange>(std::get<ModularParamChange>(params.params)).value;
  }
  if (count != kEntries || last != 8000.0f) {
    state.SkipWithError("the bake filled the take with other entries");
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(kEntries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["heap_MB"] = static_cast<double>(tally.bytes) / 1e6;
}

// The warm modular patch on one track and a take of voice changes, one per
// frame, whose gain the lane overrides.
const PerformanceProject& voice_project() {
  static const PerformanceProject project = [] {
    Patch patch = build_preset_modular_warm_poly();
    SceneTimeline timeline;
    timeline.sources.push_back(make_scene_source(
        ModularSceneSource(patch, compile_patch(patch).value()), 0, 1.0f, std::nullopt));
    auto scene =
        std::make_shared<const ColdScene>(encode_scene_document(48000, timeline, {}).value());
    std::vector<RecordedCommand> commands;
    commands.reserve(kCommands);
    VoiceConfig voice = patch.voice;
    for (std::uint64_t i = 0; i < kCommands; ++i) {
      voice.envelope.attack_ms = 1.0f + static_cast<float>(i % 100);
      commands.push_back(
          {engine_command::Params{0, InstrumentParams{ModularParamChange{voice}}}, i, i});
    }
    auto take = validate_recorded_take({0, kCommands, kCommands, kCommands, 48000, 0, true},
                                       std::move(commands))
                    .value();
    return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
        .value();
  }();
  return project;
}

std::vector<AutomationLane> gain_lane() {
  return {{{0, 0, AutomationTarget::global(GlobalControlId::Gain)},
           {{0, AutomationValue::binary32(0.25f), AutomationCurve::Step},
            {kCommands, AutomationValue::binary32(0.25f), AutomationCurve::Step}}}};
}

void BM_ProjectGlobalAutomation(benchmark::State& state) {
  const PerformanceProject& project = voice_project();
  const std::vector<AutomationLane> lanes = gain_lane();
  std::size_t count = 0;
  float gain = 0.0f;
  for (auto _ : state) {
    auto projected = project_global_automation(project, lanes, 64);
    if (!projected) {
      state.SkipWithError(automation_error_message(projected.error()).c_str());
      return;
    }
    count = projected->take->commands().size();
    const auto& last = projected->take->commands().back();
    gain = std::get<VoiceConfig>(
               std::get<ModularParamChange>(std::get<engine_command::Params>(last.command).params))
               .gain;
  }
  if (count != kCommands || gain != 0.25f) {
    state.SkipWithError("the projection did not rewrite the take");
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCommands));
}

// 4096 lanes of 16 points each on the envelope's decay, one after another.
const std::vector<std::uint8_t>& large_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<AutomationLane> lanes;
    const ParameterKey decay{5, ParameterId::fixed(ParameterKind::Decay)};
    for (std::uint64_t l = 0; l < kMostAutomationLanes; ++l) {
      AutomationLane lane{{0, 0, AutomationTarget::parameter(decay)}, {}};
      for (std::uint64_t i = 0; i < 16; ++i) {
        lane.points.push_back({l * 200 + i * 10, AutomationValue::binary64(100.0 + double(i)),
                               i == 15 ? AutomationCurve::Step : AutomationCurve::Linear});
      }
      lanes.push_back(std::move(lane));
    }
    return encode_automation_document(voice_project(), lanes, 64).value();
  }();
  return bytes;
}

void BM_ReadAutomationFile(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = large_file();
  std::size_t lanes = 0;
  for (auto _ : state) {
    auto read = read_automation_document(bytes);
    if (!read) {
      state.SkipWithError(automation_error_message(read.error()).c_str());
      return;
    }
    lanes = read->lanes.size();
    benchmark::DoNotOptimize(read->project.take.get());
  }
  if (lanes != kMostAutomationLanes) {
    state.SkipWithError("the file read other lanes");
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_Sha256OfFile(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = large_file();
  for (auto _ : state) {
    auto digest = digest::sha256(bytes);
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_BakeLinearLane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLinearLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeLaneIntoProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectGlobalAutomation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAutomationFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_BakeLinearLane", "BM_PlainLinearLoop", 28);
  reporter.print_ratio("BM_BakeLaneIntoProject", "BM_PlainLinearLoop", 28);
  reporter.print_ratio("BM_ReadAutomationFile", "BM_Sha256OfFile", 28);
  return 0;
}
