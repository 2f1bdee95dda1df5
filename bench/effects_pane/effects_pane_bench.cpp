// Frame cost of the output-effects pane with an effect's page open: a
// 30-effect chain and a 30-node routed graph against the passthrough
// effects, with the shapes and vertices each frame adds and its
// allocations; and a 120-frame slider drag on a dynamic EQ page of the
// heaviest factory sound, whose live values and final commit are sealed and
// committed as the application does, against 120 idle frames, with the
// share of the drag spent sealing and committing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/effects/chain_pane.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using fx::EffectKindId;

constexpr int kEffects = 30;

// The starting point of the three pane shapes, admitted with both history limits at 0; the drag
// uses a session with real limits instead.
sound::SoundEditSession base_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Applies the edits as one transaction begun from the session's present state. Setup uses it, and
// so does apply_frame_intents, where its cost is the sealing time being measured. A refusal
// throws, so no benchmark continues on a session that lacks an edit.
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
    // Fresh for each effect, so that the first intent is the one this append produced.
    workbench::WorkbenchFrameEdits edits;
    workbench::EffectsEditorState scratch;
    // The index wraps when the catalogue is shorter than the chain: with 12 kinds, effects 0, 12
    // and 24 would be of the same kind.
    const fx::EffectKind& kind = catalogue[i % catalogue.size()].kind;
    workbench::append_output_effect(session, scratch, kind, edits);
    auto& authored = std::get<workbench::WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind);
    // Committed before the next append, which therefore works on a session that already holds this
    // effect.
    commit(session, authored.edits);
    last = scratch.selected_effect;
  }
  return last;
}

// Set while the drag benchmarks prepare their session. It stays empty when a filter leaves both
// out, and main then prints no sound name.
std::string& heaviest_name() {
  static std::string name;
  return name;
}

// The factory sound with the most modules and cables, admitted as the
// application admits a sound, with its history limits.
sound::SoundEditSession heaviest_factory_session() {
  synth::Patch heaviest;
  std::size_t most = 0;
  for (std::uint32_t n = 0; n < sound::kFactorySoundCount; ++n) {
    synth::Patch patch = sound::build_factory_sound_document(n, std::nullopt);
    // The weight is a plain sum: 10 modules and 14 cables count 24. The comparison is strict, so
    // the first of equally heavy sounds is kept.
    const std::size_t weight = patch.nodes.size() + patch.cables.size();
    if (weight > most) {
      most = weight;
      // The name is copied before the patch is moved from on the next line.
      heaviest_name() = patch.name;
      heaviest = std::move(patch);
    }
  }
  auto session = sound::admit_patch_with_default_reservations(
      heaviest, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Vertices each shape kind adds over the passthrough frame, by benchmark.
std::map<std::string, std::size_t>& vertex_counts() {
  static std::map<std::string, std::size_t> counts;
  return counts;
}

enum class Shape { Passthrough, Chain, Routed };

// The strings must match the benchmark function names below, because main looks up vertex counts
// under those names.
const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::Chain:
      return "BM_EffectsPaneChain30";
    case Shape::Routed:
      return "BM_EffectsPaneRouted30";
    case Shape::Passthrough:
      break;
  }
  return "BM_EffectsPanePassthroughReference";
}

struct PaneScreen {
  ui::Context context;
  double time = 0.0;
  sound::SoundEditSession session;
  workbench::EffectsEditorState state;
  // Holds the shape count of the latest pass, not a running total.
  std::size_t shapes = 0;
  std::size_t vertices = 0;
  // The intents of the frame's kept pass.
  std::vector<workbench::WorkbenchIntent> intents;
  std::vector<ui::ClippedPrimitive> primitives;
  // The details panel's left edge: 300 points wide by default.
  float details_left = 700.0f;

  // The order matters: the chain is committed first, the extra inputs refer to its nodes, and the
  // page is selected last, once the session has its final form.
  explicit PaneScreen(Shape shape, sound::SoundEditSession start = base_session())
      : session(std::move(start)) {
    kit::install_kit_fonts(context);
    // Remains 0 for the passthrough shape, which appends nothing and so has no new effect to open.
    std::uint32_t open = 0;
    if (shape != Shape::Passthrough) open = append_chain(session);
    if (shape == Shape::Routed) {
      // A second input on every other node: no longer one chain.
      std::vector<sound::DesignEdit> edits;
      // A reference into the session's document, so the edits are gathered in full before commit
      // changes the session.
      const fx::EffectDocument& document = workbench::effect_document_of(session);
      // Takes nodes 2, 4, 6 and so on; a document of 30 nodes gets 14 extra inputs, the last on
      // node 28.
      for (std::size_t i = 2; i < document.nodes.size(); i += 2) {
        edits.push_back(sound::DesignEdit{sound::DesignEdit::Effect{sound::EffectEdit{
            sound::EffectEdit::AddInput{document.nodes[i].id, fx::EffectConnection{0, 0.5}}}}});
      }
      commit(session, std::move(edits));
    }
    workbench::select_effect_slot(state, open);
  }

  // Called without events it is an idle frame, which is what the pane benchmarks and the idle
  // reference use. The clock moves by a fixed 1/60 s, independent of real time.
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
        // Shared by the pane and the details panel, so the widgets and intents of both come out
        // together. Being local to the pass, it also discards the intents of a pass that is thrown
        // away.
        workbench::WorkbenchFrameEdits edits;
        root.scope(ui::Id::make("pane"), {{0, 0}, {700, 94}}, [&](ui::Ui& pane) {
          workbench::output_effects_pane_show(pane, page, state, edits);
        });
        root.scope(ui::Id::make("details"), {{details_left, 100}, {1000, 650}},
                   [&](ui::Ui& details) {
                     workbench::effect_details_panel_show(details, page, state, edits);
                   });
        // As the shell does: the widgets into the frame's list, and only the
        // kept pass's intents on.
        for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
          c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
        }
        // If the context is going to repeat the pass, its intents must not survive, or one slider
        // move could be applied from a layout that was never shown.
        if (!c.will_discard()) intents = std::move(edits.intents);
      });
      // Reset inside the callback, so a frame that needs a second pass is not counted twice.
      shapes = 0;
      for (const auto& layer : c.graphics().in_order()) shapes += layer.second->size();
    });
  }

  // The frame's tessellated vertices, as the renderer receives them.
  std::size_t count_vertices() {
    context.frame_primitives(primitives);
    std::size_t count = 0;
    for (const ui::ClippedPrimitive& primitive : primitives)
      count += primitive.mesh.vertices.size();
    return count;
  }
};

// Four warm-up frames, the timed loop, then the counts. Vertices and allocations are taken after
// the loop so that neither disturbs the frame time.
void run_pane(benchmark::State& state, Shape shape) {
  PaneScreen screen(shape);
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
  state.counters["shapes"] = static_cast<double>(screen.shapes);
  screen.vertices = screen.count_vertices();
  state.counters["vertices"] = static_cast<double>(screen.vertices);
  // A frame without output would give a flatteringly low time. Returning here also keeps it out of
  // vertex_counts, so main prints no difference for it.
  if (screen.shapes == 0 || screen.vertices == 0) {
    state.SkipWithError("the pane drew nothing");
    return;
  }
  vertex_counts()[shape_name(shape)] = screen.vertices;
  // Counts over 16 further frames on the warmed-up screen, leaving the screen's construction out
  // of the average.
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

// 120 frames of one slider held and moved on the dynamic EQ page of the
// heaviest factory sound, each live value sealed and committed into the
// session, then the release's one guarded commit; against 120 frames
// without input on the same page.
struct DragWork {
  // The totals run over all gestures of one benchmark run: live counts adjusted values, commits
  // counts accepted batches and refused counts batches with a stale base revision. The sealing
  // time covers the first two only.
  std::uint64_t live = 0;
  std::uint64_t commits = 0;
  std::uint64_t refused = 0;
  std::chrono::steady_clock::duration sealing{};
};

// Seals and commits the frame's values as the application does: live
// values at once, a batch only against the revision it was made for.
void apply_frame_intents(PaneScreen& screen, DragWork& work) {
  // Each value becomes a transaction of its own with a single parameter edit, so a batch of three
  // values costs three commits in the session.
  const auto apply = [&](const app::ControlValue& value) {
    std::vector<sound::DesignEdit> edits{sound::DesignEdit{
        sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetParameter{
            value.effect_node, static_cast<fx::EffectParameterId>(value.parameter),
            value.value}}}}};
    commit(screen.session, std::move(edits));
  };
  // Intents are handled in the order they were raised, since a live value ahead of a batch changes
  // the session the batch is checked against.
  for (const workbench::WorkbenchIntent& intent : screen.intents) {
    const auto began = std::chrono::steady_clock::now();
    if (const auto* adjust = std::get_if<workbench::WorkbenchIntent::ControlAdjust>(&intent.kind)) {
      apply(adjust->value);
      ++work.live;
    } else if (const auto* batch =
                   std::get_if<workbench::WorkbenchIntent::ControlBatch>(&intent.kind)) {
      // Checked once before the batch's first value, because applying the values changes the
      // session. The early exit skips the time addition, so a refused batch adds nothing to the
      // sealing time.
      if (batch->base_revision != screen.session.revision) {
        ++work.refused;
        continue;
      }
      for (const app::ControlValue& value : batch->values) apply(value);
      ++work.commits;
    } else {
      continue;
    }
    work.sealing += std::chrono::steady_clock::now() - began;
  }
  // Cleared so that no intent can be applied a second time if the next frame does not replace the
  // list.
  screen.intents.clear();
}

// Both variants open the same page of the same sound and run the same loop, so the difference
// between them is the input and the work it causes. A gesture is 123 frames: press, 120 moves,
// release and one more. The idle variant runs 120.
void run_drag(benchmark::State& state, bool drag) {
  PaneScreen screen(Shape::Passthrough, heaviest_factory_session());
  // Wide enough for the page's sliders.
  screen.details_left = 600.0f;
  workbench::WorkbenchFrameEdits edits;
  workbench::EffectsEditorState scratch;
  // The equalizer is added through the pane's own intent and committed, then selected in the
  // screen's state, because the append only selected it in the scratch state.
  workbench::append_output_effect(screen.session, scratch,
                                  fx::effect_kind(EffectKindId::DynamicEqualizer), edits);
  commit(screen.session,
         std::get<workbench::WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind).edits);
  workbench::select_effect_slot(screen.state, scratch.selected_effect);
  for (int i = 0; i < 4; ++i) screen.frame();
  // Searched after the warm-up frames, when the page has been drawn and its widgets recorded; the
  // first slider in recording order is taken.
  const auto slider = std::find_if(
      screen.context.named_widgets().begin(), screen.context.named_widgets().end(),
      [](const ui::NamedWidgetRecord& r) { return r.name.rfind("effect-slider:", 0) == 0; });
  if (slider == screen.context.named_widgets().end()) {
    state.SkipWithError("the dynamic EQ page shows no slider");
    return;
  }
  // Copied out of the record, because each later frame records its widgets anew and the iterator
  // may not outlive that.
  const ui::Rect rail = slider->rect;
  // Outside the loop, as are the screen and its session: a later gesture starts from the value the
  // previous one left.
  DragWork work;
  std::chrono::steady_clock::duration total{};
  std::int64_t gestures = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    // The press lands 2 points inside the slider's left edge, at mid height.
    const ui::Vec2 start{rail.min.x + 2.0f, rail.center().y};
    if (drag) {
      screen.frame({input::PointerMoved{start},
                    input::PointerButtonEvent{start, ui::PointerButton::Primary, true, {}}});
      apply_frame_intents(screen, work);
    }
    for (int i = 0; i < 120; ++i) {
      if (drag) {
        // The offset grows by one point per frame and wraps: frame 0 is at 3, frame 88 at 91,
        // frame 89 back at 2 and frame 119 at 32. Consecutive frames therefore never share a
        // position, and each move can yield a new value.
        const float x = rail.min.x + 2.0f + static_cast<float>((i + 1) % 90);
        screen.frame({input::PointerMoved{{x, start.y}}});
      } else {
        screen.frame();
      }
      apply_frame_intents(screen, work);
    }
    if (drag) {
      // The release is at offset 40, away from the last move at 32, so the final value differs in
      // position from the last live one.
      const ui::Vec2 end{rail.min.x + 40.0f, start.y};
      screen.frame({input::PointerMoved{end},
                    input::PointerButtonEvent{end, ui::PointerButton::Primary, false, {}}});
      apply_frame_intents(screen, work);
      // One frame without input after the release, so that an intent raised a frame late still
      // counts towards this gesture.
      screen.frame();
      apply_frame_intents(screen, work);
    }
    total += std::chrono::steady_clock::now() - began;
    ++gestures;
  }
  // Up to 20 of the 120 moves may pass without a live value, but commits must match exactly: three
  // gestures need at least 300 live values, 3 commits and no refusal.
  if (drag && (work.live < static_cast<std::uint64_t>(gestures) * 100 ||
               work.commits != static_cast<std::uint64_t>(gestures) || work.refused != 0)) {
    state.SkipWithError("the drag did not seal its live values and one commit per gesture");
    return;
  }
  // An idle frame that edits the sound would add sealing work to the reference and spoil the
  // ratio.
  if (!drag && (work.live != 0 || work.commits != 0)) {
    state.SkipWithError("idle frames edited the sound");
    return;
  }
  // The lower bound of 1 avoids a division by zero when no gesture ran.
  state.counters["live_values_per_drag"] =
      static_cast<double>(work.live) / static_cast<double>(std::max<std::int64_t>(gestures, 1));
  // Both durations come from the same clock, so their tick counts divide directly: 30 ms of
  // sealing in a 120 ms drag gives 0.25. An empty total gives 0.
  state.counters["seal_commit_share"] =
      total.count() > 0
          ? static_cast<double>(work.sealing.count()) / static_cast<double>(total.count())
          : 0.0;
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
  // The names must equal the registered ones, as the ratios are looked up among the times the
  // reporter recorded.
  reporter.print_ratio("BM_EffectsPaneChain30", "BM_EffectsPanePassthroughReference", 36);
  reporter.print_ratio("BM_EffectsPaneRouted30", "BM_EffectsPanePassthroughReference", 36);
  reporter.print_ratio("BM_EffectSliderDrag120", "BM_EffectIdle120Reference", 36);
  if (!heaviest_name().empty()) std::printf("the drag's sound: %s\n", heaviest_name().c_str());
  const auto& vertices = vertex_counts();
  const auto reference = vertices.find("BM_EffectsPanePassthroughReference");
  for (const char* name : {"BM_EffectsPaneChain30", "BM_EffectsPaneRouted30"}) {
    // A benchmark that was filtered out or skipped has no count, and its line is left out.
    const auto found = vertices.find(name);
    if (found == vertices.end() || reference == vertices.end()) continue;
    std::printf("%-36s vertices added over the passthrough frame: %lld\n", name,
                static_cast<long long>(found->second) - static_cast<long long>(reference->second));
  }
  benchmark::Shutdown();
  return 0;
}
