// The library's views in the headless program's workspace frame (wide,
// 1600 x 1000, on a harness engine): the rail over 4096 entries with a
// two-word query, and "My Sounds" open on them, as ratios to the same frame
// with an empty library in the same run, with the rows each draws (only the
// visible ones), the vertices and the allocations per frame; and the first
// frame that shows the factory section (it builds the 28 factory documents
// for their names) against a later one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_library.hpp"
#include "bench/support/allocation_counter.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/library/library_state.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

// Times whole workspace frames over a synthetic library, both as registered benchmarks and as a
// printed table. make_shell builds a budget, a harness engine and an app state, loads the made-up
// scan into that state and wraps all of it in a BenchShell. The benchmarks and measure_frames then
// run frames on that shell with no input, and frame_vertices and rows_drawn read its context
// afterwards. The session is declared before the app, so the app is destroyed first, while the
// session still exists.
struct BenchShell {
  engine::EngineHarnessSession harness;
  app::HeadlessApp app;
};

constexpr std::size_t kEntries = 4096;
constexpr std::string_view kQuery = "warm pad";

library::LibraryScan scan_of(std::size_t count) {
  library::LibraryScan scan;
  scan.folder = "/bench/library";
  scan.entries.reserve(count);
  const char* const words[] = {"Warm pad", "Glass bell", "Deep bass", "Bright lead"};
  for (std::size_t i = 0; i < count; ++i) {
    library::LibraryEntry entry;
    // Numbering from 100000 keeps each name at six digits and unique: 4096 entries run from
    // preset-100000 to preset-104095, so text order equals index order.
    entry.identity = {"preset-" + std::to_string(100000 + i) + ".kzpreset", false};
    // The four names take turns, so entry 0 is "Warm pad 0" and entry 5 is "Glass bell 5". With
    // 4096 entries, 1024 titles hold both words of kQuery.
    entry.metadata.title = std::string(words[i % 4]) + " " + std::to_string(i);
    entry.search_text = library::lower_case_text(entry.metadata.title);
    entry.digest[0] = 1;
    scan.entries.push_back(std::move(entry));
  }
  return scan;
}

// The wide workspace with a library of `entries`; the rail searching for
// `query`; "My Sounds" open when asked.
std::unique_ptr<BenchShell> make_shell(std::size_t entries, std::string_view query, bool window,
                                       bool settle = true) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  // The handles leave the session here, before the session itself moves into the shell below; the
  // app state is built on them.
  auto state = app::build_app_state(budget, std::move(harness.handles));
  (void)library::set_library_folder(state->library->state, {"/bench/library", false});
  // The generation is read after the folder has been set, so the scan is handed over with the
  // number the state holds at that moment.
  library::accept_library_scan(state->library->state, state->library->state.generation,
                               scan_of(entries));
  // The rail and the window keep separate search texts; both get the query, so the two views
  // filter on the same words.
  state->views.library.rail_search = std::string(query);
  state->views.library.search_query = std::string(query);
  state->views.library.window_open = window;
  auto shell = std::unique_ptr<BenchShell>(
      new BenchShell{std::move(harness), app::acceptance_headless_context_new(std::move(state))});
  // The size has to be in place before the settling frames, or they would be laid out for another
  // screen.
  shell->app.ui.screen = {1600.0f, 1000.0f};
  // Without settling no frame has run yet, which lets print_figures time the very first one.
  if (settle) app::acceptance_settle_frames(shell->app);
  return shell;
}

std::size_t frame_vertices(ui::Context& context) {
  ui::TessellationOptions options;
  std::size_t count = 0;
  for (const ui::ClippedPrimitive& primitive : ui::tessellate(context.graphics(), options)) {
    count += primitive.mesh.vertices.size();
  }
  return count;
}

std::size_t rows_drawn(const ui::Context& context, std::string_view prefix) {
  std::size_t count = 0;
  for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
    // rfind with position 0 tests only the start of the name, so a prefix found further in does
    // not count.
    count += record.name.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

// Times are in microseconds per frame; allocations is the mean over the measured frames.
struct FrameFigures {
  double p50_us = 0.0;
  double p99_us = 0.0;
  double allocations = 0.0;
};

// Needs a count of at least 1, since the percentiles index the sorted times: 500 frames give
// times[250] as p50 and times[495] as p99.
FrameFigures measure_frames(BenchShell& shell, int count) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  // Twenty frames run before the counter exists, so warm-up work enters neither the times nor the
  // allocations. The reserve above likewise keeps push_back from allocating while the counter
  // runs.
  for (int i = 0; i < 20; ++i) app::acceptance_run_frame(shell.app, {}, {});
  bench::AllocationCounter counter;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    app::acceptance_run_frame(shell.app, {}, {});
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Counting ends before the sort, so only the frame loop is tallied.
  const bench::AllocationTally tally = counter.finish();
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100],
          static_cast<double>(tally.allocations) / count};
}

void BM_RailOver4096Entries(benchmark::State& state) {
  // Building and settling the shell happens outside the timed loop.
  auto shell = make_shell(kEntries, kQuery, false);
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_RailOver4096Entries)->Unit(benchmark::kMicrosecond);

void BM_MySoundsOver4096Entries(benchmark::State& state) {
  auto shell = make_shell(kEntries, kQuery, true);
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_MySoundsOver4096Entries)->Unit(benchmark::kMicrosecond);

void print_figures() {
  constexpr int kFrames = 500;
  auto empty = make_shell(0, "", false);
  const FrameFigures base = measure_frames(*empty, kFrames);
  const std::size_t base_vertices = frame_vertices(*empty->app.ui.context);
  std::printf(
      "workspace frame, empty library: p50 %.1f us, p99 %.1f us, %.1f allocations/frame, "
      "%zu vertices\n",
      base.p50_us, base.p99_us, base.allocations, base_vertices);
  // Both rows use the same entries and query and differ only in whether the window is open.
  const struct {
    const char* name;
    bool window;
  } rows[] = {{"the rail over 4096 entries, query \"warm pad\"", false},
              {"My Sounds open on 4096 entries, query \"warm pad\"", true}};
  for (const auto& row : rows) {
    // A new shell for each row keeps state left by one view out of the other's figures.
    auto shell = make_shell(kEntries, kQuery, row.window);
    const FrameFigures figures = measure_frames(*shell, kFrames);
    const std::size_t vertices = frame_vertices(*shell->app.ui.context);
    // The allocation and vertex ratios print as 0 when the empty library's figure is 0, which
    // avoids a division by zero.
    std::printf(
        "workspace frame with %s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame, %zu "
        "vertices; rail rows drawn %zu, window rows drawn %zu; ratio to the empty library p50 "
        "%.2f, p99 %.2f, allocations %.2f, vertices %.2f\n",
        row.name, figures.p50_us, figures.p99_us, figures.allocations, vertices,
        rows_drawn(*shell->app.ui.context, "browser-user:"),
        rows_drawn(*shell->app.ui.context, "library-entry:"), figures.p50_us / base.p50_us,
        figures.p99_us / base.p99_us,
        base.allocations > 0.0 ? figures.allocations / base.allocations : 0.0,
        base_vertices > 0 ? static_cast<double>(vertices) / static_cast<double>(base_vertices)
                          : 0.0);
  }
  // The first frame that draws the factory section builds its documents.
  auto fresh = make_shell(0, "", false, false);
  // Each of these two figures is a single frame, not a percentile, because a first frame happens
  // once per shell.
  const auto first_start = Clock::now();
  app::acceptance_run_frame(fresh->app, {}, {});
  const double first_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
  // Twenty untimed frames separate the two readings, so the later one shows a warmed-up frame.
  for (int i = 0; i < 20; ++i) app::acceptance_run_frame(fresh->app, {}, {});
  const auto later_start = Clock::now();
  app::acceptance_run_frame(fresh->app, {}, {});
  const double later_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - later_start).count();
  std::printf(
      "first frame with the factory section (28 documents built): %.2f ms; a later frame: %.3f "
      "ms; ratio %.1f\n",
      first_ms, later_ms, later_ms > 0.0 ? first_ms / later_ms : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // This is a plain call, not a registered benchmark, so a benchmark filter on the command line
  // does not leave the table out.
  print_figures();
  return 0;
}
