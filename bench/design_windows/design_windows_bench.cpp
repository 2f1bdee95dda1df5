// The three Design windows in the headless program's workspace frame (1600 x
// 1000, on a harness engine), each over a large design, as ratios to the
// empty workspace frame in the same run, with the vertices and allocations
// per frame: Variations over a patch of 256 modules of the factory sounds'
// mid-sized kinds (every parameter a row),
// with an empty filter and with "#3 cutoff"; Source banks on 16 wavetable
// banks of 32 frames of 4096 points; Tuning on a scale of 4096 intervals
// with a keyboard mapping of 4096 entries. The windows are drawn after the
// workspace, as its floating windows are, over the large design; the
// workspace itself shows the program's sound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_shell/workspace_seam.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/views/sources/sources_window.hpp"
#include "app/views/tuning/tuning_window.hpp"
#include "app/views/variations/variations_window.hpp"
#include "bench/support/allocation_counter.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

// The total, not the number added: many_modules counts the preset's own nodes towards it.
constexpr std::size_t kModules = 256;
constexpr std::size_t kBanks = 16;
constexpr std::size_t kFrames = 32;
// With 32 frames in each of 16 banks this makes 2,097,152 points, or 8 MiB of floats.
constexpr std::size_t kPoints = 4096;
constexpr std::size_t kIntervals = 4096;

using ExtraWindow = std::function<void(app::AppState&, ui::Context&, app::FrameOutput&)>;

// The program's workspace, then one window over a design of its own.
class DesignWorkspace final : public app::WorkspaceSeam {
 public:
  // Takes over a share of the workspace it replaces, which keeps that one alive once the seam
  // points here.
  DesignWorkspace(std::shared_ptr<app::WorkspaceSeam> inner, ExtraWindow extra)
      : inner_(std::move(inner)), extra_(std::move(extra)) {}
  void show(app::AppState& state, ui::Context& context, app::FrameOutput& output) override {
    inner_->show(state, context, output);
    // An empty function stands for the baseline, and calling it would throw. The baseline goes
    // through the same wrapper as the windows, so the wrapper's cost is in both sides of a ratio.
    if (extra_) extra_(state, context, output);
  }

 private:
  std::shared_ptr<app::WorkspaceSeam> inner_;
  ExtraWindow extra_;
};

// Members are destroyed in reverse order, so the app goes before the harness session its engine
// handles came from. Keep this order when adding members.
struct BenchShell {
  engine::EngineHarnessSession harness;
  app::HeadlessApp app;
};

// Opens the engine, builds the program state on its handles, puts the extra window behind the
// workspace seam and runs frames until the program has settled. The shell comes back already
// drawn, which lets print_figures look for widgets without running a frame itself.
std::unique_ptr<BenchShell> make_shell(ExtraWindow extra) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  // A null audio host takes the place of a sound device, so the benchmark needs no audio hardware.
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  // The engine has to be open by now, since its handles move into the state; the engine and the
  // state are given the same budget.
  auto state = app::build_app_state(budget, std::move(harness.handles));
  // The old workspace is read as a constructor argument before the assignment replaces it, so the
  // new seam wraps it rather than itself. This must happen before the state moves into the app
  // below.
  state->shell->seams.workspace =
      std::make_shared<DesignWorkspace>(state->shell->seams.workspace, std::move(extra));
  auto shell = std::unique_ptr<BenchShell>(
      new BenchShell{std::move(harness), app::acceptance_headless_context_new(std::move(state))});
  // Set before the settling frames, so they are already laid out at the measured size.
  shell->app.ui.screen = {1600.0f, 1000.0f};
  app::acceptance_settle_frames(shell->app);
  return shell;
}

// 256 modules: the factory sounds' kinds of 16 to 48 parameters, repeated
// under new ids.
synth::Patch many_modules() {
  // Only the node list grows; the preset's other contents stay as they are and no cables are added
  // for the copies.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  std::vector<synth::NodeSpec> kinds;
  for (std::uint32_t number = 0; number < sound::kFactorySoundCount; ++number) {
    for (synth::NodeSpec& node : sound::build_factory_sound_document(number, std::nullopt).nodes) {
      // One example per kind is kept, from the first sound that has it, so a kind used by many
      // sounds does not crowd out the others.
      const bool known = std::any_of(kinds.begin(), kinds.end(),
                                     [&](const synth::NodeSpec& k) { return k.kind == node.kind; });
      if (!known) kinds.push_back(std::move(node));
    }
  }
  // Kinds of about 33 parameters: a module of a large patch, not its
  // largest.
  std::erase_if(kinds, [](const synth::NodeSpec& node) {
    const std::size_t size = synth::parameter_catalog_for_node(node.kind).size();
    // Both bounds are kept: kinds with 16 and with 48 parameters stay, 15 and 49 go.
    return size < 16 || size > 48;
  });
  // With no kind left the modulo below would divide by zero, so the preset's own nodes are
  // repeated instead.
  if (kinds.empty()) kinds = patch.nodes;
  synth::NodeId next = 1;
  // Finds the first id above those in use: if the highest is 12, the copies start at 13.
  for (const synth::NodeSpec& node : patch.nodes) next = std::max(next, node.id + 1);
  // The patch size ends the loop while i only walks the kinds. A preset of 10 nodes would get 246
  // copies, with i running from 0 to 245.
  for (std::size_t i = 0; patch.nodes.size() < kModules; ++i) {
    synth::NodeSpec copy = kinds[i % kinds.size()];
    // The copy still carries the id of its example, so it needs a new one to stay distinct in the
    // patch.
    copy.id = next++;
    patch.nodes.push_back(std::move(copy));
  }
  return patch;
}

// Works out the expected row count from the catalogue alone, so print_figures can compare it with
// what the window's form really holds.
std::size_t parameter_rows(const synth::Patch& patch) {
  std::size_t rows = 0;
  for (const synth::NodeSpec& node : patch.nodes) {
    rows += synth::parameter_catalog_for_node(node.kind).size();
  }
  return rows;
}

synth::Patch many_wavetables() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Cleared so that the patch holds exactly the 16 banks made here, with ids 1 to 16.
  patch.wavetables.clear();
  for (std::size_t bank = 0; bank < kBanks; ++bank) {
    synth::WavetableSpec table;
    table.id = static_cast<synth::WavetableId>(bank + 1);
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
      std::vector<float> points(kPoints);
      for (std::size_t i = 0; i < kPoints; ++i) {
        // A ramp from -1 up to just under 1: in frame 0, point 0 is -1, point 2048 is 0 and point
        // 4095 is about 0.9995. Each frame starts 7 points further along and wraps round, so the
        // frames of a bank differ, while the banks are alike.
        points[i] = static_cast<float>((i + frame * 7) % kPoints) / kPoints * 2.0f - 1.0f;
      }
      table.frames.push_back(std::move(points));
    }
    patch.wavetables.push_back(std::move(table));
  }
  return patch;
}

synth::Patch long_tuning() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::TuningSpec::Scale scale;
  scale.scale.name = "4096 divisions";
  // Starts at 1 because a step of 0 cents is the starting note itself. The steps are 1200 / 4096,
  // about 0.293 cents apart, and the last one lands exactly on the octave of 1200.
  for (std::size_t i = 1; i <= kIntervals; ++i) {
    scale.scale.intervals.push_back(
        synth::Interval{synth::Interval::Cents{1200.0 * static_cast<double>(i) / kIntervals}});
  }
  scale.mapping.formal_octave = static_cast<std::int32_t>(kIntervals);
  for (std::size_t i = 0; i < kIntervals; ++i) {
    // Each entry maps to its own index, 0 to 4095, so the mapping is long but leaves the order of
    // the scale unchanged.
    scale.mapping.degrees.push_back(static_cast<std::int32_t>(i));
  }
  patch.tuning = synth::TuningSpec{std::move(scale)};
  return patch;
}

// The variations window over `patch` with its form kept across frames.
ExtraWindow variations_window(std::shared_ptr<const synth::Patch> patch, std::string filter,
                              std::shared_ptr<app::VariationFormState> form) {
  // The filter is set once, before the first frame. The window function shares the form with the
  // caller, which can therefore read the rows after the frames have run.
  form->filter_text = std::move(filter);
  return [patch, form](app::AppState&, ui::Context& context, app::FrameOutput& output) {
    // A fresh flag in each frame means that nothing the window does to it carries over, so the
    // window is drawn again next time.
    bool open = true;
    app::draw_variations_window(
        context, open, {*patch, nullptr, false, false, false, 48000, kit::Language::English}, *form,
        output);
  };
}

ExtraWindow sources_window(std::shared_ptr<const synth::Patch> patch) {
  auto window = std::make_shared<app::SourcesWindowState>();
  window->tab = app::SourceTab::Wavetables;
  // Bank 1 is the first id many_wavetables gives out. Tab and selection are set here because the
  // benchmark sends no input that could choose them, and print_figures requires the point editor
  // to be present.
  window->selected_wavetable = 1;
  return [patch, window](app::AppState& state, ui::Context& context, app::FrameOutput& output) {
    bool open = true;
    // The sound is the program's own while the patch is the large design, so the window shows data
    // the rest of the workspace does not have.
    app::draw_sources_window(context, open, {*state.sound, *patch, false, kit::Language::English},
                             *window, output);
  };
}

ExtraWindow tuning_window(std::shared_ptr<const synth::Patch> patch) {
  auto window = std::make_shared<app::TuningWindowState>();
  // The window state is shared by the function's copies and lives as long as they do, so it
  // persists from frame to frame; the patch pointer is held the same way.
  return [patch, window](app::AppState& state, ui::Context& context, app::FrameOutput& output) {
    bool open = true;
    app::show_tuning_window(context, open, *window,
                            {*state.sound, *patch, false, kit::Language::English}, output);
  };
}

std::size_t frame_vertices(ui::Context& context) {
  ui::TessellationOptions options;
  std::size_t count = 0;
  // Tessellates the graphics the context holds at the time of the call, so at least one frame must
  // have run before.
  for (const ui::ClippedPrimitive& primitive : ui::tessellate(context.graphics(), options)) {
    count += primitive.mesh.vertices.size();
  }
  return count;
}

std::size_t named(const ui::Context& context, std::string_view name) {
  std::size_t count = 0;
  for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
    // Counts exact name matches, so a result of 1 shows that a widget is present and not doubled.
    count += record.name == name ? 1 : 0;
  }
  return count;
}

// The times are in microseconds and allocations is a mean per frame, while vertices describes a
// single frame.
struct FrameFigures {
  double p50_us = 0.0;
  double p99_us = 0.0;
  double allocations = 0.0;
  std::size_t vertices = 0;
};

// The count must be at least 1, since the percentiles index into the recorded times.
FrameFigures measure_frames(BenchShell& shell, int count) {
  std::vector<double> times;
  // Reserved before the counter exists, so storing a time does not allocate and add to the frames'
  // own figures.
  times.reserve(static_cast<std::size_t>(count));
  // These frames are neither timed nor counted, which keeps first-use work out of the results.
  for (int i = 0; i < 20; ++i) app::acceptance_run_frame(shell.app, {}, {});
  bench::AllocationCounter counter;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    app::acceptance_run_frame(shell.app, {}, {});
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Closed before the sort and the tessellation, whose allocations do not belong to the frames.
  const bench::AllocationTally tally = counter.finish();
  std::sort(times.begin(), times.end());
  // With 300 frames the indexes are 150 and 297, so two recorded frames rank above the p99 figure.
  return {times[times.size() / 2], times[times.size() * 99 / 100],
          static_cast<double>(tally.allocations) / count, frame_vertices(*shell.app.ui.context)};
}

void BM_EmptyWorkspace(benchmark::State& state) {
  // The shell is built outside the loop, so opening the engine and settling are not timed.
  auto shell = make_shell(nullptr);
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_EmptyWorkspace)->Unit(benchmark::kMicrosecond);

void BM_VariationsOn256Modules(benchmark::State& state) {
  // Only the empty filter is registered here; the filtered window is measured in print_figures.
  auto shell = make_shell(variations_window(std::make_shared<const synth::Patch>(many_modules()),
                                            "", std::make_shared<app::VariationFormState>()));
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_VariationsOn256Modules)->Unit(benchmark::kMicrosecond);

void BM_SourcesOn16Banks(benchmark::State& state) {
  // The window function holds the only lasting reference to the patch, which keeps the banks alive
  // for as long as the shell draws them.
  auto shell = make_shell(sources_window(std::make_shared<const synth::Patch>(many_wavetables())));
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_SourcesOn16Banks)->Unit(benchmark::kMicrosecond);

void BM_TuningOn4096Intervals(benchmark::State& state) {
  auto shell = make_shell(tuning_window(std::make_shared<const synth::Patch>(long_tuning())));
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_TuningOn4096Intervals)->Unit(benchmark::kMicrosecond);

// Ends the program when a window did not draw what it was built for.
void require(bool done, const char* what) {
  // Without this check a window that failed to appear would be reported as almost free, with
  // ratios near 1.
  if (done) return;
  std::fprintf(stderr, "design windows benchmark: %s\n", what);
  std::exit(1);
}

void print_figures() {
  constexpr int kFrameCount = 300;
  auto empty = make_shell(nullptr);
  // Measured first, because the report below divides by these figures.
  const FrameFigures base = measure_frames(*empty, kFrameCount);
  std::printf(
      "empty workspace frame: p50 %.1f us, p99 %.1f us, %.1f allocations/frame, %zu vertices\n",
      base.p50_us, base.p99_us, base.allocations, base.vertices);
  const auto report = [&](const char* name, BenchShell& shell, const std::string& detail) {
    const FrameFigures figures = measure_frames(shell, kFrameCount);
    std::printf(
        "%s%s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame, %zu vertices; ratio to the "
        "empty workspace p50 %.2f, p99 %.2f, allocations %.2f, vertices %.2f\n",
        name, detail.c_str(), figures.p50_us, figures.p99_us, figures.allocations, figures.vertices,
        figures.p50_us / base.p50_us, figures.p99_us / base.p99_us,
        base.allocations > 0.0 ? figures.allocations / base.allocations : 0.0,
        base.vertices > 0
            ? static_cast<double>(figures.vertices) / static_cast<double>(base.vertices)
            : 0.0);
  };

  const auto modules = std::make_shared<const synth::Patch>(many_modules());
  // The same total is required under both filters: the form lists the parameters in full, and the
  // filter only narrows what is drawn.
  const std::size_t rows = parameter_rows(*modules);
  for (const char* filter : {"", "#3 cutoff"}) {
    // A new form and shell for each filter, so no text or scroll state from the first pass reaches
    // the second; the patch is shared, as it is const.
    auto form = std::make_shared<app::VariationFormState>();
    auto shell = make_shell(variations_window(modules, filter, form));
    require(form->targets.rows.size() == rows, "the variation form lacks rows");
    // Counts the row widgets present after settling, which may be fewer than the form's rows.
    const std::size_t drawn = named(*shell->app.ui.context, "variation-target");
    require(named(*shell->app.ui.context, "variations-window") == 1, "no variations window");
    // Drawn rows are demanded only for the empty filter; a filter text may leave none.
    require(*filter != '\0' || drawn > 0, "no variation rows drawn");
    report("Variations on 256 modules", *shell,
           std::string(" (") + std::to_string(rows) + " rows, filter \"" + filter + "\", " +
               std::to_string(drawn) + " drawn)");
  }
  {
    // The block releases this shell, and the engine session in it, before the tuning shell is
    // built.
    auto shell =
        make_shell(sources_window(std::make_shared<const synth::Patch>(many_wavetables())));
    require(named(*shell->app.ui.context, "source-window") == 1, "no source window");
    // The point editor is checked as well as the window, which shows that the wavetable tab and
    // the selected bank took effect.
    require(named(*shell->app.ui.context, "wavetable-point") == 1, "no wavetable point editor");
    report("Source banks on 16 wavetables of 32 x 4096 points", *shell, "");
  }
  {
    auto shell = make_shell(tuning_window(std::make_shared<const synth::Patch>(long_tuning())));
    require(named(*shell->app.ui.context, "tuning-window") == 1, "no tuning window");
    // The interval editor shows that the long scale reached the window, not just that the window
    // opened.
    require(named(*shell->app.ui.context, "tuning-interval-index") == 1, "no interval editor");
    report("Tuning on 4096 intervals and mapping entries", *shell, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs its own shells and timing after the library has shut down, so these figures are printed
  // even when a benchmark filter selects nothing.
  print_figures();
  return 0;
}
