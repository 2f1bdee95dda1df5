// The connections window drawn headless for patches of 16, 64 and 128
// modules with dense cables and modulations, at zoom 0.5 and 1: frame time
// as a ratio to the same frame with the cards alone (no links) in the same
// run, the share of that time spent routing wires, and allocations per frame.
// Then the module previews: the 64-module frame at zoom 1 with previews
// from a warm cache against the same frame with kind icons; a cold preview
// of each kind against drawing that kind's icon; the comb's preview against
// evaluating its magnitude at the same frequencies; and the builds per node
// and revision.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/workbench/glyphs/glyphs.hpp"
#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/preview/module_preview.hpp"
#include "bench/support/allocation_counter.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/comb/comb_resonator.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::workbench;
using Clock = std::chrono::steady_clock;

// Copies of the preset's first five modules (two oscillators, mixer, filter,
// envelope) with their cables, each copy's envelope modulating its filter and
// the previous copy's filter feeding this copy's free filter input.
synth::Patch dense_patch(const synth::Patch& preset, std::size_t modules, bool links) {
  synth::Patch patch = preset;
  patch.nodes.clear();
  patch.cables.clear();
  patch.modulations.clear();
  GraphCanvasState probe;
  const auto cutoff = jack_target_of_module(preset, preset.nodes[3], probe);
  for (std::size_t group = 0; group * 5 < modules; ++group) {
    const auto base = static_cast<synth::NodeId>(group * 10);
    for (std::size_t i = 0; i < 5; ++i) {
      synth::NodeSpec node = preset.nodes[i];
      node.id = base + preset.nodes[i].id;
      patch.nodes.push_back(node);
    }
    if (!links) continue;
    for (const synth::Cable& cable : preset.cables) {
      if (cable.to.node > 5) continue;
      synth::Cable copy = cable;
      copy.from.node += base;
      copy.to.node += base;
      patch.cables.push_back(copy);
    }
    if (group > 0) patch.cables.push_back({{base - 10 + 4, 0}, {base + 4, 2}, {}, {}});
    if (cutoff) patch.modulations.push_back({{base + 5, 0}, {base + 4, cutoff->parameter}, {}, {}});
    patch.modulations.push_back(
        {{base + 1, 0}, {base + 2, cutoff ? cutoff->parameter : synth::ParameterId{}}, {}, {}});
  }
  return patch;
}

struct CanvasBench {
  ui::Context context;
  double time = 1.0;
  sound::SoundEditSession session;
  synth::Patch document;
  synth::Patch shown;
  GraphCanvasState state;
  ConnectionsInspectorState inspector;
  GraphCanvasHooks hooks;

  // Without a shown patch the canvas shows the session's own document (and
  // so its previews); with one, the shown patch as a draft with kind icons.
  bool draft = true;

  CanvasBench(const synth::Patch& preset, synth::Patch shown_patch, float zoom)
      : session(admit(preset)),
        document(sound::program_patch(*session.current.patch())),
        shown(std::move(shown_patch)) {
    kit::install_kit_fonts(context);
    kit::install_kit_theme(context, kit::kit_dark_theme());
    frame();
    state.zoom = zoom;
    state.pan = {0.0f, 0.0f};
  }

  static sound::SoundEditSession admit(const synth::Patch& patch) {
    auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!session)
      throw std::runtime_error("preset refused: " + sound::fmt_authoring_error(session.error()));
    return std::move(*session);
  }

  void frame() {
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::AreaOptions options;
      options.fixed_pos = ui::Vec2{0.0f, 0.0f};
      options.fixed_size = ui::Vec2{1280.0f, 820.0f};
      ui::area(ctx, "canvas-bench", options, [&](ui::Ui& ui) {
        WorkbenchFrameEdits edits;
        const ConnectionsWindowContext window{session, document, draft ? &shown : nullptr};
        connections_window_body_show(ui, window, state, inspector, edits, 820.0f, hooks);
      });
    });
  }
};

struct Figures {
  double p50_us = 0.0;
  double allocations = 0.0;
};

Figures measure(CanvasBench& bench, int count) {
  for (int i = 0; i < 10; ++i) bench.frame();
  std::vector<double> times;
  bench::AllocationCounter counter;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    bench.frame();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const bench::AllocationTally tally = counter.finish();
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], static_cast<double>(tally.allocations) / count};
}

// Routing every link of one frame, as the canvas does.
double routing_us(const CanvasBench& bench) {
  ModuleRects rects;
  std::vector<ui::Rect> boxes;
  for (const synth::NodeSpec& node : bench.shown.nodes) {
    rects[node.id] = module_screen_rect(node, bench.state, {0.0f, 0.0f});
    boxes.push_back(rects[node.id]);
  }
  constexpr int kRepeats = 50;
  std::size_t points = 0;
  const auto start = Clock::now();
  for (int r = 0; r < kRepeats; ++r) {
    for (const synth::Cable& cable : bench.shown.cables) {
      points += cable_anchors(cable, rects, bench.state.zoom).size();
    }
    for (const synth::ParameterModulation& m : bench.shown.modulations) {
      const ui::Rect from = rects.at(m.from.node);
      const ui::Rect to = rects.at(m.target.node);
      points += route_modulation_wire({from.max.x, from.min.y}, {to.min.x, to.max.y},
                                      bench.state.zoom, boxes)
                    .size();
    }
  }
  benchmark::DoNotOptimize(points);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRepeats;
}

void BM_ConnectionsWindow(benchmark::State& state) {
  const synth::Patch preset = synth::build_preset_modular_warm_poly();
  CanvasBench bench(preset, dense_patch(preset, static_cast<std::size_t>(state.range(0)), true),
                    1.0f);
  for (auto _ : state) bench.frame();
}
BENCHMARK(BM_ConnectionsWindow)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

void print_figures() {
  const synth::Patch preset = synth::build_preset_modular_warm_poly();
  for (const std::size_t modules : {16u, 64u, 128u}) {
    for (const float zoom : {0.5f, 1.0f}) {
      CanvasBench linked(preset, dense_patch(preset, modules, true), zoom);
      CanvasBench cards(preset, dense_patch(preset, modules, false), zoom);
      const Figures with_links = measure(linked, 200);
      const Figures cards_only = measure(cards, 200);
      const double routing = routing_us(linked);
      std::printf(
          "%zu modules (%zu cables, %zu modulations), zoom %.1f: frame p50 %.1f us, cards only "
          "%.1f us, ratio %.2f; wire routing %.0f%% of the frame; %.1f allocations/frame\n",
          linked.shown.nodes.size(), linked.shown.cables.size(), linked.shown.modulations.size(),
          zoom, with_links.p50_us, cards_only.p50_us, with_links.p50_us / cards_only.p50_us,
          100.0 * routing / with_links.p50_us, with_links.allocations);
    }
  }
}

// The same patch as the session's document, drawn once with its previews
// (after a warm-up fills the cache) and once as a draft with kind icons.
void print_preview_frame() {
  const synth::Patch preset = synth::build_preset_modular_warm_poly();
  // The dense copies with the preset's output fed by the first filter and
  // without the modulations (some aim at parameters a session refuses), so
  // the session admits them.
  synth::Patch patch = dense_patch(preset, 64, true);
  patch.modulations.clear();
  synth::NodeSpec output = preset.nodes[5];
  output.id = 9000;
  patch.nodes.push_back(output);
  patch.output = output.id;
  patch.cables.push_back({{4, 0}, {output.id, 0}, {}, {}});
  CanvasBench previews(patch, patch, 1.0f);
  previews.draft = false;
  CanvasBench icons(patch, patch, 1.0f);
  const Figures with_previews = measure(previews, 200);
  const Figures with_icons = measure(icons, 200);
  std::size_t shown = 0;
  for (const auto& [node, preview] : previews.state.previews.previews) shown += preview ? 1 : 0;
  if (shown == 0 || icons.state.previews.builds != 0) {
    std::printf("the preview frame did not draw its previews\n");
    return;
  }
  std::printf(
      "%zu modules at zoom 1: frame with warm previews p50 %.1f us, with kind icons %.1f us, ratio "
      "%.2f; %zu previews built for the %zu modules drawn over %d frames (once per node and "
      "revision)\n",
      previews.document.nodes.size(), with_previews.p50_us, with_icons.p50_us,
      with_previews.p50_us / with_icons.p50_us,
      static_cast<std::size_t>(previews.state.previews.builds),
      previews.state.previews.previews.size(), 210);
}

// One node of each previewed kind beside the preset, built cold again and
// again, against drawing the kind's icon as many times in one frame.
void print_cold_previews() {
  using synth::NodeKind;
  const struct {
    const char* name;
    NodeKind kind;
  } kinds[] = {
      {"oscillator", NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}}},
      {"multi-wave oscillator", NodeKind{NodeKind::MultiWaveOscillator{}}},
      {"lfo", NodeKind{NodeKind::Lfo{}}},
      {"wavefolder", NodeKind{NodeKind::Wavefolder{}}},
      {"comb resonator", NodeKind{NodeKind::CombResonator{20, synth::CombMode::Feedback}}},
      {"filter", NodeKind{NodeKind::Filter{}}},
      {"state-variable filter", NodeKind{NodeKind::StateVariableFilter{}}},
      {"ladder filter", NodeKind{NodeKind::LadderFilter{}}},
      {"envelope", NodeKind{NodeKind::Envelope{}}},
      {"contour envelope", NodeKind{NodeKind::ContourEnvelope{}}},
      {"function generator", NodeKind{NodeKind::FunctionGenerator{8, {}}}},
  };
  constexpr int kRepeats = 200;
  for (const auto& entry : kinds) {
    synth::Patch patch = synth::build_preset_modular_warm_poly();
    synth::NodeSpec node;
    node.id = 90;
    node.kind = entry.kind;
    patch.nodes.push_back(node);
    CanvasBench bench(patch, patch, 1.0f);
    const synth::Program& program = *bench.session.current.patch();
    std::size_t points = 0;
    auto start = Clock::now();
    for (int i = 0; i < kRepeats; ++i) {
      const auto preview = module_response_preview(program, node, patch, 48000);
      if (preview) points += preview->series.front().points.size();
    }
    const double build_us =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRepeats;
    if (points == 0) {
      std::printf("%s: no preview built\n", entry.name);
      continue;
    }
    double icon_us = 0.0;
    bench.time += 0.1;
    ui::FrameInput input;
    input.time = bench.time;
    bench.context.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::AreaOptions options;
      options.fixed_pos = ui::Vec2{0.0f, 0.0f};
      options.fixed_size = ui::Vec2{400.0f, 200.0f};
      ui::area(ctx, "icon-bench", options, [&](ui::Ui& ui) {
        ui::Painter painter = ui.painter();
        const auto begin = Clock::now();
        for (int i = 0; i < kRepeats; ++i) {
          draw_module_glyph(ctx, painter, {{10.0f, 10.0f}, {190.0f, 90.0f}},
                            module_kind_word(node.kind), {167, 139, 250, 255});
        }
        icon_us =
            std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / kRepeats;
      });
    });
    std::printf("%s: cold preview %.2f us (%zu points), its kind icon %.2f us, ratio %.1f\n",
                entry.name, build_us, points / kRepeats, icon_us, build_us / icon_us);
  }
}

// The comb's preview against its magnitude evaluated at the same frequencies.
void print_comb_preview() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::NodeSpec node;
  node.id = 90;
  node.kind = synth::NodeKind{synth::NodeKind::CombResonator{20, synth::CombMode::Feedback}};
  synth::parameter_values_set(node.parameters,
                              synth::ParameterId::fixed(synth::ParameterKind::Coarse),
                              synth::ParameterValue::binary32(-36.0f));
  patch.nodes.push_back(node);
  CanvasBench bench(patch, patch, 1.0f);
  const synth::Program& program = *bench.session.current.patch();
  constexpr int kRepeats = 100;
  std::size_t points = 0;
  auto start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    const auto preview = module_response_preview(program, node, patch, 48000);
    if (preview) points = preview->series.front().points.size();
  }
  const double preview_us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRepeats;
  const auto layout = synth::comb_resonator_delay_capacity(48000.0, 20);
  if (points == 0 || !layout) {
    std::printf("the comb preview was not built\n");
    return;
  }
  synth::CombParameters settings;
  settings.frequency = 440.0 * std::exp2(-3.0);
  const synth::CombLoopDesign design =
      synth::comb_resonator_loop_response(*layout, synth::CombMode::Feedback, settings);
  double sum = 0.0;
  start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    for (std::size_t k = 0; k < points; ++k) {
      sum += synth::comb_output_magnitude(design, settings, 8000.0 * k / points);
    }
  }
  const double magnitude_us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRepeats;
  benchmark::DoNotOptimize(sum);
  std::printf(
      "comb preview at 55 Hz: %.1f us for %zu frequencies (513 + 5 per harmonic), its magnitude "
      "alone at as many frequencies %.1f us, ratio %.2f\n",
      preview_us, points, magnitude_us, preview_us / magnitude_us);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  print_figures();
  print_preview_frame();
  print_cold_previews();
  print_comb_preview();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
