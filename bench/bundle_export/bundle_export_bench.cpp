// The plug-in bundle export and the Performances window. Exporting the
// bundle the build ships beside `veltrane` into an empty folder, and again
// when it is up to date (every file compared byte for byte), each as a
// ratio to a plain recursive std::filesystem::copy of the same tree in the
// same run. Then the headless program's workspace frame with the
// Performances window open on a loaded performance, as a ratio to the same
// frame without it. Each benchmark checks that it did the work it reports.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/bundle_export/bundle_export.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/service/harness_access.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kProgramFolder = VT_SHIPPING_PROGRAM_FOLDER;
// Built from the constant above, which must stay first: objects in one source file are initialised
// in the order they are defined.
const fs::path kShipped = kProgramFolder / "plugins" / "Veltrane.vst3";

// The process id keeps two runs at the same time out of each other's folders. Only the path is
// made here; the benchmarks create what they need below it, and main removes the whole folder at
// the end.
fs::path scratch() {
  static const fs::path folder =
      fs::temp_directory_path() / ("vt-bench-bundle-export-" + std::to_string(::getpid()));
  return folder;
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, so callers
// have to treat empty as missing.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exported library is the shipped one, byte for byte.
bool holds_the_module(const fs::path& bundle) {
  const fs::path library = fs::path("Contents") / "x86_64-linux" / "Veltrane.so";
  const std::string shipped = read(kShipped / library);
  // The check for empty matters, because two missing libraries would both read as empty and
  // compare equal.
  return !shipped.empty() && read(bundle / library) == shipped;
}

app::BundleExportHooks hooks() {
  app::BundleExportHooks hooks;
  // Names the shipping program's folder as the place to export from, the same tree that the plain
  // copy reads.
  hooks.program_folder = [] { return std::optional<fs::path>(kProgramFolder); };
  return hooks;
}

void BM_ExportIntoAnEmptyFolder(benchmark::State& state) {
  const app::BundleExportHooks from = hooks();
  const fs::path chosen = scratch() / "empty";
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the previous export is not timed. The chosen folder goes as well, so each pass
    // starts with the path absent.
    fs::remove_all(chosen);
    state.ResumeTiming();
    auto exported = app::install_vst3_bundle("veltrane", "Veltrane", chosen, from);
    if (!exported) {
      state.SkipWithError(exported.error().c_str());
      return;
    }
  }
  if (!holds_the_module(chosen / "Veltrane.vst3")) state.SkipWithError("nothing was exported");
}
BENCHMARK(BM_ExportIntoAnEmptyFolder)->Unit(benchmark::kMillisecond);

void BM_ExportUpToDate(benchmark::State& state) {
  const app::BundleExportHooks from = hooks();
  const fs::path chosen = scratch() / "up-to-date";
  // The library may call this function several times with growing iteration counts, so an earlier
  // call's export can still be here.
  fs::remove_all(chosen);
  // The export that writes the files happens before the timing starts; the loop then measures only
  // repeated exports over an existing bundle.
  if (!app::install_vst3_bundle("veltrane", "Veltrane", chosen, from)) {
    state.SkipWithError("the first export failed");
    return;
  }
  // A directory's write time moves when an entry directly inside it is added, removed or renamed,
  // and a replaced directory gets a new one. An equal time after the loop therefore shows that
  // Contents was not swapped for a fresh copy.
  const auto written = fs::last_write_time(chosen / "Veltrane.vst3" / "Contents");
  for (auto _ : state) {
    auto exported = app::install_vst3_bundle("veltrane", "Veltrane", chosen, from);
    if (!exported) {
      state.SkipWithError(exported.error().c_str());
      return;
    }
  }
  if (!holds_the_module(chosen / "Veltrane.vst3") ||
      fs::last_write_time(chosen / "Veltrane.vst3" / "Contents") != written) {
    state.SkipWithError("the up-to-date export rewrote the contents");
  }
}
BENCHMARK(BM_ExportUpToDate)->Unit(benchmark::kMillisecond);

void BM_PlainRecursiveCopy(benchmark::State& state) {
  const fs::path target = scratch() / "copy" / "Veltrane.vst3";
  for (auto _ : state) {
    state.PauseTiming();
    // The copy below has no overwrite option and would throw on files that already exist, so the
    // old tree must go first. The target is then created again, so the contents of the shipped
    // bundle land directly in it.
    fs::remove_all(target.parent_path());
    fs::create_directories(target);
    state.ResumeTiming();
    fs::copy(kShipped, target, fs::copy_options::recursive);
  }
  if (!holds_the_module(target)) state.SkipWithError("nothing was copied");
}
BENCHMARK(BM_PlainRecursiveCopy)->Unit(benchmark::kMillisecond);

// ---- the Performances window ------------------------------------------------------

struct BenchShell {
  // Members are destroyed in reverse order, so the app goes first and the engine session it was
  // built on goes last.
  engine::EngineHarnessSession harness;
  app::HeadlessApp app;
};

// The warm modular patch on one track and an empty take of ten seconds.
synth::PerformanceProject ten_second_project() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::SceneTimeline timeline;
  timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(patch, synth::compile_patch(patch).value()), 0, 1.0f,
      std::nullopt));
  auto scene = std::make_shared<const synth::ColdScene>(
      synth::encode_scene_document(48000, timeline, {}).value());
  // At 48,000 frames a second, 480,000 frames make the ten seconds.
  auto take = synth::validate_recorded_take({0, 480000, 0, 0, 48000, 0, true}, {}).value();
  return synth::assemble_validated_performance_project(std::move(scene), std::move(take),
                                                       std::nullopt)
      .value();
}

// Builds the engine, then the state from its handles, then the headless app, and runs frames until
// the interface has settled. Returns null only when a performance was asked for and could not be
// adopted.
std::unique_ptr<BenchShell> make_shell(bool performance) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  // The null host stands in for an audio device, so the benchmark needs no sound hardware.
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  auto state = app::build_app_state(budget, std::move(harness.handles));
  if (performance) {
    // The project's scene lives in ordinary memory, not in the pool.
    state->performance->tasks.budget.reset();
    // A result that tests true means the adoption failed.
    if (app::adopt_recording(*state, ten_second_project())) return nullptr;
    state->shell->windows.performance_open = true;
  }
  // The handles have already been moved into the state; the rest of the session moves into the
  // shell, which keeps it alive as long as the app.
  auto shell = std::unique_ptr<BenchShell>(
      new BenchShell{std::move(harness), app::acceptance_headless_context_new(std::move(state))});
  // Set before settling, so the layout is worked out at the size that is measured.
  shell->app.ui.screen = {1600.0f, 1000.0f};
  app::acceptance_settle_frames(shell->app);
  return shell;
}

// Takes the save button's presence among the recorded widgets as proof that the Performances
// window was drawn in the latest frame.
bool window_drawn(const BenchShell& shell) {
  for (const ui::NamedWidgetRecord& record : shell.app.ui.context->named_widgets()) {
    if (record.name == "performance-save") return true;
  }
  return false;
}

void BM_WorkspaceFrame(benchmark::State& state) {
  // Needs no null check, since make_shell can return null only when asked for a performance.
  auto shell = make_shell(false);
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_WorkspaceFrame)->Unit(benchmark::kMicrosecond);

void BM_WorkspaceFrameWithPerformances(benchmark::State& state) {
  auto shell = make_shell(true);
  if (!shell) {
    state.SkipWithError("the performance was not adopted");
    return;
  }
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
  // Checked after the loop, so the search through the widgets is not timed.
  if (!window_drawn(*shell)) state.SkipWithError("the Performances window was not drawn");
}
BENCHMARK(BM_WorkspaceFrameWithPerformances)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Both exports are divided by the same copy, so their two ratios can be compared with each
  // other.
  reporter.print_ratio("BM_ExportIntoAnEmptyFolder", "BM_PlainRecursiveCopy");
  reporter.print_ratio("BM_ExportUpToDate", "BM_PlainRecursiveCopy");
  reporter.print_ratio("BM_WorkspaceFrameWithPerformances", "BM_WorkspaceFrame");
  std::error_code error;
  // The error code overload keeps a failed clean-up from throwing after the results have been
  // printed.
  fs::remove_all(scratch(), error);
  return 0;
}
