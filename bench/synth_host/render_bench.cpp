// The plug-in runtime's block render against the engine's own block render
// on the same program and notes: idle, 16 held notes, one automated slot
// whose point at the block end makes every segment one frame long, and
// 1120 queues with one point each; at 64, 256 and 1024 frames. Also the
// snapshot's time and attempts while another thread renders 64-frame
// blocks, and a session build's time and reserved bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/synth_host/host_block_fixture.hpp"

namespace {

using namespace veltrane;
using synth_host::test::FakeBlockInput;

// The values are passed as the first benchmark argument and so become part of the names that main
// looks up, such as BM_HostRender/1/64 for kNotes. Reordering them would make main compare the
// wrong scenes.
enum Scene : int { kIdle, kNotes, kAutomated, kQueues };

// Each call makes a new budget, so what one benchmark reserves does not count against another.
std::shared_ptr<storage::SynthesisBudget> bench_budget() {
  return storage::new_synthesis_budget(storage::ResourceLimits{std::uint64_t{1} << 32, 10000000});
}

synth_host::State base_state() {
  auto validated =
      synth_host::initial_host_state_automatic(synth::build_preset_modular_warm_poly());
  if (!validated) std::abort();
  return validated->state;
}

synth_host::PreparedHostState prepared_base(
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto prepared = synth_host::host_state_prepare_with_budget(base_state(), budget);
  if (!prepared) std::abort();
  return std::move(*prepared);
}

synth_host::HostRuntime base_runtime(const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto runtime = synth_host::host_runtime_new(prepared_base(budget), 1024, 48000.0, budget);
  if (!runtime) std::abort();
  return std::move(*runtime);
}

// Finds a slot whose control drives a parameter, for kAutomated to use as its queue id. Slots can
// be empty, hence the test of control before its target is read. A registry with no such slot ends
// the program.
std::uint32_t first_parameter_slot(const synth_host::ControlRegistry& registry) {
  for (std::uint32_t slot = 0; slot < registry.slots.size(); ++slot) {
    const auto& control = registry.slots[slot];
    if (control && std::holds_alternative<synth_host::Target::Parameter>(control->target.kind)) {
      return slot;
    }
  }
  std::abort();
}

// Pitches 48 to 63, the same ones BM_EngineRender starts, so that both sides render equal notes.
std::vector<synth_host::HostNoteEvent> sixteen_notes() {
  std::vector<synth_host::HostNoteEvent> notes;
  for (std::uint8_t i = 0; i < 16; ++i) notes.push_back(synth_host::test::note_on(0, 48 + i));
  return notes;
}

void BM_HostRender(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const auto frames = static_cast<std::size_t>(state.range(1));
  auto budget = bench_budget();
  synth_host::HostRuntime runtime = base_runtime(budget);
  std::vector<float> left(frames), right(frames);
  FakeBlockInput input;
  // Every scene but idle starts its notes in one untimed block. The events are then cleared and no
  // note-off follows, so the timed blocks carry held notes and no note events. This also holds for
  // kAutomated and kQueues, which is why main sets them against the engine's note scene.
  if (scene != kIdle) {
    input.events = sixteen_notes();
    if (!synth_host::host_render_block(runtime.renderer, left, right, input)) std::abort();
    input.events.clear();
  }
  const std::uint32_t automated = first_parameter_slot(runtime.renderer.session().registry);
  // 1024 + 80 + 16 = 1120 queues, with ids 0 to 1023, 0x10000 to 0x1004F and 0x11000 to 0x1100F.
  // They are filled once and handed over unchanged with each block.
  if (scene == kQueues) {
    for (std::uint32_t id = 0; id < 1024; ++id) input.queues.push_back({id, {{0, 0.5}}});
    for (std::uint32_t id = 0; id < 80; ++id) input.queues.push_back({0x10000 + id, {{0, 0.5}}});
    for (std::uint32_t id = 0; id < 16; ++id) input.queues.push_back({0x11000 + id, {{0, 0.0}}});
  }
  double value = 0.25;
  for (auto _ : state) {
    if (scene == kAutomated) {
      // Alternates between 0.75 and 0.25, so each block brings a target other than the one the
      // previous block ended on.
      value = value == 0.25 ? 0.75 : 0.25;
      // The queue is rebuilt inside the timed loop, so this small cost counts towards the scene.
      input.queues = {{automated, {{frames, value}}}};
    }
    if (!synth_host::host_render_block(runtime.renderer, left, right, input)) std::abort();
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
  // The rate is frames per second and the inversion turns it into seconds per frame. 64 frames in
  // 6.4 us give 1e-7, which the console prints as 100n, hence the name.
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: the program of the same prepared state, cloned into a single engine track with the
// transport playing, and rendered without the host runtime around it.
void BM_EngineRender(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const auto frames = static_cast<std::size_t>(state.range(1));
  auto budget = bench_budget();
  synth_host::PreparedHostState prepared = prepared_base(budget);
  synth::EngineSpec spec;
  spec.transport = synth::TransportStart{synth::TransportStart::Play{}};
  synth::TrackSpec track;
  track.instrument.instrument =
      synth::InstrumentSpec{synth::ModularInstrumentSpec{prepared.program.clone()}, 0};
  spec.tracks.push_back(std::move(track));
  auto engine = synth::build_engine(std::move(spec), synth::EngineBuildConfig{}, 48000.0f, budget);
  if (!engine) std::abort();
  if (scene != kIdle) {
    // The notes go straight into the engine before timing starts and are never released, as in
    // BM_HostRender.
    for (std::uint8_t i = 0; i < 16; ++i) {
      synth::engine_apply_command(*engine,
                                  synth::EngineCommand{synth::engine_command::Note{
                                      0, synth::NoteCommand{synth::NoteCommand::NoteOn{
                                             static_cast<std::uint8_t>(48 + i), 0.0f, 1.0f}}}});
    }
  }
  std::vector<float> left(frames), right(frames);
  synth::RenderWork work{};
  synth::RenderOptions options;
  // The options keep a pointer to work, which therefore has to outlive the render loop.
  options.accumulated_work = &work;
  for (auto _ : state) {
    if (!synth::render_block(*engine, left, right, {}, options)) std::abort();
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times snapshots on this thread while a second one renders without pause, so that the two compete
// for the same mirror.
void BM_SnapshotWhileRendering(benchmark::State& state) {
  auto budget = bench_budget();
  synth_host::HostRuntime runtime = base_runtime(budget);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> left(64), right(64);
    FakeBlockInput input;
    // Sent with the first block alone: the events are cleared after it, and the notes stay held
    // while snapshots are taken.
    input.events = sixteen_notes();
    while (!done.load(std::memory_order_acquire)) {
      (void)synth_host::host_render_block(runtime.renderer, left, right, input);
      input.events.clear();
    }
  });
  std::uint64_t attempts = 0;
  std::uint32_t most = 0;
  for (auto _ : state) {
    auto snapshot = synth_host::live_mirror_snapshot(*runtime.owner.mirror());
    if (!snapshot) std::abort();
    // The sum gives the mean number of attempts per snapshot, and most keeps the worst single one,
    // which a mean would hide.
    attempts += snapshot->attempts;
    most = std::max(most, snapshot->attempts);
  }
  // The audio thread uses runtime and done by reference, so it has to be stopped and joined before
  // this function returns and destroys them.
  done.store(true, std::memory_order_release);
  audio.join();
  state.counters["attempts"] =
      static_cast<double>(attempts) / static_cast<double>(state.iterations());
  state.counters["most_attempts"] = most;
}

void BM_SessionBuild(benchmark::State& state) {
  auto budget = bench_budget();
  synth_host::PreparedHostState prepared = prepared_base(budget);
  // Read after the state is prepared, so the difference below covers the session alone and not
  // what the prepared state holds.
  const storage::StorageSize before = budget->retained();
  double reserved = 0.0;
  for (auto _ : state) {
    auto built = synth_host::session_build(prepared, 2048, 48000.0, {1, 1}, budget);
    if (!built) std::abort();
    // Must be read while built is alive, since the session still holds its reservation then. Built
    // is destroyed at the end of each iteration, so the measured time includes tearing the session
    // down.
    reserved = static_cast<double>(budget->retained().bytes - before.bytes);
    benchmark::DoNotOptimize(built->session.get());
  }
  state.counters["reserved_bytes"] = reserved;
}

// Four scenes at three block sizes, 12 runs, named in the order scene then frames, as in
// BM_HostRender/2/256. A size that main compares has to be in this list and in engine_arguments.
void scene_arguments(benchmark::internal::Benchmark* bench) {
  for (const int scene : {kIdle, kNotes, kAutomated, kQueues}) {
    for (const int frames : {64, 256, 1024}) bench->Args({scene, frames});
  }
}

// Only the scenes the engine benchmark tells apart; it has no automation and no queues.
void engine_arguments(benchmark::internal::Benchmark* bench) {
  for (const int scene : {kIdle, kNotes}) {
    for (const int frames : {64, 256, 1024}) bench->Args({scene, frames});
  }
}

BENCHMARK(BM_HostRender)->Apply(scene_arguments);
BENCHMARK(BM_EngineRender)->Apply(engine_arguments);
BENCHMARK(BM_SnapshotWhileRendering)->UseRealTime();
BENCHMARK(BM_SessionBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The runtime's overhead over the engine's own render on the same notes:
  // automated and queue scenes against the engine holding the 16 notes.
  for (const char* frames : {"64", "256", "1024"}) {
    const std::string f(frames);
    // Idle is compared with idle. The other three scenes share the engine's scene 1 as their
    // denominator.
    reporter.print_ratio("BM_HostRender/0/" + f, "BM_EngineRender/0/" + f);
    for (const char* scene : {"1", "2", "3"}) {
      reporter.print_ratio("BM_HostRender/" + std::string(scene) + "/" + f,
                           "BM_EngineRender/1/" + f);
    }
  }
  benchmark::Shutdown();
  return 0;
}
