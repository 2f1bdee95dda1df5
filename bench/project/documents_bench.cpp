// Performance project documents: reading and writing a project of a million
// commands against reading the same command records bare, and composing
// 100,000 added commands against a stable sort and merge of the same keys;
// each decode's allocated bytes over its input size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::synth;

constexpr std::uint64_t kProjectCommands = 1000000;
constexpr std::uint64_t kComposedCommands = 100000;

std::shared_ptr<const ColdScene> bench_scene() {
  SceneTimeline timeline;
  timeline.sources.push_back(make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt));
  return std::make_shared<const ColdScene>(
      encode_scene_document(48000, timeline, SceneEngineSettings{}).value());
}

EngineCommand bench_command(std::uint64_t i) {
  if (i % 2 == 0) {
    return engine_command::Note{
        0, NoteCommand{NoteCommand::NoteOn{static_cast<std::uint8_t>(i % 128), 0.0f, 0.5f}}};
  }
  return engine_command::MasterGain{static_cast<float>(i % 7) / 7.0f};
}

PerformanceProject bench_project(std::uint64_t count) {
  std::vector<RecordedCommand> commands;
  commands.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) commands.push_back({bench_command(i), i / 4, i});
  auto take = validate_recorded_take({0, count, count, count, 48000, 0, true}, std::move(commands));
  return assemble_validated_performance_project(bench_scene(), std::move(take.value()),
                                                std::nullopt)
      .value();
}

const std::vector<std::uint8_t>& project_bytes() {
  static const std::vector<std::uint8_t> bytes =
      encode_performance_project(bench_project(kProjectCommands)).value();
  return bytes;
}

void BM_ProjectDecode(benchmark::State& state) {
  const auto& bytes = project_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(decode_performance_project(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ProjectDecode)->Unit(benchmark::kMillisecond);

void BM_ProjectEncode(benchmark::State& state) {
  const PerformanceProject project = bench_project(kProjectCommands);
  for (auto _ : state) benchmark::DoNotOptimize(encode_performance_project(project));
}
BENCHMARK(BM_ProjectEncode)->Unit(benchmark::kMillisecond);

// The same command records, back to back, read with the engine's reader.
void BM_ReadEngineCommands(benchmark::State& state) {
  binary::DocumentBuffer out;
  for (std::uint64_t i = 0; i < kProjectCommands; ++i) {
    if (!write_engine_command(bench_command(i), out)) state.SkipWithError("write failed");
  }
  const std::vector<std::uint8_t> bytes = out.release();
  for (auto _ : state) {
    binary::DocumentCursor in(bytes);
    std::vector<EngineCommand> commands;
    commands.reserve(kProjectCommands);
    while (!in.empty()) commands.push_back(read_engine_command(in).value());
    benchmark::DoNotOptimize(commands.data());
  }
}
BENCHMARK(BM_ReadEngineCommands)->Unit(benchmark::kMillisecond);

struct ComposeInput {
  std::shared_ptr<const PerformanceProject> base;
  std::vector<std::uint64_t> frames;
};

const ComposeInput& compose_input() {
  static const ComposeInput input = [] {
    ComposeInput in;
    in.base = std::make_shared<const PerformanceProject>(bench_project(kComposedCommands));
    for (std::uint64_t i = 0; i < kComposedCommands; ++i) {
      in.frames.push_back((i * 7919) % (kComposedCommands / 4));
    }
    return in;
  }();
  return input;
}

void BM_Compose(benchmark::State& state) {
  const ComposeInput& in = compose_input();
  for (auto _ : state) {
    PerformanceComposer composer = open_performance_composer(in.base);
    for (std::uint64_t i = 0; i < kComposedCommands; ++i) {
      if (!composer_add_command(composer, in.frames[i], engine_command::MasterGain{1.0f})) {
        state.SkipWithError("add failed");
      }
    }
    benchmark::DoNotOptimize(compose_performance_timeline(composer));
  }
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond);

// Keys of the added commands stably sorted, then merged with the take's.
void BM_StableSortMerge(benchmark::State& state) {
  const ComposeInput& in = compose_input();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> base;
  for (const auto& c : in.base->take->commands()) base.push_back({c.frame, c.sequence});
  for (auto _ : state) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
    added.reserve(in.frames.size());
    for (std::uint64_t i = 0; i < in.frames.size(); ++i) added.push_back({in.frames[i], i});
    std::stable_sort(added.begin(), added.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged(base.size() + added.size());
    std::merge(added.begin(), added.end(), base.begin(), base.end(), merged.begin());
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_StableSortMerge)->Unit(benchmark::kMillisecond);

void print_decode_memory() {
  const auto& bytes = project_bytes();
  bench::AllocationCounter counter;
  { auto project = decode_performance_project(bytes); }
  const bench::AllocationTally tally = counter.finish();
  std::printf("project decode allocated / input size: %.3f (%llu bytes over %zu)\n",
              static_cast<double>(tally.bytes) / static_cast<double>(bytes.size()),
              static_cast<unsigned long long>(tally.bytes), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ProjectDecode", "BM_ReadEngineCommands");
  reporter.print_ratio("BM_ProjectEncode", "BM_ReadEngineCommands");
  reporter.print_ratio("BM_Compose", "BM_StableSortMerge");
  print_decode_memory();
  benchmark::Shutdown();
  return 0;
}
