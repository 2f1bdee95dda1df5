// The processor's process call against the engine's own block render of the
// same program and notes: idle, 16 held notes, one automated slot whose point
// at the block end makes every segment one frame long, and 64 automated
// slots; at 32, 128, 512 and 2048 frames. Also the state stream's get and
// set, and what one instance holds of its budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/plugin/processor/audio_processor.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "platform/vst3/events.hpp"

namespace {

using namespace veltrane;

enum Scene : int { kIdle, kNotes, kAutomated, kManySlots };

template <class Interface>
class Borrowed : public Interface {
 public:
  vst3::tresult queryInterface(const char*, void** obj) override {
    if (obj != nullptr) *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
};

class BenchEvents final : public Borrowed<vst3::IEventList> {
 public:
  std::vector<vst3::Event> events;
  vst3::int32 getEventCount() override { return static_cast<vst3::int32>(events.size()); }
  vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override {
    *e = events[static_cast<std::size_t>(index)];
    return vst3::kResultOk;
  }
  vst3::tresult addEvent(vst3::Event*) override { return vst3::kResultFalse; }
};

class BenchQueue final : public Borrowed<vst3::IParamValueQueue> {
 public:
  vst3::ParamID id = 0;
  vst3::int32 offset = 0;
  double value = 0.0;
  vst3::ParamID getParameterId() override { return id; }
  vst3::int32 getPointCount() override { return 1; }
  vst3::tresult getPoint(vst3::int32, vst3::int32* at, double* v) override {
    *at = offset;
    *v = value;
    return vst3::kResultOk;
  }
  vst3::tresult addPoint(vst3::int32, double, vst3::int32*) override { return vst3::kResultFalse; }
};

class BenchChanges final : public Borrowed<vst3::IParameterChanges> {
 public:
  std::vector<BenchQueue> queues;
  vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override {
    return &queues[static_cast<std::size_t>(index)];
  }
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override {
    return nullptr;
  }
};

// A stream over a growing buffer, read back from the start.
class BenchStream final : public Borrowed<vst3::IBStream> {
 public:
  std::string bytes;
  std::size_t at = 0;
  vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* done) override {
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, count);
    at += count;
    *done = static_cast<vst3::int32>(count);
    return vst3::kResultOk;
  }
  vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* done) override {
    bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
    *done = n;
    return vst3::kResultOk;
  }
  vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override { return vst3::kResultFalse; }
  vst3::tresult tell(vst3::int64*) override { return vst3::kResultFalse; }
};

struct RunningProcessor {
  plugin::AudioProcessor* processor = plugin::new_audio_processor();
  RunningProcessor() {
    if (processor == nullptr) std::abort();
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
    if (processor->initialize(nullptr) != vst3::kResultOk ||
        processor->setupProcessing(&setup) != vst3::kResultOk ||
        processor->setActive(1) != vst3::kResultOk ||
        processor->setProcessing(1) != vst3::kResultOk) {
      std::abort();
    }
  }
  ~RunningProcessor() {
    processor->setProcessing(0);
    processor->setActive(0);
    processor->terminate();
    processor->release();
  }
};

vst3::Event note_on(vst3::int16 pitch) {
  vst3::Event e{};
  e.type = vst3::Event::kNoteOnEvent;
  e.noteOn = {0, pitch, 0.0f, 1.0f, 0, -1};
  return e;
}

void BM_PluginProcess(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const auto frames = static_cast<vst3::int32>(state.range(1));
  RunningProcessor running;
  std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
  float* channels[2] = {left.data(), right.data()};
  vst3::AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers32 = channels;
  BenchEvents events;
  BenchChanges changes;
  vst3::ProcessData data{};
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = frames;
  data.numOutputs = 1;
  data.outputs = &bus;
  data.inputEvents = &events;
  data.inputParameterChanges = &changes;
  if (scene != kIdle) {
    for (vst3::int16 i = 0; i < 16; ++i) events.events.push_back(note_on(48 + i));
    if (running.processor->process(&data) != vst3::kResultOk) std::abort();
    events.events.clear();
  }
  // Slots of the initial sound's exposed controls, each to a point at the
  // block end, so every frame is its own segment.
  const std::size_t automated = scene == kAutomated ? 1 : scene == kManySlots ? 64 : 0;
  for (std::size_t slot = 0; slot < automated; ++slot) {
    changes.queues.push_back({});
    changes.queues.back().id = static_cast<vst3::ParamID>(slot);
    changes.queues.back().offset = frames;
  }
  double value = 0.25;
  for (auto _ : state) {
    value = value == 0.25 ? 0.75 : 0.25;
    for (BenchQueue& queue : changes.queues) queue.value = value;
    if (running.processor->process(&data) != vst3::kResultOk) std::abort();
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineRender(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const auto frames = static_cast<std::size_t>(state.range(1));
  auto budget = storage::new_synthesis_budget(
      {plugin::kInstanceBudgetBytes, plugin::kInstanceBudgetAllocations});
  auto sound = sound::build_initial_sound(budget);
  if (!sound) std::abort();
  auto initial = synth_host::initial_host_state_automatic(sound::program_patch(*sound->patch()));
  if (!initial) std::abort();
  auto prepared = synth_host::host_state_prepare_with_budget(initial->state, budget);
  if (!prepared) std::abort();
  synth::EngineSpec spec;
  spec.transport = synth::TransportStart{synth::TransportStart::Play{}};
  synth::TrackSpec track;
  track.instrument.instrument =
      synth::InstrumentSpec{synth::ModularInstrumentSpec{prepared->program.clone()}, 0};
  spec.tracks.push_back(std::move(track));
  auto engine = synth::build_engine(std::move(spec), synth::EngineBuildConfig{}, 48000.0f, budget);
  if (!engine) std::abort();
  if (scene != kIdle) {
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
  options.accumulated_work = &work;
  for (auto _ : state) {
    if (!synth::render_block(*engine, left, right, {}, options)) std::abort();
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GetState(benchmark::State& state) {
  RunningProcessor running;
  for (auto _ : state) {
    BenchStream stream;
    if (running.processor->getState(&stream) != vst3::kResultOk) std::abort();
    benchmark::DoNotOptimize(stream.bytes.data());
  }
}

void BM_SetState(benchmark::State& state) {
  RunningProcessor running;
  BenchStream saved;
  if (running.processor->getState(&saved) != vst3::kResultOk) std::abort();
  for (auto _ : state) {
    saved.at = 0;
    if (running.processor->setState(&saved) != vst3::kResultOk) std::abort();
  }
  state.counters["state_bytes"] = static_cast<double>(saved.bytes.size());
}

void BM_Footprint(benchmark::State& state) {
  double bytes = 0.0, allocations = 0.0;
  for (auto _ : state) {
    RunningProcessor running;
    const storage::StorageSize held = running.processor->core().budget()->retained();
    bytes = static_cast<double>(held.bytes);
    allocations = static_cast<double>(held.allocations);
  }
  state.counters["budget_bytes"] = bytes;
  state.counters["budget_allocations"] = allocations;
}

void scene_arguments(benchmark::internal::Benchmark* bench) {
  for (const int scene : {kIdle, kNotes, kAutomated, kManySlots}) {
    for (const int frames : {32, 128, 512, 2048}) bench->Args({scene, frames});
  }
}

void engine_arguments(benchmark::internal::Benchmark* bench) {
  for (const int scene : {kIdle, kNotes}) {
    for (const int frames : {32, 128, 512, 2048}) bench->Args({scene, frames});
  }
}

BENCHMARK(BM_PluginProcess)->Apply(scene_arguments);
BENCHMARK(BM_EngineRender)->Apply(engine_arguments);
BENCHMARK(BM_GetState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Footprint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The shell's cost over the engine's render of the same notes: idle against
  // idle, every note scene against the engine holding the 16 notes.
  for (const char* frames : {"32", "128", "512", "2048"}) {
    const std::string f(frames);
    reporter.print_ratio("BM_PluginProcess/0/" + f, "BM_EngineRender/0/" + f);
    for (const char* scene : {"1", "2", "3"}) {
      reporter.print_ratio("BM_PluginProcess/" + std::string(scene) + "/" + f,
                           "BM_EngineRender/1/" + f);
    }
  }
  benchmark::Shutdown();
  return 0;
}
