// The observation harness: 10 s of the signals fixture at 48 kHz with
// module 1's `fine` watched, rendered through the harness (two engines in
// lock step, the recorder, the capture and a service step per chunk),
// against the same two engines built from the harness's scene rendering the
// same notes under plain `render_block` in 511-frame chunks in the same run.
// The harness's run also reports its allocations per chunk. Each benchmark
// first checks the frames and that the render is not silent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program/acceptance/fixture/observation_harness.hpp"
#include "app/program/acceptance/signals/signals_area.hpp"
#include "app/program/state/app_state.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::app {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 10 * std::uint64_t{kRate};
constexpr std::size_t kChunk = 511;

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

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_ObservationHarness/iterations:3/real_time",
                       "BM_PlainEngines/iterations:3/real_time");
  return 0;
}
