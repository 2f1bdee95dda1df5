// The engine worker with a live session of the base patch on the paced null
// device: the cost of one pass that sends a full batch of 64 live commands
// (against the worker's 2 ms cadence), alone and with 256 MIDI messages
// waiting in the fixture port's ring; the cost of one MIDI packet push; and
// how long a key takes from the live input channel, or from the MIDI port,
// to the frame at which the engine applies it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/midi/midi_fixture.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A worker of a harness-built service with its live session open; with
// `midi`, routed to one channel and connected to the fixture port.
struct LiveWorker {
  explicit LiveWorker(bool midi = false)
      : budget(storage::new_synthesis_budget({512ull * 1024 * 1024, 1000000})),
        harness(open_engine_service_for_harness(
            budget, EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), {}})),
        sender(harness.handles.live_command_sender),
        fixture(new_midi_fixture()),
        worker(harness.shared, std::move(harness.receivers), {}, fixture) {
    auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, budget);
    auto sound = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
    EngineClient client(harness.handles);
    if (midi) client.set_midi_routing({MidiRoutingMode::OneChannel, 0, 0});
    client.start_playback_session(std::move(*sound), 1, false);
    worker.run_pass();
    if (!midi) return;
    client.send_midi_request(MidiPortRequest{MidiPortRequest::Connect{"simulated"}});
    worker.run_pass();
    if (fixture_connection_count(*fixture) == 0) return;
    input = fixture_connected_input(*fixture);
    first = base::monotonic_now();
    // MIDI is scheduled against the device's callbacks: wait for the first.
    auto timing = native_session_midi_timing(*worker.native_session());
    for (int pass = 0; timing && pass < 1000; ++pass) {
      if (audio_device::frame_clock_read_snapshot(timing->clock)) break;
      std::this_thread::sleep_for(kWorkerPassSleep);
      worker.run_pass();
    }
  }
  ~LiveWorker() { worker.finish(); }

  // A packet stamped now, on the connection's clock from its first packet.
  void push_midi(std::span<const std::uint8_t> bytes) {
    const base::HostInstant now = base::monotonic_now();
    const auto micros =
        (now.seconds - first.seconds) * 1000000 + now.nanoseconds / 1000 - first.nanoseconds / 1000;
    push_midi_packet(*input, MidiPacketTime{MidiPacketTimeForm::PlatformTimestamp, micros, now},
                     bytes);
  }

  std::shared_ptr<storage::SynthesisBudget> budget;
  EngineHarnessSession harness;
  BoundedSender<synth::EngineCommand> sender;
  std::shared_ptr<MidiFixtureDevice> fixture;
  EngineWorker worker;
  std::shared_ptr<MidiInputShared> input;
  base::HostInstant first;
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

// The same pass with 256 MIDI note-offs waiting: 64 packets of four.
void BM_WorkerPassWith64CommandsAnd256Midi(benchmark::State& state) {
  LiveWorker live(true);
  if (!live.worker.has_native_session() || !live.input) {
    state.SkipWithError("the MIDI session did not open");
    return;
  }
  std::vector<std::uint8_t> packet;
  // One byte at a time: GCC 12 at -O3 reports inserting the three-byte list
  // as a write past the vector's end (a false positive inside the standard
  // vector).
  for (std::uint8_t i = 0; i < 4; ++i) {
    packet.push_back(0x80);
    packet.push_back(i);
    packet.push_back(0);
  }
  double total = 0.0;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    for (std::uint8_t i = 0; i < 64; ++i) live.sender.try_send(note_off(i));
    for (int i = 0; i < 64; ++i) live.push_midi(packet);
    const auto began = Clock::now();
    live.worker.run_pass();
    const std::chrono::duration<double> took = Clock::now() - began;
    state.SetIterationTime(took.count());
    total += took.count();
    // The events lie 34 ms ahead: leave the engine time to apply them, so
    // the schedule has room for the next 256.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  delivered = live.worker.midi_input().delivered;
  if (!live.worker.midi_input().reader)
    state.SkipWithError(live.worker.midi_input().status.c_str());
  const double mean =
      total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  const std::chrono::duration<double> cadence = kWorkerPassSleep;
  state.counters["cadence_share"] = mean / cadence.count();
  state.counters["midi_per_pass"] =
      static_cast<double>(delivered) /
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_WorkerPassWith64CommandsAnd256Midi)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// One three-byte message into the ring; the ring is emptied off the clock.
void BM_PushMidiPacket(benchmark::State& state) {
  auto shared = new_midi_input_shared();
  const std::uint8_t bytes[] = {0x90, 60, 100};
  const MidiPacketTime time{MidiPacketTimeForm::PlatformTimestamp, 0, base::monotonic_now()};
  std::array<MidiPacket, kMidiRingPackets> drained;
  std::uint64_t pushed = 0;
  for (auto _ : state) {
    push_midi_packet(*shared, time, bytes);
    if (++pushed % kMidiRingPackets == 0) {
      state.PauseTiming();
      shared->ring.pop_some(drained);
      state.ResumeTiming();
    }
  }
  if (shared->overflow) state.SkipWithError("the ring overflowed");
}
BENCHMARK(BM_PushMidiPacket)->Unit(benchmark::kNanosecond);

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

// From the push into the fixture port, through worker passes at the 2 ms
// cadence, until the engine's schedule has passed the frame the message was
// scheduled at. Frames count from the frame the device was playing at the
// push.
void midi_key_to_frame_latency() {
  LiveWorker live(true);
  if (!live.worker.has_native_session() || !live.input) {
    std::printf("MIDI key-to-frame latency: the MIDI session did not open\n");
    return;
  }
  std::vector<double> millis;
  std::vector<std::uint64_t> frames;
  for (int key = 0; key < 100; ++key) {
    NativeSession& session = *live.worker.native_session();
    synth::ScheduleProducer& commands = native_session_commands(session);
    const auto buffer = describe_native_session(session).buffer;
    const std::uint64_t position = buffer ? buffer->counters[1] : commands.statistics().position;
    const std::uint64_t delivered = live.worker.midi_input().delivered;
    const auto pushed = Clock::now();
    const std::uint8_t bytes[] = {0x80, static_cast<std::uint8_t>(key), 0};
    live.push_midi(bytes);
    while (live.worker.midi_input().delivered == delivered) {
      std::this_thread::sleep_for(kWorkerPassSleep);
      live.worker.run_pass();
      if (Clock::now() - pushed > std::chrono::seconds(1)) break;
    }
    const auto frame = live.worker.midi_input().last_scheduled_frame;
    if (live.worker.midi_input().delivered == delivered || !frame) continue;
    while (commands.statistics().position <= *frame) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::chrono::duration<double, std::milli> took = Clock::now() - pushed;
    millis.push_back(took.count());
    frames.push_back(*frame - std::min(*frame, position));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  std::sort(frames.begin(), frames.end());
  std::printf(
      "MIDI key-to-frame latency over %zu keys: median %.2f ms (%llu frames), max %.2f ms (%llu "
      "frames)\n",
      millis.size(), millis[millis.size() / 2],
      static_cast<unsigned long long>(frames[frames.size() / 2]), millis.back(),
      static_cast<unsigned long long>(frames.back()));
}

}  // namespace
}  // namespace veltrane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The MIDI pass against the pass without MIDI.
  const auto& times = reporter.times();
  auto find = [&](const std::string& prefix) -> const std::string* {
    for (const auto& [name, time] : times) {
      if (name.rfind(prefix + "/", 0) == 0 || name == prefix) return &name;
    }
    return nullptr;
  };
  const std::string* with_midi = find("BM_WorkerPassWith64CommandsAnd256Midi");
  const std::string* without = find("BM_WorkerPassWith64Commands");
  if (with_midi && without) reporter.print_ratio(*with_midi, *without, 60);
  veltrane::engine::key_to_frame_latency();
  veltrane::engine::midi_key_to_frame_latency();
  return 0;
}
