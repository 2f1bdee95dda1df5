// Live edits of the base patch on the paced null device, on each of the
// three roads: eight parameter values (one command batch), a rescaled cable
// and an added node (both a new program for the next notes, as the running
// one cannot be continued across either). For each: the user interface
// thread's admission (where any compiling happens) and the time from the
// publication to the engine applying it (the receipt of the batch, or the
// installed program), both as ratios to compiling the same patch in the same
// run; and the synthesis bytes a prepared edit holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine {
namespace {

using Clock = std::chrono::steady_clock;
using synth::presets::key;
using PK = synth::ParameterKind;

// Each road needs its own case in road_patch, a registered pair of benchmarks and their names in
// main's list. A value without a case would return the base patch for either `flip`, so its
// publications would change nothing.
enum class Road { Values, Rescaled, Added };

// The base patch, or the base with one road's change; `flip` alternates
// the changed values so that every publication changes something.
synth::Patch road_patch(Road road, bool flip) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // The offset for the changed values: 1 when `flip` is true, 0 when it is false. Only the Values
  // and Rescaled roads use it.
  const float v = flip ? 1.0f : 0.0f;
  switch (road) {
    case Road::Values:
      // Two values on each of nodes 1, 2, 4 and 5, with nodes and cables left alone. With `flip`,
      // node 1 goes to Fine -6 and Level 0.4 and node 4 to Cutoff 1600; without it they are -7,
      // 0.5 and 1200.
      synth::presets::set_values(synth::presets::node_with_id(patch, 1),
                                 {{key(PK::Fine), -7.0f + v}, {key(PK::Level), 0.5f - 0.1f * v}});
      synth::presets::set_values(synth::presets::node_with_id(patch, 2),
                                 {{key(PK::Fine), 7.0f - v}, {key(PK::Level), 0.5f - 0.1f * v}});
      synth::presets::set_values(
          synth::presets::node_with_id(patch, 4),
          {{key(PK::KeyTracking), 0.5f - 0.1f * v}, {key(PK::Cutoff), 1200.0f + 400.0f * v}});
      synth::presets::set_values(
          synth::presets::node_with_id(patch, 5),
          {{key(PK::Decay), 350.0f + 50.0f * v}, {key(PK::Sustain), 0.3f + 0.1f * v}});
      break;
    case Road::Rescaled:
      for (synth::Cable& cable : patch.cables) {
        // Every cable leaving node 5 gets scale 40 with `flip` and 30 without.
        if (cable.from.node == 5) cable.scale = synth::MappingValue::binary32(30.0f + 10.0f * v);
      }
      break;
    case Road::Added:
      // Without `flip` the patch stays the bare base, so successive publications on this road add
      // node 7 and its modulation, then take them away again.
      if (flip) {
        patch.nodes.push_back(synth::presets::preset_node(
            7, synth::NodeKind{synth::NodeKind::Lfo{synth::LfoShape::Sine}},
            {{key(PK::Rate), 3.0f}}));
        patch.modulations.push_back(
            synth::presets::preset_modulation(7, 0, 4, key(PK::Cutoff), 900.0f));
      }
      break;
  }
  return patch;
}

// A service and its worker driven by hand: nothing here runs the worker but explicit run_pass
// calls, so an edit advances only while the caller keeps making passes. The budget is shared
// between the service and the documents sealed here, which lets run_road read what an edit holds
// from it.
struct LiveService {
  LiveService()
      : budget(storage::new_synthesis_budget({1024ull * 1024 * 1024, 1000000})),
        harness(open_engine_service_for_harness(
            budget, EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), {}})),
        client(harness.handles),
        worker(harness.shared, std::move(harness.receivers), {}, nullptr) {
    current = seal(synth::build_preset_modular_warm_poly());
    client.start_playback_session(*current, revision, false);
    // One pass has to open the session, as run_road tests for it directly after construction.
    worker.run_pass();
  }
  ~LiveService() { worker.finish(); }

  // Compiles against the service's budget and seals the program with pass-through effects. A
  // failure aborts the whole benchmark program, since no road can be measured without its
  // document.
  sound::SealedSoundDocument seal(const synth::Patch& patch) {
    auto program = synth::compile_patch(patch, nullptr, budget);
    if (!program) std::abort();
    auto sealed =
        sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
    if (!sealed) std::abort();
    return std::move(*sealed);
  }

  // The engine applied the newest publication.
  bool applied() {
    NativeSession* session = worker.native_session();
    if (session == nullptr) return false;
    const PlaybackSessionState state = describe_native_session(*session);
    // All three conditions must hold: the session reports the latest revision, its status is
    // exactly this text, and no submitted command is still in flight. A reworded status would make
    // every wait in run_road last until its 5 s limit.
    return state.document_revision == revision && state.status_text == "Audio running" &&
           native_session_commands(*session).in_flight() == 0;
  }

  // Members are initialized in this order, and it matters: the harness takes the budget, the
  // client takes the harness's handles, and the worker then moves the receivers out of the
  // harness.
  std::shared_ptr<storage::SynthesisBudget> budget;
  EngineHarnessSession harness;
  EngineClient client;
  EngineWorker worker;
  // The document last published, against which the next edit is admitted. It is empty only until
  // the constructor body has sealed the base patch.
  std::optional<sound::SealedSoundDocument> current;
  // The session starts at 1 and each publication raises it first, so the first edit goes out as 2.
  std::uint64_t revision = 1;
};

// The divisor of every ratio main prints, so filtering this benchmark out leaves the roads without
// their yardstick.
void BM_CompileBasePatch(benchmark::State& state) {
  const synth::Patch patch = synth::build_preset_modular_warm_poly();
  for (auto _ : state) {
    auto program = synth::compile_patch(patch);
    if (!program) state.SkipWithError("the base patch does not compile");
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_CompileBasePatch)->Unit(benchmark::kMicrosecond);

// `publish`: the time from the publication to the engine applying it;
// otherwise the admission on the interface thread.
void run_road(benchmark::State& state, Road road, bool publish) {
  // Every iteration does the full cycle of admission, publication and wait, whichever time is
  // reported, so each admission starts from an edit that has already been through the engine.
  LiveService live;
  if (!live.worker.has_native_session()) {
    state.SkipWithError("the live session did not open");
    return;
  }
  // Sealed ahead of the loop, so that compiling them enters neither time nor the byte count.
  const sound::SealedSoundDocument documents[2] = {live.seal(road_patch(road, true)),
                                                   live.seal(road_patch(road, false))};
  bool flip = false;
  std::uint64_t held_bytes = 0;
  std::uint64_t failures = 0;
  for (auto _ : state) {
    // The first iteration takes documents[0], built with `flip` true. On the Added road
    // documents[1] is the base patch already playing, so starting there would publish no change.
    const sound::SealedSoundDocument& next = documents[flip ? 1 : 0];
    flip = !flip;
    const std::uint64_t before = live.budget->retained().bytes;
    const auto admit_began = Clock::now();
    auto admitted = live.client.admit_live_sound_edit(*live.current, next);
    const std::chrono::duration<double> admission = Clock::now() - admit_began;
    if (!admitted) {
      state.SkipWithError(admitted.error().c_str());
      return;
    }
    // Only the value road goes without a preparation.
    const bool prepared = live.harness.shared->prepared_edit.copy() != nullptr;
    // Stops the run when the edit took another road than its name says, for instance a rescaled
    // cable admitted without a preparation.
    if (prepared != (road != Road::Values)) {
      state.SkipWithError("the admission prepared other than its road needs");
      return;
    }
    // Keeps the largest growth over the iterations. The inner minimum turns a fall into 0 instead
    // of an unsigned wrap: 500 before and 800 after gives 300, but 900 before and 700 after gives
    // 700 - 700 = 0.
    held_bytes = std::max(held_bytes, live.budget->retained().bytes -
                                          std::min(before, live.budget->retained().bytes));
    const auto publish_began = Clock::now();
    live.client.publish_session_state(next, ++live.revision, true);
    // The second check, right after the pass, keeps a needless sleep out of the measured time. An
    // edit that needs further passes still includes the sleeps between them.
    while (!live.applied()) {
      live.worker.run_pass();
      if (live.applied()) break;
      std::this_thread::sleep_for(kWorkerPassSleep);
      if (Clock::now() - publish_began > std::chrono::seconds(5)) {
        // The late iteration still records its time, but the error set after the loop marks the
        // whole run as failed.
        ++failures;
        break;
      }
    }
    const std::chrono::duration<double> applied = Clock::now() - publish_began;
    state.SetIterationTime(publish ? applied.count() : admission.count());
    // A copy, as both documents are used again. The next admission must compare with what was just
    // published.
    live.current = next;
    // Let the old program's tails go before the next edit.
    for (int pass = 0; pass < 5; ++pass) {
      std::this_thread::sleep_for(kWorkerPassSleep);
      live.worker.run_pass();
    }
  }
  if (failures > 0) state.SkipWithError("an edit was not applied within 5 s");
  state.counters["prepared_bytes"] = static_cast<double>(held_bytes);
}

void BM_AdmitValues(benchmark::State& s) { run_road(s, Road::Values, false); }
void BM_AdmitRescaledCable(benchmark::State& s) { run_road(s, Road::Rescaled, false); }
void BM_AdmitAddedNode(benchmark::State& s) { run_road(s, Road::Added, false); }
void BM_PublishToAppliedValues(benchmark::State& s) { run_road(s, Road::Values, true); }
void BM_PublishToAppliedRescaledCable(benchmark::State& s) { run_road(s, Road::Rescaled, true); }
void BM_PublishToAppliedAddedNode(benchmark::State& s) { run_road(s, Road::Added, true); }
// Manual time keeps the waiting and settling out of the admission figure. The fixed count bounds
// the run, since iterations chosen from the short admission time alone would each still pay for a
// full cycle; 40 publishes each document 20 times.
BENCHMARK(BM_AdmitValues)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdmitRescaledCable)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdmitAddedNode)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishToAppliedValues)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishToAppliedRescaledCable)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishToAppliedAddedNode)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& times = reporter.times();
  // Matches by prefix because the library appends suffixes such as "/iterations:40" to the
  // registered names. The first match wins, so no benchmark's name may begin with another's. An
  // unmatched prefix is returned as it is.
  auto find = [&](const std::string& prefix) -> std::string {
    for (const auto& [name, time] : times) {
      if (name.rfind(prefix, 0) == 0) return name;
    }
    return prefix;
  };
  const std::string compile = find("BM_CompileBasePatch");
  for (const char* road :
       {"BM_AdmitValues", "BM_AdmitRescaledCable", "BM_AdmitAddedNode", "BM_PublishToAppliedValues",
        "BM_PublishToAppliedRescaledCable", "BM_PublishToAppliedAddedNode"}) {
    reporter.print_ratio(find(road), compile, 52);
  }
  return 0;
}
