// Offline replay of a performance project: a base-patch project of 64
// overlapping notes, 30 s at 48 kHz, replayed in 1024-frame blocks with
// pools of 1, 2, 4, 8 and 16 threads and serially. Printed: each run's
// real-time factor, the pools' speed-up as ratios to the 1-thread pool and
// to the serial replay of the same run, the replay's cost per block over
// bare engine blocks carrying the same commands, the start latency, and the
// scratch and pool memory. Every run checks that it rendered the whole take
// with 64 voices sounding before any figure is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kBlock = 1024;
// 1,440,000 frames make 1406 whole blocks of 1024 and a last one of 256, so the render loops must
// handle a short final block.
constexpr std::uint64_t kFrames = std::uint64_t{kRate} * 30;
// The notes take the keys 36 to 99, one voice each. They get no note-off, so once started they are
// meant to sound until the end of the take.
constexpr std::uint64_t kVoices = 64;
constexpr std::uint8_t kFirstKey = 36;
// Note n starts 37 n frames in: all 64 sound from the third block on.
constexpr std::uint64_t kNoteSpacing = 37;

// Stays null while no benchmark fails. main reads it after the run and then withholds every
// figure, since a table from a partly failed run would mislead. A later failure overwrites an
// earlier one.
const char* g_failure = nullptr;
// Changed only when a replay drops below 64 voices, so with any other failure main prints 64 here.
std::uint64_t g_fewest_voices = kVoices;

// What one BM_Replay run leaves for main's table, stored under its thread count. The serial run
// has no workers, so its provisioning fields keep their defaults.
struct Figures {
  OfflineWorkerAttachment provisioned;
  std::uint64_t provision_bytes = 0;
  std::uint64_t block_allocations = 0;
};
std::map<std::uint64_t, Figures> g_figures;

// Returns nothing as soon as one step fails, and the benchmarks turn that into a recorded failure.
std::optional<PerformanceProject> make_project() {
  Patch patch = build_preset_modular_warm_poly();
  // Compiled while the patch is still whole, because the scene source below takes it over by move.
  auto program = compile_patch(patch);
  if (!program) return std::nullopt;
  SceneTimeline timeline;
  timeline.sources.push_back(make_scene_source(
      ModularSceneSource(std::move(patch), std::move(*program)), kVoices, 1.0f, std::nullopt));
  auto scene = encode_scene_document(kRate, timeline, SceneEngineSettings{});
  if (!scene) return std::nullopt;
  std::vector<RecordedCommand> commands;
  for (std::uint64_t n = 0; n < kVoices; ++n) {
    const auto key = static_cast<std::uint8_t>(kFirstKey + n);
    commands.push_back(
        {engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 0.8f}}}, kNoteSpacing * n, n});
  }
  // The take is declared 30 s long although its last command falls on frame 63 × 37 = 2331. The
  // rest is the long stretch with all 64 voices held, which is the load to be measured.
  auto take = validate_recorded_take({0, kFrames, kVoices, kVoices, kRate, 0, true}, commands);
  if (!take) return std::nullopt;
  auto project = assemble_validated_performance_project(
      std::make_shared<const ColdScene>(std::move(*scene)), std::move(*take), std::nullopt);
  if (!project) return std::nullopt;
  return std::move(*project);
}

const std::optional<PerformanceProject>& project() {
  // Built once and shared by the three benchmarks, which ask for it before their loops so that
  // compiling the patch isn't timed. A failed build is kept too and isn't tried again.
  static const std::optional<PerformanceProject> made = make_project();
  return made;
}

// Dereferences the project unchecked, so callers must first have tested project(), as each
// benchmark does at its start.
std::uint64_t capacity() { return take_commands_per_block(*project()->take, kBlock); }

// Records the reason for main and tells the library to drop the run. It doesn't leave the
// benchmark by itself, so callers return its result.
void fail(benchmark::State& state, const char* why) {
  g_failure = why;
  state.SkipWithError(why);
}

// threads 0: the serial replay.
void BM_Replay(benchmark::State& state) {
  const auto threads = static_cast<std::uint64_t>(state.range(0));
  if (!project()) return fail(state, "the project does not build");
  for (auto _ : state) {
    state.PauseTiming();
    // The loop below renders a replay to its end, so each iteration needs a new one. Starting it
    // and attaching workers happen with the clock paused, as BM_Start measures the start on its
    // own.
    auto replay = start_graph_replay(*project(), capacity());
    if (!replay) return fail(state, "the replay does not start");
    Figures figures;
    if (threads != 0) {
      // Lives only around the provisioning call, so its bytes are those of attaching the workers
      // and not of starting the replay.
      bench::AllocationCounter counter;
      auto provisioned = provision_graph_replay_voice_workers(*replay, threads);
      figures.provision_bytes = counter.finish().bytes;
      // Success with no pool counts as a failure, since the run would otherwise be listed under a
      // thread count it didn't use.
      if (!provisioned || provisioned->pools == 0) return fail(state, "the workers do not attach");
      figures.provisioned = *provisioned;
    }
    std::vector<float> left(kBlock), right(kBlock);
    std::uint64_t fewest = kVoices;
    std::uint64_t blocks = 0;
    // Left empty until the first block is done, so that what this block allocates stays out of the
    // count.
    std::optional<bench::AllocationCounter> counter;
    state.ResumeTiming();
    while (!graph_replay_is_finished(*replay)) {
      // The spans must be no longer than what is left of the take: after 1406 full blocks the last
      // call gets 256 frames.
      const std::size_t n = std::min(kBlock, graph_replay_remaining_frames(*replay));
      if (!render_graph_replay_block_offline(*replay, std::span(left).first(n),
                                             std::span(right).first(n))) {
        state.PauseTiming();
        return fail(state, "a replay block failed");
      }
      // After the first block a parallel block allocates nothing.
      if (++blocks == 1) counter.emplace();
      // blocks was already raised, so the first check comes after the third block, frames 2048 to
      // 3071, in which the last note starts at 2331. Earlier blocks would report fewer voices
      // quite rightly.
      if (blocks >= 3) {
        fewest = std::min<std::uint64_t>(fewest, replay->engine.tracks[0].source->active_voices());
      }
    }
    state.PauseTiming();
    figures.block_allocations = counter->finish().allocations;
    // The figures are stored only after both checks, so the table can't show a run that stopped
    // early or lost voices.
    if (replay->rendered_frames != kFrames) return fail(state, "the take was not rendered whole");
    if (fewest != kVoices) {
      g_fewest_voices = fewest;
      return fail(state, "the engine does not hold 64 voices");
    }
    g_figures[threads] = figures;
    // The library stops the clock itself when the loop ends, so it has to be running again by
    // then.
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(kFrames / kBlock);
}
// The argument name, the iteration count and UseRealTime all become part of the run's name, which
// main rebuilds as a string, so a change here must be made there too. Real time is needed because
// the main thread's CPU time would leave out the work done on the pools.
BENCHMARK(BM_Replay)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same engine and commands without the replay: an engine built from the
// scene, blocks of 1024 frames carrying the take's commands.
void BM_BareBlocks(benchmark::State& state) {
  if (!project()) return fail(state, "the project does not build");
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = instantiate_scene_engine(*project()->cold_scene);
    if (!engine) return fail(state, "the engine does not build");
    // One list for each of the 1406 whole blocks and one for the short block at the end.
    std::vector<std::vector<TimedCommand>> per_block(kFrames / kBlock + 1);
    for (const RecordedCommand& command : project()->take->commands()) {
      // A command at a block's end frame belongs to that block, as in replay.
      const std::uint64_t block = command.frame == 0 ? 0 : (command.frame - 1) / kBlock;
      per_block[block].push_back({command.command, command.frame - block * kBlock});
    }
    std::vector<float> left(kBlock), right(kBlock);
    std::uint64_t rendered = 0;
    state.ResumeTiming();
    // Sorting the commands into blocks was done before the clock started, so this loop is engine
    // work alone, the baseline for the replay's cost per block.
    for (std::uint64_t block = 0; rendered < kFrames; ++block) {
      const std::size_t n = std::min(kBlock, kFrames - rendered);
      auto outcome = render_block(*engine, std::span(left).first(n), std::span(right).first(n),
                                  per_block[block], {SourceRenderKind::Workers});
      // A block that reports fewer frames than asked for is a failure too, as counting it whole
      // would shift every later command.
      if (!outcome || outcome->completed != n) {
        state.PauseTiming();
        return fail(state, "a bare block failed");
      }
      rendered += n;
    }
    state.PauseTiming();
    // One look at the end is enough here: the notes have no note-off, so 64 voices now means that
    // all were started and held.
    if (engine->tracks[0].source->active_voices() != kVoices) {
      return fail(state, "the bare engine does not hold 64 voices");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Start(benchmark::State& state) {
  if (!project()) return fail(state, "the project does not build");
  for (auto _ : state) {
    auto replay = start_graph_replay(*project(), capacity());
    if (!replay) return fail(state, "the replay does not start");
    benchmark::DoNotOptimize(replay);
  }
}
// The unit matters to main, which prints this time as microseconds without converting it.
BENCHMARK(BM_Start)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nprocessors: %u\n", std::thread::hardware_concurrency());
  if (synth::g_failure != nullptr) {
    std::printf("%s (fewest voices %llu): no figures\n", synth::g_failure,
                static_cast<unsigned long long>(synth::g_fewest_voices));
    benchmark::Shutdown();
    return 1;
  }
  const auto& times = reporter.times();
  // A benchmark left out by a command-line filter has no entry. Returning nothing lets main skip
  // its row or ratio instead of failing.
  const auto time_of = [&](const std::string& name) -> std::optional<double> {
    const auto found = times.find(name);
    if (found == times.end()) return std::nullopt;
    return found->second;
  };
  const auto replay_name = [](std::uint64_t threads) {
    return "BM_Replay/threads:" + std::to_string(threads) + "/iterations:1/real_time";
  };
  const auto serial = time_of(replay_name(0));
  const auto one = time_of(replay_name(1));
  constexpr double kSeconds = static_cast<double>(synth::kFrames) / synth::kRate;
  std::printf("64 base-patch voices, %.0f s in %llu-frame blocks:\n", kSeconds,
              static_cast<unsigned long long>(synth::kBlock));
  std::printf("  %-10s %10s %12s %12s %14s %16s %18s\n", "threads", "RT factor", "vs 1 thread",
              "vs serial", "scratch bytes", "provision bytes", "block allocations");
  // Must list the same thread counts as the Arg calls of BM_Replay, since a count without a
  // recorded time is silently skipped.
  for (std::uint64_t threads : {0, 1, 2, 4, 8, 16}) {
    const auto t = time_of(replay_name(threads));
    if (!t) continue;
    // Replaying 30 s in 1500 ms is a real-time factor of 20. The speed-ups divide the reference
    // time by this row's, so above 1 is faster, and 0 is printed when the reference run is absent.
    const synth::Figures& f = synth::g_figures[threads];
    // Benchmark times are in the unit of the run: milliseconds here.
    std::printf("  %-10s %10.2f %12.3f %12.3f %14llu %16llu %18llu\n",
                threads == 0 ? "serial" : std::to_string(threads).c_str(), kSeconds / (*t / 1000.0),
                one ? *one / *t : 0.0, serial ? *serial / *t : 0.0,
                static_cast<unsigned long long>(f.provisioned.scratch_bytes),
                static_cast<unsigned long long>(f.provision_bytes),
                static_cast<unsigned long long>(f.block_allocations));
  }
  const auto bare = time_of("BM_BareBlocks/iterations:1/real_time");
  if (serial && bare) {
    // Divides by the 1406 whole blocks. Both times are in milliseconds, so a replay 14.06 ms
    // slower than the bare blocks comes out as 14.06 × 1000 / 1406 = 10 us per block.
    const double blocks = static_cast<double>(synth::kFrames / synth::kBlock);
    std::printf("replay over bare blocks: %.3f ratio, %.2f us per block\n", *serial / *bare,
                (*serial - *bare) * 1000.0 / blocks);
  }
  if (const auto start = time_of("BM_Start/iterations:20/real_time")) {
    std::printf("start latency: %.1f us\n", *start);
  }
  benchmark::Shutdown();
  return 0;
}
