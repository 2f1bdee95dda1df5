// The general acceptance area's heaviest view: one headless frame of the
// program at 1920 x 1440 with the graph canvas and the module inspector open
// on "hold32" (the 32-channel sample-hold bank alone has 229 ports), as a
// ratio to the frame with an empty workspace at that size, with the
// vertices it adds; and the wheel steps the driver needs to reveal the last
// editable "parameter:" row of a 64-partial module in its unfiltered list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/general.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/service/engine_service.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

// Two sets of figures come from one run. The registered benchmarks time frames in the library's
// own loop; after them main calls two print functions, which do their own timing and step
// counting. Each builds its own headless program with make_app, so no view, scroll position or
// filter carries over between them. The loaded cases then install a fixture and click one node
// open before measuring, which keeps the setup out of the timed frames. A setup step that fails is
// reported and ends that function early.
constexpr ui::Vec2 kScreen{1920.0f, 1440.0f};

// The null audio host keeps sound hardware out of the run. The screen size is set before the
// settling frames, so the layout has already been worked out at that size when the caller gets the
// app.
app::HeadlessApp make_app(bool workspace) {
  engine::EngineOutputChoice output;
  output.host = std::make_shared<audio::NullAudioHost>();
  app::HeadlessApp app = app::acceptance_headless_app_new(std::move(output));
  // Swapping in a default-made seam before the first settling frame means that the baseline
  // program never runs a frame here with its usual workspace seam.
  if (!workspace) app.state->shell->seams.workspace = std::make_shared<app::WorkspaceSeam>();
  app.ui.screen = kScreen;
  app::acceptance_settle_frames(app);
  return app;
}

// False covers both a fixture id that does not resolve and an edit that is refused. The edit loads
// the sound only; opening its graph is a separate step.
bool install(app::HeadlessApp& app, std::string_view fixture) {
  auto patch = engine::resolve_fixture_sound(fixture);
  if (!patch) return false;
  return app::acceptance_apply_labelled_edit(*app.state->sound, "Bench fixture", *patch)
      .has_value();
}

// Counts the triangles' vertices after tessellating what the context's graphics hold, so it needs
// a frame to have run. Callers use it after measure, which keeps this extra tessellation out of
// the frame times.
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

// Ten untimed frames run first, so one-off work after a view opens does not land in the
// percentiles. These are read by index from the sorted times: 200 frames give entry 100 for p50
// and entry 198 for p99. The count must be at least 1, since an empty list has no entry to read.
FrameFigures measure(app::HeadlessApp& app, int count) {
  for (int i = 0; i < 10; ++i) app::acceptance_run_frame(app, {}, {});
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    app::acceptance_run_frame(app, {}, {});
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

void BM_Hold32GraphFrame(benchmark::State& state) {
  app::HeadlessApp app = make_app(true);
  if (!install(app, "hold32") || !app::acceptance_open_graph_and_click_node(app, 7)) {
    state.SkipWithError("the hold32 graph did not open");
    return;
  }
  for (auto _ : state) app::acceptance_run_frame(app, {}, {});
}
BENCHMARK(BM_Hold32GraphFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyWorkspaceFrame(benchmark::State& state) {
  app::HeadlessApp app = make_app(false);
  for (auto _ : state) app::acceptance_run_frame(app, {}, {});
}
BENCHMARK(BM_EmptyWorkspaceFrame)->Unit(benchmark::kMicrosecond);

int print_frame_figures(int frames) {
  app::HeadlessApp empty = make_app(false);
  const FrameFigures base = measure(empty, frames);
  const std::size_t base_vertices = frame_vertices(*empty.ui.context);

  app::HeadlessApp app = make_app(true);
  if (!install(app, "hold32")) {
    std::printf("hold32 graph frame: the fixture did not install\n");
    return 1;
  }
  if (auto opened = app::acceptance_open_graph_and_click_node(app, 7); !opened) {
    std::printf("hold32 graph frame: %s\n", opened.error().c_str());
    return 1;
  }
  // The work is there: the bank's last output port and its count field.
  for (const char* name : {"graph-out:7:129", "graph-in:7:98", "topology:7:count"}) {
    // A frame with the view missing would be cheap and look like a good result, so absence is an
    // error. Counted from zero, output 129 and input 98 are the last of 130 and 99 ports, 229
    // together.
    if (!ui::acceptance_find_named_entry(app.ui, name)) {
      std::printf("hold32 graph frame: %s is not drawn\n", name);
      return 1;
    }
  }
  const FrameFigures figures = measure(app, frames);
  const std::size_t vertices = frame_vertices(*app.ui.context);
  // The added vertices are an unsigned difference, so a count at or below the baseline prints 0
  // instead of wrapping round to a huge number.
  std::printf(
      "hold32 graph and inspector at 1920 x 1440: p50 %.1f us, p99 %.1f us; empty workspace "
      "p50 %.1f us, p99 %.1f us; ratio p50 %.2f, p99 %.2f; vertices %zu (added %zu)\n",
      figures.p50_us, figures.p99_us, base.p50_us, base.p99_us, figures.p50_us / base.p50_us,
      figures.p99_us / base.p99_us, vertices,
      vertices > base_vertices ? vertices - base_vertices : 0);
  return 0;
}

int print_reveal_figures() {
  app::HeadlessApp app = make_app(true);
  if (!install(app, "additive64")) {
    std::printf("additive64 reveal: the fixture did not install\n");
    return 1;
  }
  const synth::Patch patch = sound::program_patch(*app.state->sound->current.patch());
  auto node = app::select_edited_node(patch, "additive64", false, false);
  if (!node) {
    std::printf("additive64 reveal: %s\n", node.error().c_str());
    return 1;
  }
  // The row the general area edits on a 64 fixture: the module's last
  // editable entry, found in the unfiltered list.
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node((*node)->kind);
  auto descriptor = app::select_edited_parameter(**node, "additive64", false, false);
  if (!descriptor) {
    std::printf("additive64 reveal: %s\n", descriptor.error().c_str());
    return 1;
  }
  const std::string last =
      "parameter:" + std::to_string((*node)->id) + ":" + synth::parameter_name((*descriptor)->key);
  if (auto opened = app::acceptance_open_graph_and_click_node(app, (*node)->id); !opened) {
    std::printf("additive64 reveal: %s\n", opened.error().c_str());
    return 1;
  }
  // Each attempt of the reveal runs one wheel frame and three settling
  // frames on the driver's 0.1 s clock.
  const auto reveal_steps = [&]() -> std::optional<long> {
    const double before = app.ui.time;
    if (!ui::acceptance_reveal_widget(app.ui, last)) return std::nullopt;
    // Four frames of 0.1 s make one step, so a clock that moved on by 2.0 s means 5 steps.
    // Rounding, not truncating, keeps a sum such as 1.9999 s from reading as 4.
    return std::lround((app.ui.time - before) / 0.4);
  };
  const std::optional<long> unfiltered = reveal_steps();
  // The general create filters the list to the key first.
  app.state->sound_editor->view.inspector.filter_text = synth::parameter_name((*descriptor)->key);
  // The new filter text takes effect only as frames run, so the list must settle before the second
  // search starts.
  app::acceptance_settle_frames(app);
  const std::optional<long> filtered = reveal_steps();
  // Only the filtered search can fail the run. A row that is out of reach in the full list is
  // itself a finding and is printed as such below.
  if (!filtered) {
    std::printf("additive64 reveal: %s is not revealed even in the filtered list\n", last.c_str());
    return 1;
  }
  // The step text is a temporary string whose characters are passed by pointer. It lives until the
  // whole printf call ends, so it must stay inside this expression.
  std::printf(
      "additive64: %zu parameter rows; %s revealed in the full list after %s; in the "
      "list filtered to its key after %ld wheel steps\n",
      catalogue.size(), last.c_str(),
      unfiltered ? (std::to_string(*unfiltered) + " wheel steps").c_str()
                 : "no fewer than the driver's 64 wheel steps (not revealed)",
      *filtered);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both reports run even when the first fails, and either failure makes the exit status 1. They
  // follow the benchmarks, so a filter on the command line does not switch them off.
  const int frames = print_frame_figures(200);
  const int reveal = print_reveal_figures();
  return frames != 0 || reveal != 0 ? 1 : 0;
}
