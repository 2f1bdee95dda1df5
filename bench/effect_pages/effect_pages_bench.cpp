// Frame cost of the inspector with each dedicated effect page open against
// the generic page of a gain node, in the same window and run, with the
// vertices each page adds over that frame and the allocations per frame;
// and the crossover and dynamic EQ curve builders per call against a plain
// loop of as many std::exp and std::log10 calls as they make.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/effects/pages/dynamic_eq_page.hpp"
#include "app/workbench/effects/pages/multiband_page.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using fx::EffectKindId;

// The name is at once the benchmark's name, its key in vertex_counts and the key main uses for the
// time ratios, so it must be unique.
struct PageCase {
  const char* name;
  EffectKindId kind;
  // The page's tab control, which only the dedicated page records.
  const char* tabs;
};

// The null tabs value makes run_page look for parameter rows instead of a tab control. Both the
// time ratios and the vertex differences are taken against this case.
constexpr PageCase kReference{"BM_EffectPageGainReference", EffectKindId::Gain, nullptr};
// The list is static because main registers lambdas that hold references to its elements and run
// later; a temporary list would leave them dangling.
const std::vector<PageCase>& page_cases() {
  static const std::vector<PageCase> cases{
      {"BM_EffectPageRoom", EffectKindId::AcousticRoom, "effect-room-pages"},
      {"BM_EffectPageHarmonicDrive", EffectKindId::HarmonicDrive, "effect-drive-pages"},
      {"BM_EffectPagePhaser", EffectKindId::StereoPhaser, "effect-phaser-pages"},
      {"BM_EffectPageRotary", EffectKindId::RotarySpeaker, "effect-rotary-pages"},
      {"BM_EffectPagePatternDelay", EffectKindId::PatternDelay, "effect-pattern-pages"},
      {"BM_EffectPageExpander", EffectKindId::Expander, "effect-expander-pages"},
      {"BM_EffectPageDynamicEq", EffectKindId::DynamicEqualizer, "effect-eq-pages"},
      {"BM_EffectPageMultiband", EffectKindId::MultibandCompressor, "effect-multiband-pages"},
      {"BM_EffectPageResonance", EffectKindId::ResonanceSuppressor, "effect-resonance-pages"},
  };
  return cases;
}

// Filled by run_page and read by main once all benchmarks have run. A page that was filtered out
// or skipped has no entry.
std::map<std::string, std::size_t>& vertex_counts() {
  static std::map<std::string, std::size_t> counts;
  return counts;
}

// Adds the effect through the pane's own append function, then applies and commits the edits that
// function produced, so the session holds what a user's action would have made. The id is written
// only on success; a refused patch or effect throws.
sound::SoundEditSession session_with(EffectKindId kind, std::uint32_t& id) {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  workbench::WorkbenchFrameEdits edits;
  // This editor state only catches the id of the new effect. The screen selects that id later in a
  // state of its own.
  workbench::EffectsEditorState scratch;
  workbench::append_output_effect(*session, scratch, fx::effect_kind(kind), edits);
  // A missing intent or one of another kind throws here, so a change in what the append emits
  // stops the run instead of timing the wrong page.
  auto& authored = std::get<workbench::WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind);
  auto result = sound::apply_sound_edits(sound::begin_sound_edit_transaction(*session, "bench"),
                                         authored.edits);
  if (!result || !sound::commit_sound_edit_transaction(*session, std::move(*result))) {
    throw std::runtime_error("the bench's effect was refused");
  }
  id = scratch.selected_effect;
  return std::move(*session);
}

// The inspector's details panel, 400 points wide (the pages' wide layout),
// with one effect's page open.
struct InspectorScreen {
  ui::Context context;
  double time = 0.0;
  // Must stay declared before the session. Members are initialised in declaration order and
  // session_with writes the new id here, so a later declaration would reset that id to 0 before
  // the constructor selects it.
  std::uint32_t node = 0;
  sound::SoundEditSession session;
  workbench::EffectsEditorState state;
  std::vector<ui::ClippedPrimitive> primitives;

  explicit InspectorScreen(EffectKindId kind) : session(session_with(kind, node)) {
    kit::install_kit_fonts(context);
    workbench::select_effect_slot(state, node);
  }

  void frame() {
    // Time advances by a fixed 1/60 s per frame whatever the real frame cost, so anything that
    // depends on time runs the same on a slow or a fast machine.
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0.0f, 0.0f}, {1000.0f, 900.0f}};
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-pages", [&] {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.pages"),
                    {{0, 0}, {1000, 900}});
        const workbench::EffectPageContext page{session, std::nullopt, 48000, false};
        // Local to the pass and dropped after the widgets are copied out: intents raised while
        // drawing are not applied, so the session stays the same from frame to frame.
        workbench::WorkbenchFrameEdits edits;
        root.scope(ui::Id::make("details"), {{600, 0}, {1000, 900}}, [&](ui::Ui& details) {
          workbench::effect_details_panel_show(details, page, state, edits);
        });
        // The panel lists its widgets in the edits, while records() searches the context. Without
        // this copy run_page would not find the page's tab control and would skip the benchmark.
        for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
          c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
        }
      });
    });
  }

  bool records(std::string_view prefix) const {
    for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
      // A search from the end limited to position 0 is a prefix test: "effect-param:" matches a
      // name that continues after the colon, but not one that holds the text further on.
      if (record.name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Sums the mesh vertices of the last frame. run_page calls it after the timed loop, so this work
  // is not part of the frame time.
  std::size_t count_vertices() {
    context.frame_primitives(primitives);
    std::size_t count = 0;
    for (const ui::ClippedPrimitive& primitive : primitives) {
      count += primitive.mesh.vertices.size();
    }
    return count;
  }
};

void run_page(benchmark::State& state, const PageCase& page) {
  InspectorScreen screen(page.kind);
  // Four untimed frames keep one-off work of the first frames out of the measurement and give the
  // check below something to look at.
  for (int i = 0; i < 4; ++i) screen.frame();
  // The frame drew the page asked for: its tab control, or for the gain
  // node the generic page's parameter rows.
  const bool drawn =
      page.tabs != nullptr ? screen.records(page.tabs) : screen.records("effect-param:");
  if (!drawn) {
    state.SkipWithError("the inspector did not draw the page");
    return;
  }
  for (auto _ : state) screen.frame();
  const std::size_t vertices = screen.count_vertices();
  if (vertices == 0) {
    state.SkipWithError("the page drew nothing");
    return;
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  // Stored only after both checks have passed, so main never compares a page that failed to draw.
  // A repeated run overwrites the earlier count.
  vertex_counts()[page.name] = vertices;
  // Created after the timed loop, so it covers just the 16 extra frames and its bookkeeping cannot
  // slow the timed ones. 40 allocations over them would report as 2.5 per frame.
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

// ---- curve builders -----------------------------------------------------------------

constexpr float kRate = 48000.0f;

void BM_CrossoverCurves(benchmark::State& state) {
  double sum = 0.0;
  std::size_t points = 0;
  for (auto _ : state) {
    const workbench::CrossoverCurves curves =
        workbench::crossover_response_curves(kRate, 180.0, 2400.0);
    points = curves.frequencies.size();
    // With the expected 51 points this reads index 25 of the second of the three bands.
    sum += curves.gains_db[1][points / 2];
    benchmark::DoNotOptimize(sum);
  }
  // One test after the loop covers every iteration, because a NaN or infinity added to the sum at
  // any point leaves it non-finite.
  if (points != 51 || !std::isfinite(sum)) state.SkipWithError("the crossover curves are wrong");
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_CrossoverCurves);

// 49 exponentials for the frequencies, a logarithm per band and point.
void BM_CrossoverCurvesExpLogReference(benchmark::State& state) {
  const double ln20 = std::log(20.0);
  // 48 equal steps in the logarithm span 20 Hz to 24000 Hz, and the loop below includes both ends,
  // hence 49 values.
  const double step = (std::log(24000.0) - ln20) / 48.0;
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i <= 48; ++i) {
      const double f = std::exp(ln20 + i * step);
      // Each value is forced to exist on its own, so the compiler cannot drop or fold the calls
      // being counted.
      benchmark::DoNotOptimize(f);
      sum += f;
    }
    // 51 points times 3 bands make 153 logarithms. The argument runs from 0.25 to 0.402, so it
    // stays positive and the results finite.
    for (int i = 0; i < 51 * 3; ++i) {
      const double db = 20.0 * std::log10(0.25 + i * 0.001);
      benchmark::DoNotOptimize(db);
      sum += db;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CrossoverCurvesExpLogReference);

void BM_DynamicEqCurves(benchmark::State& state) {
  double peak = 0.0;
  std::size_t points = 0;
  for (auto _ : state) {
    const workbench::DynamicEqCurves curves =
        workbench::dynamic_eq_response_curves(kRate, 1000.0, 1.0, 6.0, 6.0);
    points = curves.frequencies.size();
    // Reset on each pass, so the check after the loop judges the last call alone: a gain of 6 dB
    // plus a range of 6 dB must give 12.
    peak = 0.0;
    for (const double db : curves.triggered_db) peak = std::max(peak, db);
    benchmark::DoNotOptimize(peak);
  }
  // The triggered bell peaks at g + r at its centre, which is plotted.
  if (points < 97 || std::abs(peak - 12.0) > 1e-6) {
    state.SkipWithError("the dynamic EQ curves are wrong");
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_DynamicEqCurves);

// An exponential per grid frequency and, per point and curve, the bell's
// gain (10^x as std::exp) and its logarithm.
void BM_DynamicEqCurvesExpLogReference(benchmark::State& state) {
  // Taken once outside the loop and with the frequency and Q-position arguments of
  // BM_DynamicEqCurves, so the reference makes its calls for the same number of points.
  const std::size_t points = workbench::dynamic_eq_plot_frequencies(kRate, 1000.0, 1.0).size();
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i <= 96; ++i) {
      const double f = std::exp(std::log(20.0) + i * 0.075);
      benchmark::DoNotOptimize(f);
      sum += f;
    }
    // Two curves, one gain and one logarithm per point. The factor 2.302585 is the natural
    // logarithm of 10, and the remainder keeps the exponent at or below 0.575, so a stays under
    // 3.8.
    for (std::size_t i = 0; i < 2 * points; ++i) {
      const double a = std::exp(0.025 * 2.302585092994046 * static_cast<double>(i % 24));
      const double db = 20.0 * std::log10(a + 0.5);
      benchmark::DoNotOptimize(db);
      sum += db;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DynamicEqCurvesExpLogReference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark(kReference.name, [](benchmark::State& state) {
    run_page(state, kReference);
  })->Unit(benchmark::kMicrosecond);
  for (const PageCase& page : page_cases()) {
    // The loop variable is itself a reference into the static list, so the capture stays valid
    // after the loop ends.
    benchmark::RegisterBenchmark(page.name, [&page](benchmark::State& state) {
      run_page(state, page);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  // The reporter must be the one passed here, since print_ratio works from the times it recorded
  // during this run.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const PageCase& page : page_cases()) reporter.print_ratio(page.name, kReference.name, 30);
  reporter.print_ratio("BM_CrossoverCurves", "BM_CrossoverCurvesExpLogReference", 34);
  reporter.print_ratio("BM_DynamicEqCurves", "BM_DynamicEqCurvesExpLogReference", 34);
  const auto& vertices = vertex_counts();
  const auto reference = vertices.find(kReference.name);
  for (const PageCase& page : page_cases()) {
    const auto found = vertices.find(page.name);
    // Happens when a command-line filter left out the page or the gain reference, or when run_page
    // skipped one of them.
    if (found == vertices.end() || reference == vertices.end()) continue;
    // Converted to signed before subtracting: a page with 900 vertices against a reference of 1000
    // prints -100 instead of wrapping round.
    std::printf("%-30s vertices added over the gain page's frame: %lld\n", page.name,
                static_cast<long long>(found->second) - static_cast<long long>(reference->second));
  }
  benchmark::Shutdown();
  return 0;
}
