// The program's headless shell frame (title bar with its menu bar, status
// bar, empty workspace): per-frame time at the median and the 99th
// percentile and allocations per frame, as ratios to the toolkit's empty
// frame in the same run; the same frame with each menu open, with the
// settings sheet and with the about dialog, as ratios to the plain shell
// frame; and the time from a Z key event to its live command in the
// engine's channel, on a harness engine (the service's objects without its
// worker).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/program/shell/headless_app.hpp"
#include "bench/support/allocation_counter.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

struct BenchShell {
  engine::EngineHarnessSession harness;
  app::HeadlessApp app;
};

std::unique_ptr<BenchShell> make_shell() {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  auto state = app::build_app_state(budget, std::move(harness.handles));
  auto shell = std::unique_ptr<BenchShell>(
      new BenchShell{std::move(harness), app::acceptance_headless_context_new(std::move(state))});
  app::acceptance_settle_frames(shell->app);
  return shell;
}

void run_empty_frame(ui::Context& context, double& time) {
  time += 0.1;
  ui::FrameInput input;
  input.time = time;
  context.run_frame(std::move(input), [](ui::Context&) {});
}

void BM_ShellFrame(benchmark::State& state) {
  auto shell = make_shell();
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& state) {
  ui::Context context;
  double time = 0.0;
  for (auto _ : state) run_empty_frame(context, time);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

struct FrameFigures {
  double p50_us = 0.0;
  double p99_us = 0.0;
  double allocations = 0.0;
};

template <class Frame>
FrameFigures measure_frames(Frame&& frame, int count) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < 20; ++i) frame();
  bench::AllocationCounter counter;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    frame();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const bench::AllocationTally tally = counter.finish();
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100],
          static_cast<double>(tally.allocations) / count};
}

void print_figures() {
  constexpr int kFrames = 2000;
  auto shell = make_shell();
  const FrameFigures frame =
      measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, kFrames);
  ui::Context context;
  double time = 0.0;
  const FrameFigures empty = measure_frames([&] { run_empty_frame(context, time); }, kFrames);
  std::printf(
      "shell frame: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; empty frame: p50 %.1f us, "
      "p99 %.1f us, %.1f allocations/frame; ratio p50 %.2f, p99 %.2f\n",
      frame.p50_us, frame.p99_us, frame.allocations, empty.p50_us, empty.p99_us, empty.allocations,
      frame.p50_us / empty.p50_us, frame.p99_us / empty.p99_us);

  // The frame with a dialog or a menu open, against the plain shell frame.
  const struct {
    const char* name;
    const char* heading;
    std::uint8_t overlay;  // 1 the settings sheet, 2 the about dialog
  } rows[] = {{"file menu", "menu-file", 0},       {"edit menu", "menu-edit", 0},
              {"sound menu", "menu-sound", 0},     {"design menu", "menu-design", 0},
              {"perform menu", "menu-perform", 0}, {"view menu", "menu-view", 0},
              {"help menu", "menu-help", 0},       {"settings sheet", nullptr, 1},
              {"about dialog", nullptr, 2}};
  for (const auto& row : rows) {
    auto open = make_shell();
    if (row.heading != nullptr &&
        !ui::acceptance_click_widget_center(open->app.ui, row.heading).has_value()) {
      std::printf("%s: heading not found\n", row.name);
      continue;
    }
    if (row.overlay == 1) open->app.state->settings.overlay_first = 1;
    if (row.overlay == 2) open->app.state->settings.overlay_second = 1;
    app::acceptance_settle_frames(open->app);
    const FrameFigures figures =
        measure_frames([&] { app::acceptance_run_frame(open->app, {}, {}); }, kFrames / 4);
    std::printf(
        "shell frame with the %s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; ratio to the "
        "shell frame p50 %.2f, p99 %.2f, allocations %.2f\n",
        row.name, figures.p50_us, figures.p99_us, figures.allocations,
        figures.p50_us / frame.p50_us, figures.p99_us / frame.p99_us,
        frame.allocations > 0.0 ? figures.allocations / frame.allocations : 0.0);
  }

  // Z pressed and released on alternate frames while the session runs: the
  // time from handing the frame its event to the note in the live channel.
  engine::PlaybackSessionState running = engine::default_playback_session_state();
  running.audio_running = true;
  engine::store_harness_session_state(shell->harness, running);
  shell->harness.shared->audio_requested.store(true);
  std::vector<double> latencies;
  for (int i = 0; i < 400; ++i) {
    const bool press = i % 2 == 0;
    const input::KeyEvent key{'z', input::default_physical_key('z'), press, false, {}};
    const auto start = Clock::now();
    app::acceptance_run_frame(shell->app, {key}, {});
    const bool sent = shell->harness.receivers.live_commands.try_receive().has_value();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (press && sent) latencies.push_back(us);
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    std::printf("Z to live command: no command reached the channel\n");
    return;
  }
  std::printf("Z to live command: median %.1f us, maximum %.1f us over %zu presses\n",
              latencies[latencies.size() / 2], latencies.back(), latencies.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figures();
  return 0;
}
