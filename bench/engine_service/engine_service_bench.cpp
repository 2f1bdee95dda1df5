// The engine worker with a live session of the base patch on the paced null
// device: the cost of one pass that sends a full batch of 64 live commands
// (against the worker's 2 ms cadence), and how long a key takes from the
// live input channel to the frame at which the engine applies it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A worker of a harness-built service with its live session open.
struct LiveWorker {
  LiveWorker()
      : budget(storage::new_synthesis_budget({512ull * 1024 * 1024, 1000000})),
        harness(open_engine_service_for_harness(
            budget, EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), {}})),
        sender(harness.handles.live_command_sender),
        worker(harness.shared, std::move(harness.receivers)) {
    auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, budget);
    auto sound = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
    EngineClient(harness.handles).start_playback_session(std::move(*sound), 1, false);
    worker.run_pass();
  }
  ~LiveWorker() { worker.finish(); }

  std::shared_ptr<storage::SynthesisBudget> budget;
  EngineHarnessSession harness;
  BoundedSender<synth::EngineCommand> sender;
  EngineWorker worker;
};

synth::EngineCommand note_off(std::uint8_t pitch) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOff{pitch}}};
}

void BM_WorkerPassWith64Commands(benchmark::State& state) {
  LiveWorker live;
  if (!live.worker.has_native_session()) {
    state.SkipWithError("the live session did not open");
    return;
  }
  double total = 0.0;
  for (auto _ : state) {
    for (std::uint8_t i = 0; i < 64; ++i) live.sender.try_send(note_off(i));
    const auto began = Clock::now();
    live.worker.run_pass();
    const std::chrono::duration<double> took = Clock::now() - began;
    state.SetIterationTime(took.count());
    total += took.count();
    // Leave the device time to take the batch in, as the real cadence does.
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  const double mean =
      total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  const std::chrono::duration<double> cadence = kWorkerPassSleep;
  state.counters["cadence_share"] = mean / cadence.count();
}
BENCHMARK(BM_WorkerPassWith64Commands)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// From the key's send on the live input channel, through worker passes at
// the 2 ms cadence, to the receipt of a tracked marker sent right behind it
// (same frame stamp, so applied in the same block). Frames count from the
// frame the device was playing at the push to the frame the key applies at.
void key_to_frame_latency() {
  LiveWorker live;
  if (!live.worker.has_native_session()) {
    std::printf("key-to-frame latency: the live session did not open\n");
    return;
  }
  std::vector<double> millis;
  std::vector<std::uint64_t> frames;
  for (int key = 0; key < 100; ++key) {
    NativeSession& session = *live.worker.native_session();
    synth::ScheduleProducer& commands = native_session_commands(session);
    // The frame the device is playing when the key is pressed.
    const auto buffer = describe_native_session(session).buffer;
    const std::uint64_t position = buffer ? buffer->counters[1] : commands.statistics().position;
    const auto pushed = Clock::now();
    live.sender.try_send(note_off(static_cast<std::uint8_t>(key)));
    while (true) {
      live.worker.run_pass();
      if (live.worker.command_queue().empty()) break;
      std::this_thread::sleep_for(kWorkerPassSleep);
    }
    auto receipt =
        commands.submit_tracked({synth::engine_command::Nop{}, commands.statistics().position});
    if (!receipt) continue;
    while (receipt->status().kind == synth::ReceiptStatus::Kind::Pending) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::chrono::duration<double, std::milli> took = Clock::now() - pushed;
    millis.push_back(took.count());
    frames.push_back(receipt->status().frame - std::min(receipt->status().frame, position));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  std::sort(frames.begin(), frames.end());
  std::printf(
      "key-to-frame latency over %zu keys: median %.2f ms (%llu frames), max %.2f ms (%llu "
      "frames)\n",
      millis.size(), millis[millis.size() / 2],
      static_cast<unsigned long long>(frames[frames.size() / 2]), millis.back(),
      static_cast<unsigned long long>(frames.back()));
}

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::engine::key_to_frame_latency();
  return 0;
}
