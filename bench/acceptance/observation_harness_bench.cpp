// The observation harness: 10 s of the signals fixture at 48 kHz with
// module 1's `fine` watched, rendered through the harness (two engines in
// lock step, the recorder, the capture and a service step per chunk),
// against the same two engines built from the harness's scene rendering the
// same notes under plain `render_block` in 511-frame chunks in the same run.
// The harness's run also reports its allocations per chunk.
//
// The saved replay: 10 s of the replay fixture at 48 kHz (its take played
// again and again, each time by a fresh observer over the saved project
// file) consumed through `advance_saved_replay_output`, against the same
// frames of the same project through the offline renderer alone, in the
// observer's 511-frame chunks. Opening and closing an observer or a
// renderer is not timed.
//
// Each benchmark checks the frames and that the render is not silent before
// it reports a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/acceptance/areas/fixture/observation_harness.hpp"
#include "app/acceptance/areas/fixture/replay_observer.hpp"
#include "app/acceptance/areas/signals/signals_area.hpp"
#include "app/program_state/app_state.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/replay/graph_replay.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/files/performance_file.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::app {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 10 * std::uint64_t{kRate};
constexpr std::size_t kChunk = 511;
// The offline renderer's command capacity, as the observer's reference has.
constexpr std::uint64_t kSavedReplayCapacity = 16384;

synth::EngineCommand bench_note_on() {
  synth::NoteStart start;
  start.id = 1;
  start.pitch = 60;
  start.velocity = 0.8f;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

bool sounds(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

// The fixture with one note held and `fine` watched, stepped once so the
// query stands.
std::optional<ObservationHarness> watched_harness() {
  auto opened = open_observation_harness(kRate, signals_fixture_patch(0));
  if (!opened) return std::nullopt;
  engine::EngineClient client = opened->app.state->client();
  engine::ObservationTarget target;
  target.taps[0].target =
      synth::ProbeTarget::Parameter{{1, synth::ParameterId::fixed(synth::ParameterKind::Fine)}};
  target.document = client.live_sound_document();
  client.set_observation_source(target);
  const synth::EngineCommand note[] = {bench_note_on()};
  if (!submit_fixture_commands(*opened, note)) return std::nullopt;
  if (!render_observation_harness(*opened, 0)) return std::nullopt;
  return std::move(*opened);
}

struct HarnessRun {
  std::vector<float> pcm;
  std::uint64_t packets = 0;
  std::uint64_t chunks = 0;
  bench::AllocationTally allocations;
};

std::optional<HarnessRun> run_harness() {
  auto harness = watched_harness();
  if (!harness) return std::nullopt;
  harness->observed_pcm.reserve(2 * kFrames);
  harness->reference_pcm.reserve(2 * kFrames);
  harness->packets.reserve(1024);
  bench::AllocationCounter counter;
  if (!render_observation_harness(*harness, kFrames)) return std::nullopt;
  HarnessRun run;
  run.allocations = counter.finish();
  run.chunks = harness->chunks;
  run.packets = harness->packets.size();
  run.pcm = std::move(harness->observed_pcm);
  return run;
}

// Both engines of the harness's scene, the note applied before the first
// block, 511-frame chunks; the observed engine's output is kept.
std::optional<std::vector<float>> plain_render(const synth::ColdScene& scene) {
  auto observed = synth::instantiate_scene_engine(scene);
  auto reference = synth::instantiate_scene_engine(scene);
  if (!observed || !reference) return std::nullopt;
  synth::engine_apply_command(*observed, bench_note_on());
  synth::engine_apply_command(*reference, bench_note_on());
  std::vector<float> pcm;
  pcm.reserve(2 * kFrames);
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  std::array<float, kChunk> reference_left{};
  std::array<float, kChunk> reference_right{};
  for (std::uint64_t position = 0; position < kFrames;) {
    const auto frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kFrames - position));
    if (!synth::render_block(*observed, std::span(left.data(), frames),
                             std::span(right.data(), frames), {}) ||
        !synth::render_block(*reference, std::span(reference_left.data(), frames),
                             std::span(reference_right.data(), frames), {})) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      pcm.push_back(left[i]);
      pcm.push_back(right[i]);
    }
    position += frames;
  }
  return pcm;
}

void BM_ObservationHarness(benchmark::State& state) {
  auto checked = run_harness();
  if (!checked || checked->pcm.size() != 2 * kFrames || !sounds(checked->pcm) ||
      checked->packets == 0) {
    return state.SkipWithError("the harness render is short, silent, unobserved or failed");
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto harness = watched_harness();
    state.ResumeTiming();
    if (!harness || !render_observation_harness(*harness, kFrames)) {
      return state.SkipWithError("the harness render failed");
    }
    state.PauseTiming();
    harness.reset();
    state.ResumeTiming();
  }
  state.counters["allocations_per_chunk"] =
      static_cast<double>(checked->allocations.allocations) / static_cast<double>(checked->chunks);
  state.counters["packets"] = static_cast<double>(checked->packets);
}
BENCHMARK(BM_ObservationHarness)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainEngines(benchmark::State& state) {
  auto harness = watched_harness();
  if (!harness) return state.SkipWithError("the harness does not open");
  const std::shared_ptr<const synth::ColdScene> scene = harness_scene(*harness);
  auto checked = plain_render(*scene);
  if (!checked || checked->size() != 2 * kFrames || !sounds(*checked)) {
    return state.SkipWithError("the plain render is short, silent or failed");
  }
  for (auto _ : state) benchmark::DoNotOptimize(plain_render(*scene));
}
BENCHMARK(BM_PlainEngines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The replay fixture saved once for the run, with the project the offline
// renderer plays.
struct SavedReplayFixture {
  std::filesystem::path folder;
  std::filesystem::path path;
  std::optional<synth::PerformanceProject> project;
  std::uint64_t take_frames = 0;
  SavedReplayFixture() = default;
  SavedReplayFixture(const SavedReplayFixture&) = delete;
  SavedReplayFixture& operator=(const SavedReplayFixture&) = delete;
  ~SavedReplayFixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

const SavedReplayFixture* saved_replay_fixture() {
  static const std::unique_ptr<SavedReplayFixture> fixture =
      []() -> std::unique_ptr<SavedReplayFixture> {
    auto project = build_replay_observation_project(kRate, 0);
    if (!project || !project->take) return nullptr;
    const synth::TakeMetadata meta = project->take->metadata();
    if (meta.end_frame <= meta.start_frame) return nullptr;
    const auto folder = veltrane::bench::make_temporary_folder("vt-bench-replay-observer-");
    if (!folder) return nullptr;
    auto saved = std::make_unique<SavedReplayFixture>();
    saved->folder = *folder;
    saved->path = saved->folder / "performance.kzproj";
    if (!engine::write_compiled_project_file(saved->path, *project)) return nullptr;
    saved->take_frames = meta.end_frame - meta.start_frame;
    saved->project.emplace(std::move(*project));
    return saved;
  }();
  return fixture.get();
}

// The benchmark's clock (when there is one) stops and starts again.
void pause_timing(benchmark::State* state) {
  if (state != nullptr) state->PauseTiming();
}
void resume_timing(benchmark::State* state) {
  if (state != nullptr) state->ResumeTiming();
}

struct SavedReplayRun {
  std::uint64_t frames = 0;
  bool sounding = false;
};

// What one observer played of its take.
struct ObservedTake {
  bool advanced = false;
  std::size_t samples = 0;
  bool sounding = false;
};

// One take through a fresh observer, only the advance timed; the observer
// compares every chunk with its own reference render, so an advance that
// succeeds played the saved project exactly.
std::optional<ObservedTake> observe_one_take(const SavedReplayFixture& fixture,
                                             std::uint64_t frames, benchmark::State* timing) {
  auto observer = open_replay_observer(fixture.path);
  if (!observer) return std::nullopt;
  observer->observed_pcm.reserve(2 * frames);
  observer->reference_pcm.reserve(2 * frames);
  ObservedTake take;
  resume_timing(timing);
  take.advanced = advance_saved_replay_output(*observer, frames).has_value();
  pause_timing(timing);
  take.samples = observer->observed_pcm.size();
  take.sounding = sounds(observer->observed_pcm);
  return take;
}

// 10 s of output, each take through a fresh observer.
std::optional<SavedReplayRun> observe_saved_replay(const SavedReplayFixture& fixture,
                                                   benchmark::State* timing) {
  SavedReplayRun run;
  while (run.frames < kFrames) {
    const std::uint64_t frames = std::min(fixture.take_frames, kFrames - run.frames);
    pause_timing(timing);
    const std::optional<ObservedTake> take = observe_one_take(fixture, frames, timing);
    resume_timing(timing);
    if (!take || !take->advanced || take->samples != 2 * frames) return std::nullopt;
    run.sounding = run.sounding || take->sounding;
    run.frames += frames;
  }
  return run;
}

// One take of the same project through a fresh offline renderer, only the
// rendering timed, in the observer's chunks.
bool render_one_take(const SavedReplayFixture& fixture, std::uint64_t frames,
                     benchmark::State* timing, SavedReplayRun& run) {
  auto replay = synth::start_graph_replay(*fixture.project, kSavedReplayCapacity);
  if (!replay) return false;
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  bool rendered = true;
  resume_timing(timing);
  for (std::uint64_t position = 0; position < frames;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, frames - position));
    if (!synth::render_graph_replay_block_realtime(*replay, std::span(left.data(), n),
                                                   std::span(right.data(), n))) {
      rendered = false;
      break;
    }
    run.sounding = run.sounding || sounds(std::span<const float>(left.data(), n)) ||
                   sounds(std::span<const float>(right.data(), n));
    position += n;
    run.frames += n;
  }
  pause_timing(timing);
  return rendered;
}

// The same 10 s through the offline renderer alone.
std::optional<SavedReplayRun> render_saved_replay(const SavedReplayFixture& fixture,
                                                  benchmark::State* timing) {
  SavedReplayRun run;
  while (run.frames < kFrames) {
    const std::uint64_t frames = std::min(fixture.take_frames, kFrames - run.frames);
    pause_timing(timing);
    const bool rendered = render_one_take(fixture, frames, timing, run);
    resume_timing(timing);
    if (!rendered) return std::nullopt;
  }
  return run;
}

// The timed run itself is checked: each take's frames were compared with the
// observer's reference, and the 10 s must be whole and not silent.
void BM_SavedReplayObserver(benchmark::State& state) {
  const SavedReplayFixture* fixture = saved_replay_fixture();
  if (fixture == nullptr) return state.SkipWithError("the replay fixture could not be saved");
  for (auto _ : state) {
    auto run = observe_saved_replay(*fixture, &state);
    if (!run || run->frames != kFrames || !run->sounding) {
      return state.SkipWithError("the observed replay is short, silent, changed or failed");
    }
  }
}
BENCHMARK(BM_SavedReplayObserver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SavedReplayOffline(benchmark::State& state) {
  const SavedReplayFixture* fixture = saved_replay_fixture();
  if (fixture == nullptr) return state.SkipWithError("the replay fixture could not be saved");
  for (auto _ : state) {
    auto run = render_saved_replay(*fixture, &state);
    if (!run || run->frames != kFrames || !run->sounding) {
      return state.SkipWithError("the offline replay is short, silent or failed");
    }
  }
}
BENCHMARK(BM_SavedReplayOffline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_ObservationHarness/iterations:3/real_time",
                       "BM_PlainEngines/iterations:3/real_time");
  reporter.print_ratio("BM_SavedReplayObserver/iterations:1/real_time",
                       "BM_SavedReplayOffline/iterations:1/real_time");
  return 0;
}
