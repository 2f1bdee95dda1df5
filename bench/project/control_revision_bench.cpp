// A control revision of 4096 changes: three modular tracks whose additive
// nodes hold hundreds of parameters, every parameter set once in each width
// near the start of the take, and a revision that gives each of them another
// value. Printed: the preparation time (both takes projected and diffed)
// and the application time on a replay past the changes, each per revision
// and per change, with the allocations one application makes (none
// expected). Every run checks that it prepared 4096 changes and applied
// 4096 commands before any figure is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/control_replay/control_revision.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kBlock = 1024;
constexpr std::uint64_t kChanges = 4096;
constexpr std::uint64_t kFrames = kRate;

const char* g_failure = nullptr;
std::uint64_t g_apply_allocations = 0;

struct Projects {
  std::shared_ptr<const PerformanceProject> low;
  std::shared_ptr<const PerformanceProject> high;
};

std::optional<Projects> make_projects() {
  SceneTimeline timeline;
  for (int track = 0; track < 3; ++track) {
    Patch patch = build_preset_modulated_partial_contours();
    auto program = compile_patch(patch);
    if (!program) return std::nullopt;
    timeline.sources.push_back(make_scene_source(
        ModularSceneSource(std::move(patch), std::move(*program)), 2, 1.0f, std::nullopt));
  }
  auto encoded = encode_scene_document(kRate, timeline, SceneEngineSettings{});
  if (!encoded) return std::nullopt;
  const auto scene = std::make_shared<const ColdScene>(std::move(*encoded));
  const Patch& patch = std::get<ModularSceneSource>(scene->timeline.sources[0].settings).patch;
  const auto take_at = [&](bool high) -> std::shared_ptr<const PerformanceProject> {
    std::vector<RecordedCommand> commands;
    for (std::uint8_t track = 0; track < 3 && commands.size() < kChanges; ++track) {
      for (const NodeSpec& node : patch.nodes) {
        for (const ParameterDescriptor& d : parameter_catalog_for_node(node.kind)) {
          const double value = high ? d.maximum : d.minimum;
          const ParameterKey key{node.id, d.key};
          for (int width = 0; width < 2 && commands.size() < kChanges; ++width) {
            ModularParamChange change = ParameterChange{key, static_cast<float>(value)};
            if (width == 1) change = ParameterChange64{key, value};
            const std::uint64_t n = commands.size();
            commands.push_back({engine_command::Params{track, InstrumentParams{change}}, n, n});
          }
        }
      }
    }
    if (commands.size() != kChanges) return nullptr;
    auto take = validate_recorded_take({0, kFrames, kChanges, kChanges, kRate, 0, true}, commands);
    if (!take) return nullptr;
    auto project = assemble_validated_performance_project(scene, std::move(*take), std::nullopt);
    if (!project) return nullptr;
    return std::make_shared<const PerformanceProject>(std::move(*project));
  };
  Projects out{take_at(false), take_at(true)};
  if (!out.low || !out.high) return std::nullopt;
  return out;
}

const std::optional<Projects>& projects() {
  static const std::optional<Projects> made = make_projects();
  return made;
}

void fail(benchmark::State& state, const char* why) {
  g_failure = why;
  state.SkipWithError(why);
}

ControlRevisionRequest request() {
  ControlRevisionRequest r;
  r.block_frames = kBlock;
  return r;
}

void BM_Prepare(benchmark::State& state) {
  if (!projects()) return fail(state, "the projects do not build");
  const ControlRevisionBase base{std::make_shared<const GraphReplayIdentity>(), projects()->low, 0};
  for (auto _ : state) {
    auto prepared = prepare_control_revision(base, projects()->high, request());
    if (!prepared || prepared->changes.size() != kChanges) {
      return fail(state, "the revision did not prepare 4096 changes");
    }
    benchmark::DoNotOptimize(prepared->cost);
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Alternates the two projects on one replay, one revision per iteration.
void BM_Apply(benchmark::State& state) {
  if (!projects()) return fail(state, "the projects do not build");
  auto started = start_graph_replay(*projects()->low, 16384);
  if (!started) return fail(state, "the replay does not start");
  GraphReplay& replay = *started;
  std::vector<float> left(kBlock), right(kBlock);
  while (replay.cursor.next_frame <= kChanges) {
    if (!render_graph_replay_block_offline(replay, left, right)) {
      return fail(state, "a replay block failed");
    }
  }
  bool high = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto prepared =
        prepare_control_revision({replay.identity, replay.project, replay.control_revision},
                                 high ? projects()->high : projects()->low, request());
    if (!prepared) return fail(state, "the revision does not prepare");
    bench::AllocationCounter counter;
    state.ResumeTiming();
    auto applied = replay_control_revision(replay, *prepared);
    state.PauseTiming();
    g_apply_allocations =
        std::max<std::uint64_t>(g_apply_allocations, counter.finish().allocations);
    if (!applied || applied->applied_commands != kChanges) {
      return fail(state, "the revision did not apply 4096 commands");
    }
    high = !high;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (synth::g_failure != nullptr) {
    std::printf("%s: no figures\n", synth::g_failure);
    benchmark::Shutdown();
    return 1;
  }
  const auto& times = reporter.times();
  const auto prepare = times.find("BM_Prepare/iterations:10/real_time");
  const auto apply = times.find("BM_Apply/iterations:20/real_time");
  if (prepare != times.end()) {
    std::printf("prepare a 4096-change revision: %.3f ms, %.1f ns per change\n", prepare->second,
                prepare->second * 1e6 / synth::kChanges);
  }
  if (apply != times.end()) {
    std::printf("apply it between blocks: %.1f us, %.1f ns per change, %llu allocations\n",
                apply->second, apply->second * 1e3 / synth::kChanges,
                static_cast<unsigned long long>(synth::g_apply_allocations));
  }
  benchmark::Shutdown();
  return 0;
}
