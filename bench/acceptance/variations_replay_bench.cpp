// The variations acceptance area's costs. The replay of a "trigger32"
// folder created at 48 kHz (regeneration, three playbacks of the saved
// projects and three fresh previews) as a ratio to the three preview renders
// alone in the same run, after checking that the replay covered
// 3 x 4 x 48000 frames; and one headless frame at 1280 x 820 with the
// variations window open on "additive64" (the longest target list) as a
// ratio to the frame with an empty workspace, with the vertices it adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/variations.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "bench/support/temporary_folder.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/service/engine_service.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Measures the variations replay and the variations window, mostly with its own clock and only
// partly through the benchmark library. For the replay it creates a folder, regenerates the
// candidates from the files in it, then times replays and bare preview renders in turn and
// compares their medians. For the window it runs the same frame loop on an app with an empty
// workspace and on one showing the window, then compares percentiles and vertex counts. `main`
// runs the registered benchmark first and both printed measurements after it, and a failure in
// either of those sets the exit status.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kReplayFrames = 3ull * 4ull * kRate;
constexpr ui::Vec2 kScreen{1280.0f, 820.0f};
// An odd count, so `median` returns the true middle: the third of five sorted times.
constexpr int kReplayRounds = 5;

// Needs at least one value. It sorts its own copy, so the caller's order stays; with an even count
// it returns the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Failure becomes an empty path, which the caller must test before it builds any path from it.
fs::path new_folder() {
  return veltrane::bench::make_temporary_folder("vt-variations-bench-").value_or(fs::path());
}

// The candidates the replay regenerates, made again from the folder.
std::vector<sound::VariationCandidate> regenerated(const fs::path& folder) {
  auto patch = engine::read_patch_file(folder / "baseline.kzpatch");
  auto text = acceptance::read_artifact(folder, "request.json");
  if (!patch || !text) return {};
  auto request = sound::decode_variation_request_json(*text);
  if (!request) return {};
  auto session = sound::admit_patch_with_default_reservations(*patch, sound::kSessionHistoryEntries,
                                                              sound::kSessionHistoryBytes);
  if (!session) return {};
  auto batch = sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(*session, "Fresh recipe"),
      std::make_shared<const sound::VariationRequest>(std::move(*request)));
  if (!batch) return {};
  return std::move(batch->candidates);
}

int print_replay_figures() {
  const fs::path root = new_folder();
  if (root.empty()) {
    std::printf("variations replay: no temporary folder\n");
    return 1;
  }
  const fs::path folder = root / "trigger32";
  auto created = app::acceptance_variations_create(folder, "trigger32", kRate, "X1");
  if (!created) {
    std::printf("variations replay: the create failed: %s\n", created.error().debug_form().c_str());
    fs::remove_all(root);
    return 1;
  }
  // Done once and outside the clocks, so the render times hold only the previews and not the
  // generation of their patches.
  const std::vector<sound::VariationCandidate> candidates = regenerated(folder);
  if (candidates.size() != 3) {
    std::printf("variations replay: the batch did not regenerate\n");
    fs::remove_all(root);
    return 1;
  }

  std::vector<double> replays;
  std::vector<double> renders;
  for (int round = 0; round < kReplayRounds; ++round) {
    // Each round must start without this file, so that no round sees one from the round before.
    // Removing a file that does not exist is no error, which covers the first round.
    fs::remove(folder / "replay.json");
    const auto start = Clock::now();
    auto replayed = app::acceptance_variations_replay(folder);
    // The clock is read before the result is inspected, so the checks are not timed. Replay and
    // renders alternate within a round, so a slow spell of the machine tends to touch both
    // medians.
    replays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // A failed replay and a result without the field both end as a null pointer, so one test
    // handles them with a wrong count.
    const json::Value* frames = replayed ? replayed->find("frames") : nullptr;
    if (frames == nullptr || frames->as_unsigned() != kReplayFrames) {
      std::printf("variations replay: the replay did not cover %llu frames\n",
                  static_cast<unsigned long long>(kReplayFrames));
      fs::remove_all(root);
      return 1;
    }

    const auto render_start = Clock::now();
    std::uint64_t rendered = 0;
    for (const sound::VariationCandidate& candidate : candidates) {
      auto preview = engine::preview_fixture_patch(candidate.document.patch(), kRate);
      if (!preview) {
        std::printf("variations replay: a preview render failed\n");
        fs::remove_all(root);
        return 1;
      }
      // The samples are interleaved stereo, hence the halving. Three previews of 4 x 48000 =
      // 192000 frames add up to the 576000 expected below.
      rendered += preview->pcm.samples.size() / 2;
    }
    renders.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - render_start).count());
    if (rendered != kReplayFrames) {
      std::printf("variations replay: the renders did not cover %llu frames\n",
                  static_cast<unsigned long long>(kReplayFrames));
      fs::remove_all(root);
      return 1;
    }
  }
  fs::remove_all(root);
  // The printed ratio is one median over the other, not the median of the rounds' ratios; the two
  // medians may come from different rounds.
  const double replay = median(replays);
  const double render = median(renders);
  std::printf(
      "trigger32 variations replay at 48 kHz (%llu frames): median %.1f ms; three preview "
      "renders alone %.1f ms; ratio %.2f\n",
      static_cast<unsigned long long>(kReplayFrames), replay, render, replay / render);
  return 0;
}

app::HeadlessApp make_app(bool workspace) {
  engine::EngineOutputChoice output;
  output.host = std::make_shared<audio::NullAudioHost>();
  app::HeadlessApp app = app::acceptance_headless_app_new(std::move(output));
  // The default seam replaces the workspace before the first settled frame, so the baseline app
  // never lays out the real one.
  if (!workspace) app.state->shell->seams.workspace = std::make_shared<app::WorkspaceSeam>();
  app.ui.screen = kScreen;
  app::acceptance_settle_frames(app);
  return app;
}

// Tessellates what the context last painted, so a frame must have run before the call; here
// `measure` has just run many.
std::size_t frame_vertices(ui::Context& context) {
  ui::TessellationOptions options;
  std::size_t count = 0;
  for (const ui::ClippedPrimitive& primitive : ui::tessellate(context.graphics(), options)) {
    count += primitive.mesh.vertices.size();
  }
  return count;
}

struct FrameFigures {
  double p50_us = 0.0;
  double p99_us = 0.0;
};

FrameFigures measure(app::HeadlessApp& app, int count) {
  // Ten untimed frames come first, so that first-use costs such as filling caches stay out of the
  // percentiles.
  for (int i = 0; i < 10; ++i) app::acceptance_run_frame(app, {}, {});
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    app::acceptance_run_frame(app, {}, {});
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // `count` must be above zero. With 200 frames the sorted indices are 100 for p50 and 200 * 99 /
  // 100 = 198 for p99, the second slowest frame.
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

bool open_on_additive64(app::HeadlessApp& app) {
  auto patch = engine::resolve_fixture_sound("additive64");
  if (!patch) return false;
  if (!app::acceptance_apply_labelled_edit(*app.state->sound, "Bench fixture", *patch)) {
    return false;
  }
  app.state->shell->windows.variations_open = true;
  app::acceptance_settle_frames(app);
  // The open flag alone proves nothing about the screen, so success means that both named entries
  // are found after the frames have settled.
  return ui::acceptance_find_named_entry(app.ui, "variation-generate").has_value() &&
         ui::acceptance_find_named_entry(app.ui, "variation-filter").has_value();
}

void BM_VariationsWindowFrame(benchmark::State& state) {
  app::HeadlessApp app = make_app(true);
  if (!open_on_additive64(app)) {
    state.SkipWithError("the variations window did not open on additive64");
    return;
  }
  // No iteration count is set, so the library chooses it; building the app and opening the window
  // lie outside the timed loop.
  for (auto _ : state) app::acceptance_run_frame(app, {}, {});
}
BENCHMARK(BM_VariationsWindowFrame)->Unit(benchmark::kMicrosecond);

int print_frame_figures(int frames) {
  app::HeadlessApp empty = make_app(false);
  const FrameFigures base = measure(empty, frames);
  // Counted right after the measurement, while the context still holds the last measured frame.
  const std::size_t base_vertices = frame_vertices(*empty.ui.context);

  app::HeadlessApp app = make_app(true);
  if (!open_on_additive64(app)) {
    std::printf("additive64 variations frame: the window did not open\n");
    return 1;
  }
  const FrameFigures figures = measure(app, frames);
  const std::size_t vertices = frame_vertices(*app.ui.context);
  std::printf(
      "additive64 variations window at 1280 x 820: p50 %.1f us, p99 %.1f us; empty workspace "
      "p50 %.1f us, p99 %.1f us; ratio p50 %.2f, p99 %.2f; vertices %zu (added %zu)\n",
      figures.p50_us, figures.p99_us, base.p50_us, base.p99_us, figures.p50_us / base.p50_us,
      figures.p99_us / base.p99_us, vertices,
      vertices > base_vertices ? vertices - base_vertices : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both measurements run even when the first fails, and a benchmark filter on the command line
  // does not switch them off.
  const int replay = print_replay_figures();
  const int frames = print_frame_figures(200);
  return replay != 0 || frames != 0 ? 1 : 0;
}
