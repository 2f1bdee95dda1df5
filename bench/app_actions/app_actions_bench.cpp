// The frame's action list on a 128-node patch, on a harness engine (the
// service's objects without its worker): a frame of 64 guarded one-cable
// edits made against one revision (the first applies, the other 63 are
// refused) and a frame of 64 parameter edits, each as a ratio to the same
// edits taken straight through the editing session's transactions (begin,
// apply, commit; the stale ones dropped by the session's own check); and
// the background design job's round trip (push, lane, poll, commit) in
// frames and microseconds under the headless shell. Also a macro fader drag
// of 120 frames on factory sound 4 and on that sound with the largest sample
// bank the budget admits: the cost of applying one frame's adjustment (kind
// 27: commit, seal, hand-off to the engine) against the plain shell frame on
// the same sound, the drag checked to leave one history entry; and a shell
// frame showing the Macros window with 8 macros of 4 routes against one
// without the window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

constexpr int kFrameEdits = 64;

// The output and 127 constants, with one macro without routes.
synth::Patch large_patch() {
  synth::Patch patch;
  patch.schema_version = 27;
  patch.name = "Large";
  synth::NodeSpec output;
  output.kind = synth::default_node_kind(synth::NodeKindTag::Output);
  patch.nodes.push_back(output);
  for (synth::NodeId id = 1; id < 128; ++id) {
    synth::NodeSpec node;
    node.id = id;
    node.kind = synth::default_node_kind(synth::NodeKindTag::Constant);
    synth::parameter_values_set(node.parameters,
                                synth::ParameterId::fixed(synth::ParameterKind::Value),
                                synth::ParameterValue::binary32(static_cast<float>(id) / 128.0f));
    patch.nodes.push_back(node);
  }
  patch.macros.push_back(synth::presets::preset_macro("Bench", 0, 0.5f, {}));
  patch.voice.envelope = synth::AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 1.0f;
  return patch;
}

struct BenchState {
  engine::EngineHarnessSession harness;
  std::unique_ptr<app::AppState> state;
  synth::Cable cable;
};

std::unique_ptr<app::AppState> new_app_state(engine::EngineHarnessSession& harness,
                                             std::shared_ptr<storage::SynthesisBudget> budget) {
  auto state = app::build_app_state(std::move(budget), std::move(harness.handles));
  auto loaded = app::acceptance_apply_labelled_edit(*state->sound, "Load", large_patch());
  if (!loaded || !*loaded) throw std::runtime_error("the 128-node patch did not load");
  return state;
}

engine::EngineHarnessSession open_harness(const std::shared_ptr<storage::SynthesisBudget>& budget) {
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  return engine::open_engine_service_for_harness(budget, output);
}

std::unique_ptr<BenchState> make_state() {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineHarnessSession harness = open_harness(budget);
  auto state = new_app_state(harness, budget);
  const synth::Patch patch = sound::program_patch(*state->sound->current.patch());
  auto cable = sound::connect_ports(patch, sound::PortRef{1, 0, sound::PortDirection::Output},
                                    sound::PortRef{0, 0, sound::PortDirection::Input});
  if (!cable) throw std::runtime_error(sound::fmt_authoring_error(cable.error()));
  return std::unique_ptr<BenchState>(
      new BenchState{std::move(harness), std::move(state), std::move(*cable)});
}

// Adds the cable on even frames and removes it (the patch's only one) on
// odd ones, so every frame's first edit changes the document and the patch
// does not grow.
sound::DesignEdit cable_edit(const BenchState& b, std::int64_t frame) {
  if (frame % 2 == 0) return sound::DesignEdit{sound::DesignEdit::AddCable{b.cable}};
  return sound::DesignEdit{sound::DesignEdit::RemoveCable{0}};
}

double macro_value(std::int64_t frame, int index) {
  return static_cast<double>((frame * kFrameEdits + index) % 1000) / 1000.0;
}

void BM_GuardedCableFrame(benchmark::State& state) {
  auto b = make_state();
  app::AppState& app = *b->state;
  ui::Context context;
  const std::uint64_t start = app.sound->revision;
  std::int64_t frame = 0;
  bool refused = true;
  for (auto _ : state) {
    std::vector<app::AppAction> actions;
    actions.reserve(kFrameEdits);
    for (int i = 0; i < kFrameEdits; ++i) {
      actions.push_back(app::guarded_edit_batch_action(
          app::AppActionKind::EditDesignNowGuarded, app.sound->revision, "Connect",
          {cable_edit(*b, frame)}, sound::begin_sound_edit_transaction(*app.sound, "Connect")));
    }
    for (const app::AppAction& action : actions) app::apply_app_action(app, action, context);
    refused = refused && app.status_message == app::kSoundChangedText;
    ++frame;
  }
  if (app.sound->revision != start + static_cast<std::uint64_t>(frame) || !refused) {
    state.SkipWithError("a frame did not apply exactly its first edit");
  }
  state.SetItemsProcessed(state.iterations() * kFrameEdits);
}
BENCHMARK(BM_GuardedCableFrame)->Unit(benchmark::kMicrosecond);

// The reference: the same transactions straight on the session.
void BM_DirectCableFrame(benchmark::State& state) {
  auto b = make_state();
  sound::SoundEditSession& session = *b->state->sound;
  const std::uint64_t start = session.revision;
  std::int64_t frame = 0;
  std::int64_t dropped = 0;
  for (auto _ : state) {
    std::vector<sound::SoundEditTransaction> transactions;
    transactions.reserve(kFrameEdits);
    for (int i = 0; i < kFrameEdits; ++i) {
      transactions.push_back(sound::begin_sound_edit_transaction(session, "Connect"));
    }
    const std::vector<sound::DesignEdit> edits{cable_edit(*b, frame)};
    for (sound::SoundEditTransaction& transaction : transactions) {
      if (!sound::sound_transaction_is_current(transaction, session)) {
        ++dropped;
        continue;
      }
      auto result = sound::apply_sound_edits(std::move(transaction), edits);
      if (result) benchmark::DoNotOptimize(sound::commit_sound_edit_transaction(session, *result));
    }
    ++frame;
  }
  if (session.revision != start + static_cast<std::uint64_t>(frame) ||
      dropped != frame * (kFrameEdits - 1)) {
    state.SkipWithError("a frame did not apply exactly its first edit");
  }
  state.SetItemsProcessed(state.iterations() * kFrameEdits);
}
BENCHMARK(BM_DirectCableFrame)->Unit(benchmark::kMicrosecond);

void BM_ParameterFrame(benchmark::State& state) {
  auto b = make_state();
  app::AppState& app = *b->state;
  ui::Context context;
  const std::uint64_t start = app.sound->revision;
  std::int64_t frame = 0;
  for (auto _ : state) {
    std::vector<app::AppAction> actions;
    actions.reserve(kFrameEdits);
    for (int i = 0; i < kFrameEdits; ++i) {
      actions.push_back(app::control_values_action(
          "Macro", {app::ControlValue{2, 0, macro_value(frame, i), 0, 0}}, std::nullopt));
    }
    for (const app::AppAction& action : actions) app::apply_app_action(app, action, context);
    ++frame;
  }
  if (app.sound->revision != start + static_cast<std::uint64_t>(frame * kFrameEdits)) {
    state.SkipWithError("a parameter edit did not apply");
  }
  state.SetItemsProcessed(state.iterations() * kFrameEdits);
}
BENCHMARK(BM_ParameterFrame)->Unit(benchmark::kMicrosecond);

// The reference: each value as its own transaction on the session.
void BM_DirectParameterFrame(benchmark::State& state) {
  auto b = make_state();
  sound::SoundEditSession& session = *b->state->sound;
  const std::uint64_t start = session.revision;
  std::int64_t frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrameEdits; ++i) {
      const std::vector<sound::DesignEdit> edits{sound::DesignEdit{sound::DesignEdit::MacroValue{
          0, synth::MappingValue::binary32(static_cast<float>(macro_value(frame, i)))}}};
      auto result =
          sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "Macro"), edits);
      if (result) benchmark::DoNotOptimize(sound::commit_sound_edit_transaction(session, *result));
    }
    ++frame;
  }
  if (session.revision != start + static_cast<std::uint64_t>(frame * kFrameEdits)) {
    state.SkipWithError("a parameter edit did not apply");
  }
  state.SetItemsProcessed(state.iterations() * kFrameEdits);
}
BENCHMARK(BM_DirectParameterFrame)->Unit(benchmark::kMicrosecond);

// Pushes one background cable edit and runs headless shell frames until the
// poll committed it; reports the median and worst frames and microseconds.
void print_design_round_trip() {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineHarnessSession harness = open_harness(budget);
  app::HeadlessApp headless =
      app::acceptance_headless_context_new(new_app_state(harness, std::move(budget)));
  app::acceptance_settle_frames(headless);
  app::AppState& app = *headless.state;
  const synth::Patch patch = sound::program_patch(*app.sound->current.patch());
  auto cable = sound::connect_ports(patch, sound::PortRef{1, 0, sound::PortDirection::Output},
                                    sound::PortRef{0, 0, sound::PortDirection::Input});
  if (!cable) {
    std::printf("design round trip: no cable (%s)\n",
                sound::fmt_authoring_error(cable.error()).c_str());
    return;
  }
  constexpr int kTrips = 41;
  constexpr int kFrameLimit = 100000;
  std::vector<int> frames;
  std::vector<double> micros;
  for (int trip = 0; trip < kTrips; ++trip) {
    const std::uint64_t revision = app.sound->revision;
    const sound::DesignEdit edit = trip % 2 == 0
                                       ? sound::DesignEdit{sound::DesignEdit::AddCable{*cable}}
                                       : sound::DesignEdit{sound::DesignEdit::RemoveCable{0}};
    const auto start = Clock::now();
    app::apply_app_action(app, app::design_edit_batch_action("Connect", {edit}),
                          *headless.ui.context);
    int count = 0;
    while (app.authoring_job && count < kFrameLimit) {
      app::acceptance_run_frame(headless, {}, {});
      ++count;
    }
    const auto end = Clock::now();
    if (app.authoring_job || app.sound->revision != revision + 1) {
      std::printf("design round trip: trip %d did not commit (%s)\n", trip,
                  app.status_message.c_str());
      return;
    }
    frames.push_back(count);
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(frames.begin(), frames.end());
  std::sort(micros.begin(), micros.end());
  std::printf("design round trip, 128 nodes: median %d frames %.1f us, worst %d frames %.1f us\n",
              frames[kTrips / 2], micros[kTrips / 2], frames.back(), micros.back());
}

// ---- macro drags and the Macros window ---------------------------------------

constexpr int kDragFrames = 120;

// Factory sound 4 as the program loads it.
synth::Patch factory_four() { return sound::build_factory_sound_document(3, std::nullopt); }

// One mono bank of `frames` frames of a quiet ramp.
synth::SampleSpec sample_bank(std::uint64_t frames) {
  synth::SampleSpec sample;
  sample.id = 0;
  sample.sample_rate = 48000;
  sample.root_frequency = 440.0f;
  sample.channels = 1;
  sample.pcm.resize(frames);
  for (std::uint64_t i = 0; i < frames; ++i) {
    sample.pcm[i] = static_cast<float>(i % 480) / 4800.0f;
  }
  return sample;
}

// The headless shell on a harness engine with audio opening, so the engine
// takes every document it is handed.
struct ShellBench {
  engine::EngineHarnessSession harness;
  app::HeadlessApp headless;
  std::uint64_t sample_frames = 0;

  app::AppState& app() { return *headless.state; }
  std::uint64_t handed_off() {
    std::uint64_t count = 0;
    while (engine::harness_take_published_document(harness)) ++count;
    return count;
  }
};

// `patch` loaded; with `samples`, the largest bank the budget admits is
// added (from the most points a bank may hold, halving).
std::unique_ptr<ShellBench> shell_bench(synth::Patch patch, bool samples) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineHarnessSession harness = open_harness(budget);
  auto state = app::build_app_state(budget, std::move(harness.handles));
  std::uint64_t frames = samples ? synth::kMaximumSamplePoints : 0;
  for (;;) {
    synth::Patch loaded = patch;
    if (frames > 0) loaded.samples.push_back(sample_bank(frames));
    auto applied = app::acceptance_apply_labelled_edit(*state->sound, "Load", loaded);
    if (applied && *applied) break;
    if (frames == 0) throw std::runtime_error("the sound did not load");
    frames /= 2;
  }
  auto bench = std::unique_ptr<ShellBench>(new ShellBench{
      std::move(harness), app::acceptance_headless_context_new(std::move(state)), frames});
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  session.audio_running = true;
  session.transition_pending = true;
  engine::store_harness_session_state(bench->harness, session);
  bench->harness.shared->audio_requested.store(true);
  app::acceptance_settle_frames(bench->headless);
  bench->handed_off();
  return bench;
}

app::ControlValue macro_adjustment(const synth::Patch& patch, std::int64_t frame) {
  const synth::MacroSpec& macro = patch.macros.front();
  const double value = static_cast<double>(frame % kDragFrames + 1) / (kDragFrames + 1);
  return app::ControlValue{macro.value.is_binary64() ? app::kControlMacro64 : app::kControlMacro32,
                           macro.id, value, 0, 0};
}

// One whole drag under one merge key; the engine must get one document per
// frame, and the history at most one new entry, leading from the document
// before the drag to the one after it. An entry larger than the history's
// byte limit is not kept at all (said once).
bool drag_is_one_step(ShellBench& b, std::uint64_t key) {
  app::AppState& app = b.app();
  const synth::Patch patch = sound::program_patch(*app.sound->current.patch());
  const auto before = app.sound->current.identity();
  const std::size_t count = app.sound->history->entries.size();
  std::uint64_t handed = 0;
  for (std::int64_t frame = 0; frame < kDragFrames; ++frame) {
    app::apply_app_action(
        app,
        app::control_values_action("Adjust sound control", {macro_adjustment(patch, frame)}, key),
        *b.headless.ui.context);
    handed += b.handed_off();
  }
  const auto& entries = app.sound->history->entries;
  const bool spans = !entries.empty() && entries.back().before.identity() == before &&
                     entries.back().after.identity() == app.sound->current.identity();
  const bool kept_none = entries.size() <= count && !spans;
  if (kept_none && b.sample_frames > 0) {
    std::printf("drag with %llu sample frames: the history keeps no entry that large\n",
                static_cast<unsigned long long>(b.sample_frames));
  }
  const bool one = spans ? entries.size() <= count + 1 : b.sample_frames > 0 && kept_none;
  return one && handed == static_cast<std::uint64_t>(kDragFrames);
}

// Arg 0: factory sound 4; 1: with the largest sample bank.
void BM_MacroDragFrame(benchmark::State& state) {
  auto b = shell_bench(factory_four(), state.range(0) == 1);
  app::AppState& app = b->app();
  const synth::Patch patch = sound::program_patch(*app.sound->current.patch());
  if (patch.macros.empty()) {
    state.SkipWithError("factory sound 4 has no macros");
    return;
  }
  if (!drag_is_one_step(*b, 1)) {
    state.SkipWithError("a 120-frame drag did not make one history entry");
    return;
  }
  std::int64_t frame = 0;
  std::uint64_t handed = 0;
  for (auto _ : state) {
    // Every 120 frames a new drag, under a new key.
    const std::uint64_t key = 2 + static_cast<std::uint64_t>(frame / kDragFrames);
    app::apply_app_action(
        app,
        app::control_values_action("Adjust sound control", {macro_adjustment(patch, frame)}, key),
        *b->headless.ui.context);
    handed += b->handed_off();
    ++frame;
  }
  if (handed != static_cast<std::uint64_t>(frame)) {
    state.SkipWithError("an adjustment did not reach the engine");
  }
  state.counters["sample_frames"] = static_cast<double>(b->sample_frames);
}
BENCHMARK(BM_MacroDragFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: a shell frame with no input on the same sound.
void BM_ShellFrame(benchmark::State& state) {
  auto b = shell_bench(factory_four(), state.range(0) == 1);
  for (auto _ : state) app::acceptance_run_frame(b->headless, {}, {});
  if (!ui::acceptance_find_named_entry(b->headless.ui, "sound-performance-header")) {
    state.SkipWithError("the shell frame drew no performance bar");
  }
  state.counters["sample_frames"] = static_cast<double>(b->sample_frames);
}
BENCHMARK(BM_ShellFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Factory sound 4 with 8 macros of 4 routes to the first module that has 4
// parameters a route may target.
synth::Patch eight_macros() {
  synth::Patch patch = factory_four();
  std::vector<synth::ParameterKey> targets;
  for (const synth::NodeSpec& node : patch.nodes) {
    std::vector<synth::ParameterKey> eligible;
    for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(node.kind)) {
      if (workbench::parameter_is_target_eligible(d)) eligible.push_back({node.id, d.key});
    }
    if (eligible.size() >= 4) {
      targets.assign(eligible.begin(), eligible.begin() + 4);
      break;
    }
  }
  if (targets.empty()) throw std::runtime_error("no module takes four routes");
  const bool wide = patch.mapping_precision != synth::NumericPrecision::LegacyF32;
  const auto value = [wide](double v) {
    return wide ? synth::MappingValue::binary64(v)
                : synth::MappingValue::binary32(static_cast<float>(v));
  };
  patch.macros.clear();
  for (synth::MacroId id = 0; id < 8; ++id) {
    synth::MacroSpec macro;
    macro.id = id;
    macro.name = "Macro ";
    macro.name.append(std::to_string(id + 1));
    macro.value = value(0.5);
    for (const synth::ParameterKey& target : targets) {
      macro.routes.push_back(synth::MacroRoute{target, value(0.125)});
    }
    patch.macros.push_back(std::move(macro));
  }
  return patch;
}

// Arg 1: the Macros window open over 8 macros of 4 routes; 0: closed.
void BM_MacrosWindowFrame(benchmark::State& state) {
  auto b = shell_bench(eight_macros(), false);
  const bool open = state.range(0) == 1;
  b->app().sound_editor->view.macros.editor_open = open;
  app::acceptance_settle_frames(b->headless);
  for (auto _ : state) app::acceptance_run_frame(b->headless, {}, {});
  const bool shown =
      ui::acceptance_find_named_entry(b->headless.ui, "macro-route-remove:7:3").has_value() ||
      ui::acceptance_find_named_entry(b->headless.ui, "macro-name:0").has_value();
  if (shown != open) state.SkipWithError("the Macros window was not drawn as asked");
}
BENCHMARK(BM_MacrosWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_GuardedCableFrame", "BM_DirectCableFrame");
  reporter.print_ratio("BM_ParameterFrame", "BM_DirectParameterFrame");
  reporter.print_ratio("BM_MacroDragFrame/0", "BM_ShellFrame/0");
  reporter.print_ratio("BM_MacroDragFrame/1", "BM_ShellFrame/1");
  reporter.print_ratio("BM_MacrosWindowFrame/1", "BM_MacrosWindowFrame/0");
  print_design_round_trip();
  benchmark::Shutdown();
  return 0;
}
