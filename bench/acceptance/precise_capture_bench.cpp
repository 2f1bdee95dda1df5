// The precise-signals capture: one case ("ulp") captured whole (its
// headless frames, 32768 frames on the harness's two engines, the replay
// proof and the artifacts) against the same two engines built from the
// harness's scene rendering 32768 frames under plain `render_block` in the
// same run; and the painted-galley collection on the 1000 x 650 frame with
// the signals window open against the same frame without collection. Each
// benchmark first checks that it did the work: the capture's frames and a
// non-silent output, the engines' frames and output, the effective text
// among the collected galleys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/acceptance/areas/fixture/observation_harness.hpp"
#include "app/acceptance/areas/precise_signals/precise_capture.hpp"
#include "app/acceptance/areas/precise_signals/precise_signals.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

// Times a whole precise capture against two bare engines, and the collection of painted galleys
// against an ordinary headless frame. The benchmarks draw their patch, scene and note from the
// same few helpers, so both sides of a ratio do comparable work. Each one runs its check before
// its timed loop, so the checks add nothing to the reported time. `main` collects the times in one
// reporter and prints the two ratios once all benchmarks have run.
constexpr std::size_t kChunk = 511;
// The case is chosen by its position, so reordering `kPreciseCases` changes what all four
// benchmarks measure.
const PreciseCase& bench_case() { return kPreciseCases[2]; }

synth::EngineCommand bench_note_on() {
  synth::NoteStart start;
  start.id = 1;
  start.pitch = 69;
  start.velocity = 0.8f;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// Exact comparison with zero: one sample of any size, even a NaN, counts as sound, while an empty
// span or one holding only 0.0 and -0.0 counts as silent.
bool sounds(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

// The process id keeps two simultaneous runs apart; within one process the path stays the same,
// which lets `BM_PreciseCapture` delete at the end what `fresh_folder` made.
std::filesystem::path bench_folder() {
  return std::filesystem::temp_directory_path() /
         ("precise_capture_bench_" + std::to_string(static_cast<long>(::getpid())));
}

// A fresh, empty case folder.
std::filesystem::path fresh_folder() {
  const std::filesystem::path folder = bench_folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

bool capture_checked() {
  const std::filesystem::path folder = fresh_folder();
  auto captured = capture_precise_case(folder, bench_case());
  if (!captured) return false;
  // The frame count is checked twice, in the returned summary and in the size of the file: two
  // channels of 4-byte floats make 8 bytes a frame, so 32768 frames need 262144 bytes.
  const json::Value* frames = captured->find("frames");
  auto pcm = acceptance::read_artifact(folder, "performance.f32le");
  if (frames == nullptr || frames->as_unsigned() != kPreciseFrames || !pcm ||
      pcm->size() != 8 * kPreciseFrames) {
    return false;
  }
  std::vector<float> samples(pcm->size() / 4);
  // The bytes are copied into storage that is already float, so the file buffer needs no float
  // alignment. They are taken in the host's byte order.
  std::copy_n(pcm->data(), pcm->size(), reinterpret_cast<char*>(samples.data()));
  return sounds(samples);
}

// Both engines of the case's scene, the note applied before the first
// block, 511-frame chunks; the observed engine's output is kept.
std::optional<std::vector<float>> plain_render(const synth::ColdScene& scene) {
  auto observed = synth::instantiate_scene_engine(scene);
  auto reference = synth::instantiate_scene_engine(scene);
  if (!observed || !reference) return std::nullopt;
  synth::engine_apply_command(*observed, bench_note_on());
  synth::engine_apply_command(*reference, bench_note_on());
  std::vector<float> pcm;
  pcm.reserve(2 * kPreciseFrames);
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  std::array<float, kChunk> reference_left{};
  std::array<float, kChunk> reference_right{};
  for (std::uint64_t position = 0; position < kPreciseFrames;) {
    // The last chunk is cut to what is left: 32768 frames are 64 chunks of 511 (32704 frames) and
    // one of 64.
    const auto frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kPreciseFrames - position));
    if (!synth::render_block(*observed, std::span(left.data(), frames),
                             std::span(right.data(), frames), {}) ||
        !synth::render_block(*reference, std::span(reference_left.data(), frames),
                             std::span(reference_right.data(), frames), {})) {
      return std::nullopt;
    }
    // Stored interleaved, left then right, so a full render holds 2 x 32768 = 65536 samples, the
    // size the caller checks.
    for (std::size_t i = 0; i < frames; ++i) {
      pcm.push_back(left[i]);
      pcm.push_back(right[i]);
    }
    position += frames;
  }
  return pcm;
}

// The case's harness at 1000 x 650 with the Watch open and Note1 sampled.
std::optional<ObservationHarness> watched_harness() {
  auto opened = open_observation_harness(kPreciseRate, build_precise_fixture_patch(bench_case()));
  if (!opened) return std::nullopt;
  // The screen size is set before the first settle, so the interface is laid out at that size
  // before the watch is opened from the graph.
  opened->app.ui.screen = ui::Vec2{kPreciseScreenWidth, kPreciseScreenHeight};
  acceptance_settle_frames(opened->app);
  if (!open_parameter_watch_from_graph(bench_case(), opened->app)) return std::nullopt;
  const synth::EngineCommand note[] = {bench_note_on()};
  // One rendered frame is enough here, since the interface benchmarks need a sampled value and not
  // a stretch of audio. The settle that follows runs after the note and the render, so later
  // frames start from that state.
  if (!submit_fixture_commands(*opened, note) || !render_observation_harness(*opened, 1)) {
    return std::nullopt;
  }
  acceptance_settle_frames(opened->app);
  return std::move(*opened);
}

void BM_PreciseCapture(benchmark::State& state) {
  if (!capture_checked()) {
    return state.SkipWithError("the capture failed, is short or silent");
  }
  for (auto _ : state) {
    // Emptying the folder is file work that is no part of a capture, so the clock stands still for
    // it. Each iteration then writes into an empty folder and not over the files of the one
    // before.
    state.PauseTiming();
    const std::filesystem::path folder = fresh_folder();
    state.ResumeTiming();
    if (!capture_precise_case(folder, bench_case())) {
      return state.SkipWithError("the capture failed");
    }
  }
  std::filesystem::remove_all(bench_folder());
}
BENCHMARK(BM_PreciseCapture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PrecisePlainEngines(benchmark::State& state) {
  auto harness = open_observation_harness(kPreciseRate, build_precise_fixture_patch(bench_case()));
  if (!harness) return state.SkipWithError("the harness does not open");
  // The engines are built from the harness's own scene and not from the patch again, so both sides
  // of the ratio play the same starting state.
  const std::shared_ptr<const synth::ColdScene> scene = harness_scene(*harness);
  auto checked = plain_render(*scene);
  if (!checked || checked->size() != 2 * kPreciseFrames || !sounds(*checked)) {
    return state.SkipWithError("the plain render is short, silent or failed");
  }
  for (auto _ : state) benchmark::DoNotOptimize(plain_render(*scene));
}
BENCHMARK(BM_PrecisePlainEngines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CollectPaintedGalleys(benchmark::State& state) {
  auto harness = watched_harness();
  if (!harness) return state.SkipWithError("the watched harness does not open");
  // The first collection is kept only for the check that the case's effective text was painted;
  // the loop then collects anew from the same interface each time.
  const std::vector<GalleyObservation> galleys = collect_painted_galleys(harness->app.ui);
  if (!check_effective_text_painted(bench_case(), galleys)) {
    return state.SkipWithError("the effective text is not among the collected galleys");
  }
  for (auto _ : state) benchmark::DoNotOptimize(collect_painted_galleys(harness->app.ui));
}
BENCHMARK(BM_CollectPaintedGalleys)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

void BM_PlainHeadlessFrame(benchmark::State& state) {
  // Opened exactly as for `BM_CollectPaintedGalleys`, so the two frames differ in the collection
  // and not in what is on screen.
  auto harness = watched_harness();
  if (!harness) return state.SkipWithError("the watched harness does not open");
  // One frame without input runs first, so that the check for painted texts looks at the kind of
  // frame the loop times.
  ui::acceptance_run_frame_with_input(harness->app.ui, {});
  if (ui::acceptance_painted_texts(harness->app.ui).empty()) {
    return state.SkipWithError("the frame painted nothing");
  }
  for (auto _ : state) ui::acceptance_run_frame_with_input(harness->app.ui, {});
}
BENCHMARK(BM_PlainHeadlessFrame)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The names must equal the registered ones with the suffixes the library adds for `Iterations`
  // and `UseRealTime`; changing an iteration count above means changing the string here too.
  reporter.print_ratio("BM_PreciseCapture/iterations:3/real_time",
                       "BM_PrecisePlainEngines/iterations:3/real_time");
  reporter.print_ratio("BM_CollectPaintedGalleys/iterations:200/real_time",
                       "BM_PlainHeadlessFrame/iterations:200/real_time");
  return 0;
}
