// Frame cost of the output-effects pane with an effect's page open: a
// 30-effect chain and a 30-node routed graph against the passthrough
// effects, with the shapes each frame adds and its allocations; and a
// 120-frame slider drag on a dynamic EQ page against 120 idle frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/effects/chain_pane.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using fx::EffectKindId;

constexpr int kEffects = 30;

sound::SoundEditSession base_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

void commit(sound::SoundEditSession& session, std::vector<sound::DesignEdit> edits) {
  auto result =
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "bench"), edits);
  if (!result || !sound::commit_sound_edit_transaction(session, std::move(*result))) {
    throw std::runtime_error("the bench's effects were refused");
  }
}

// The catalogue's kinds in turn, appended one after another; the last id.
std::uint32_t append_chain(sound::SoundEditSession& session) {
  const auto catalogue = sound::effect_kind_catalogue();
  std::uint32_t last = 0;
  for (int i = 0; i < kEffects; ++i) {
    workbench::WorkbenchFrameEdits edits;
    workbench::EffectsEditorState scratch;
    const fx::EffectKind& kind = catalogue[i % catalogue.size()].kind;
    workbench::append_output_effect(session, scratch, kind, edits);
    auto& authored = std::get<workbench::WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind);
    commit(session, authored.edits);
    last = scratch.selected_effect;
  }
  return last;
}

enum class Shape { Passthrough, Chain, Routed };

struct PaneScreen {
  ui::Context context;
  double time = 0.0;
  sound::SoundEditSession session = base_session();
  workbench::EffectsEditorState state;
  std::size_t shapes = 0;

  explicit PaneScreen(Shape shape) {
    kit::install_kit_fonts(context);
    std::uint32_t open = 0;
    if (shape != Shape::Passthrough) open = append_chain(session);
    if (shape == Shape::Routed) {
      // A second input on every other node: no longer one chain.
      std::vector<sound::DesignEdit> edits;
      const fx::EffectDocument& document = workbench::effect_document_of(session);
      for (std::size_t i = 2; i < document.nodes.size(); i += 2) {
        edits.push_back(sound::DesignEdit{sound::DesignEdit::Effect{sound::EffectEdit{
            sound::EffectEdit::AddInput{document.nodes[i].id, fx::EffectConnection{0, 0.5}}}}});
      }
      commit(session, std::move(edits));
    }
    workbench::select_effect_slot(state, open);
  }

  void frame(std::vector<ui::InputEvent> events = {}) {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0.0f, 0.0f}, {1000.0f, 650.0f}};
    input.events = std::move(events);
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-effects", [&] {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.effects"),
                    {{0, 0}, {1000, 650}});
        const workbench::EffectPageContext page{session, std::nullopt, 48000, false};
        workbench::WorkbenchFrameEdits edits;
        root.scope(ui::Id::make("pane"), {{0, 0}, {700, 94}}, [&](ui::Ui& pane) {
          workbench::draw_output_effects_pane(pane, page, state, edits);
        });
        root.scope(ui::Id::make("details"), {{700, 100}, {1000, 650}}, [&](ui::Ui& details) {
          workbench::draw_effect_details_panel(details, page, state, edits);
        });
        benchmark::DoNotOptimize(edits);
      });
      shapes = 0;
      for (const auto& layer : c.graphics().in_order()) shapes += layer.second->size();
    });
  }
};

void run_pane(benchmark::State& state, Shape shape) {
  PaneScreen screen(shape);
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
  state.counters["shapes"] = static_cast<double>(screen.shapes);
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

void BM_EffectsPaneChain30(benchmark::State& state) { run_pane(state, Shape::Chain); }
BENCHMARK(BM_EffectsPaneChain30)->Unit(benchmark::kMicrosecond);
void BM_EffectsPaneRouted30(benchmark::State& state) { run_pane(state, Shape::Routed); }
BENCHMARK(BM_EffectsPaneRouted30)->Unit(benchmark::kMicrosecond);
void BM_EffectsPanePassthroughReference(benchmark::State& state) {
  run_pane(state, Shape::Passthrough);
}
BENCHMARK(BM_EffectsPanePassthroughReference)->Unit(benchmark::kMicrosecond);

// 120 frames of one slider held and moved on the dynamic EQ page (live
// values only), against 120 frames without input.
void run_drag(benchmark::State& state, bool drag) {
  PaneScreen screen(Shape::Passthrough);
  workbench::WorkbenchFrameEdits edits;
  workbench::EffectsEditorState scratch;
  workbench::append_output_effect(screen.session, scratch,
                                  fx::effect_kind(EffectKindId::DynamicEqualizer), edits);
  commit(screen.session,
         std::get<workbench::WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind).edits);
  workbench::select_effect_slot(screen.state, scratch.selected_effect);
  for (int i = 0; i < 4; ++i) screen.frame();
  const auto slider = std::find_if(
      screen.context.named_widgets().begin(), screen.context.named_widgets().end(),
      [](const ui::NamedWidgetRecord& r) { return r.name.rfind("effect-slider:", 0) == 0; });
  const ui::Rect rail = slider != screen.context.named_widgets().end()
                            ? slider->rect
                            : ui::Rect{{800, 200}, {900, 220}};
  for (auto _ : state) {
    const ui::Vec2 start{rail.min.x + 2.0f, rail.center().y};
    if (drag) {
      screen.frame({input::PointerMoved{start},
                    input::PointerButtonEvent{start, ui::PointerButton::Primary, true, {}}});
    }
    for (int i = 0; i < 120; ++i) {
      if (drag) {
        const float x = rail.min.x + 2.0f + static_cast<float>(i % 90);
        screen.frame({input::PointerMoved{{x, start.y}}});
      } else {
        screen.frame();
      }
    }
    if (drag) {
      screen.frame({input::PointerButtonEvent{start, ui::PointerButton::Primary, false, {}}});
    }
  }
}

void BM_EffectSliderDrag120(benchmark::State& state) { run_drag(state, true); }
BENCHMARK(BM_EffectSliderDrag120)->Unit(benchmark::kMillisecond);
void BM_EffectIdle120Reference(benchmark::State& state) { run_drag(state, false); }
BENCHMARK(BM_EffectIdle120Reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_EffectsPaneChain30", "BM_EffectsPanePassthroughReference", 36);
  reporter.print_ratio("BM_EffectsPaneRouted30", "BM_EffectsPanePassthroughReference", 36);
  reporter.print_ratio("BM_EffectSliderDrag120", "BM_EffectIdle120Reference", 36);
  benchmark::Shutdown();
  return 0;
}
