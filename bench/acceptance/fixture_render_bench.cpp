// The acceptance fixtures' renders: the preview of every fixture id at
// 48 kHz, against the same engine rendering the same phrase under plain
// `render_block` in 511-frame chunks in the same run (the ratio is what the
// preview's schedule, recorder and project cost), with its real-time
// factor; the timed-input oracle against its two renders alone (the native
// one and the direct reference, each the literal trace on a fresh engine);
// and the peak heap of one preview. Every benchmark first checks the frames
// and that the render is not silent, and stops with an error otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/heap_peak.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/fixtures/timed_input_oracle.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::engine {
namespace {

// For each fixture id main registers a pair of benchmarks, one through the preview and one through
// plain_render, and afterwards divides their times by looking both up by name. The pair shares the
// compiled program, the phrase and the rate, so the ratio shows only what differs between the two
// paths. The oracle and its two lone renders form a second pair in the same way. Programs are
// compiled and results checked before each timed loop, and the heap figure is taken after all
// timing has ended.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kChunk = 511;
constexpr std::uint64_t kPreviewFrames = std::uint64_t{kPreviewSeconds} * kRate;

std::vector<std::string> all_fixture_ids() {
  std::vector<std::string> ids;
  for (std::string_view id : factory_fixture_ids()) ids.emplace_back(id);
  for (std::string_view id : stress_fixture_ids()) ids.emplace_back(id);
  return ids;
}

// An unknown id and a patch that does not compile both give an empty result, which the benchmarks
// report as one error.
std::optional<synth::SharedProgram> fixture_program(const std::string& id) {
  auto patch = resolve_fixture_sound(id);
  if (!patch) return std::nullopt;
  auto program = synth::compile_patch(*patch);
  if (!program) return std::nullopt;
  return std::move(*program);
}

// One sample other than zero is enough, however quiet, and an empty span counts as silent.
bool sounds(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

// The preview's engine and phrase without its schedule, recorder or
// project: commands applied directly at their frames, 511-frame chunks.
std::optional<std::vector<float>> plain_render(const synth::SharedProgram& program) {
  // Sealing takes a program of its own, so a clone is handed over and the caller's program can
  // serve every iteration. Sealing, scene encoding and engine creation all happen within the timed
  // call, and each render starts from a fresh engine.
  auto sealed = sound::seal_sound_document(program.clone(), fx::effect_document_passthrough());
  if (!sealed) return std::nullopt;
  synth::SceneEngineSettings settings;
  settings.effects = sound::effects_setup_from_sound(*sealed);
  auto scene =
      synth::encode_scene_document(kRate, build_scene_sound_for_patch(sealed->patch()), settings);
  if (!scene) return std::nullopt;
  auto engine = synth::instantiate_scene_engine(*scene);
  if (!engine) return std::nullopt;
  const std::vector<synth::ScheduledCommand> phrase = preview_phrase_commands(kRate);
  std::vector<float> pcm;
  pcm.reserve(2 * kPreviewFrames);
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  std::size_t next = 0;
  std::uint64_t position = 0;
  while (position < kPreviewFrames) {
    // All commands due at or before this frame are applied before it is rendered, so several on
    // one frame take effect together. The phrase is walked once from the front and is expected in
    // frame order.
    while (next < phrase.size() && phrase[next].frame <= position) {
      synth::engine_apply_command(*engine, phrase[next++].command);
    }
    std::uint64_t until = std::min(kPreviewFrames, position + kChunk);
    // A chunk also ends at the next command, so that command lands on its exact frame. From
    // position 0 with a command at frame 300 the chunk is 300 frames, and the next may run to 811.
    // The loop above leaves only commands later than position, so a chunk is never empty and the
    // loop always moves on.
    if (next < phrase.size()) until = std::min(until, phrase[next].frame);
    const auto frames = static_cast<std::size_t>(until - position);
    // The spans are cut to this chunk's length. It cannot exceed kChunk, so the two fixed buffers
    // are large enough.
    if (!synth::render_block(*engine, std::span(left.data(), frames),
                             std::span(right.data(), frames), {})) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      pcm.push_back(left[i]);
      pcm.push_back(right[i]);
    }
    position = until;
  }
  return pcm;
}

void BM_PreviewFixturePatch(benchmark::State& state, std::string id) {
  const auto program = fixture_program(id);
  if (!program) return state.SkipWithError("the fixture sound does not compile");
  auto checked = preview_fixture_patch(*program, kRate);
  if (!checked || checked->pcm.samples.size() != 2 * kPreviewFrames ||
      !sounds(checked->pcm.samples)) {
    return state.SkipWithError("the preview is short, silent or failed");
  }
  for (auto _ : state) benchmark::DoNotOptimize(preview_fixture_patch(*program, kRate));
  // Seconds of audio made in all iterations, which the rate flag divides by the elapsed time. Two
  // previews finished in half a second would show four times kPreviewSeconds; above 1 is faster
  // than real time.
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(kPreviewSeconds) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_PlainRender(benchmark::State& state, std::string id) {
  const auto program = fixture_program(id);
  if (!program) return state.SkipWithError("the fixture sound does not compile");
  auto checked = plain_render(*program);
  if (!checked || checked->size() != 2 * kPreviewFrames || !sounds(*checked)) {
    return state.SkipWithError("the plain render is short, silent or failed");
  }
  for (auto _ : state) benchmark::DoNotOptimize(plain_render(*program));
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(kPreviewSeconds) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_TimedInputOracle(benchmark::State& state) {
  auto checked = run_timed_input_oracle(kRate, 0);
  if (!checked || !sounds(checked->native_pcm)) {
    return state.SkipWithError("the oracle failed or is silent");
  }
  for (auto _ : state) benchmark::DoNotOptimize(run_timed_input_oracle(kRate, 0));
}
BENCHMARK(BM_TimedInputOracle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The oracle's native and direct renders alone: the literal trace on a
// fresh engine of its scene, twice.
void BM_TimedInputRendersAlone(benchmark::State& state) {
  // The oracle runs once here, untimed, just to supply the scene that both renders use. The scene
  // is held by reference, so run must outlive the loop.
  auto run = run_timed_input_oracle(kRate, 0);
  auto reference = timed_input_reference(kRate);
  if (!run || !reference) return state.SkipWithError("the oracle failed");
  const synth::ColdScene& scene = *run->project.cold_scene;
  // The expected length comes from the trace's own end frame, not from the preview's length, with
  // two samples for each frame.
  auto checked = render_literal_reference(scene, *reference);
  if (!checked || checked->size() != 2 * reference->end_frame || !sounds(*checked)) {
    return state.SkipWithError("the reference render is short, silent or failed");
  }
  // Two renders make up one iteration, to match the two that a single oracle run contains. With
  // one, the ratio would come out about twice as large.
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_literal_reference(scene, *reference));
    benchmark::DoNotOptimize(render_literal_reference(scene, *reference));
  }
}
BENCHMARK(BM_TimedInputRendersAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

std::optional<std::size_t> one_preview_peak_heap() {
  const auto program = fixture_program("init");
  if (!program) return std::nullopt;
  // The program is compiled before this object exists, and the peak is read while the preview is
  // still alive.
  const bench::HeapPeak heap;
  auto preview = preview_fixture_patch(*program, kRate);
  if (!preview) return std::nullopt;
  return heap.bytes();
}

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  using veltrane::engine::BM_PlainRender;
  using veltrane::engine::BM_PreviewFixturePatch;
  const std::vector<std::string> ids = veltrane::engine::all_fixture_ids();
  // The ids are known only at run time, so the pairs are registered in a loop, which has to finish
  // before the benchmarks are run. Both halves use the same fixed iteration count.
  for (const std::string& id : ids) {
    benchmark::RegisterBenchmark(("BM_PreviewFixturePatch/" + id).c_str(), BM_PreviewFixturePatch,
                                 id)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_PlainRender/" + id).c_str(), BM_PlainRender, id)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& id : ids) {
    // The library builds these suffixes from the Iterations(2) and UseRealTime settings above, so
    // a change to either setting must be repeated in both strings.
    reporter.print_ratio("BM_PreviewFixturePatch/" + id + "/iterations:2/real_time",
                         "BM_PlainRender/" + id + "/iterations:2/real_time", 56);
  }
  reporter.print_ratio("BM_TimedInputOracle/real_time", "BM_TimedInputRendersAlone/real_time", 56);
  if (const auto peak = veltrane::engine::one_preview_peak_heap()) {
    std::printf("peak heap of one preview (init, 48 kHz): %zu bytes\n", *peak);
  }
  return 0;
}
