// The MIDI acceptance area's live second at 48 kHz: the packet script
// played through the simulated port into the harness engine, rendered in
// chunks cut at 511 frames and at every step frame, against the offline
// replay of the take it records in 1024-frame blocks, in the same run. Both
// are first checked to give the same, sounding PCM. Also the bytes the run's
// command recorder and schedule channel hold, and the peak heap of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/acceptance/areas/midi.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "bench/support/heap_peak.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "engine/preview/preview_replay.hpp"

namespace veltrane::app {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr const char* kMode = "mpe-dual";
// What the run reserves: the recorder's ring and the schedule channel.
constexpr std::uint64_t kRecorderCommands = 256;
constexpr std::uint64_t kChannelEntries = 1024;

bool sounds(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

// One live run whose PCM is a second, sounds and equals the replay's.
std::optional<MidiScriptRun> checked_run() {
  auto run = play_midi_acceptance_script(midi_acceptance_patch(0), kMode, kRate);
  if (!run || run->pcm.size() != 2u * kRate || !sounds(run->pcm)) return std::nullopt;
  auto replayed = engine::replay_preview_pcm(run->project);
  if (!replayed ||
      acceptance::f32le_bytes(replayed->samples) != acceptance::f32le_bytes(run->pcm)) {
    return std::nullopt;
  }
  return std::move(*run);
}

void BM_MidiLiveSecond(benchmark::State& state) {
  if (!checked_run()) return state.SkipWithError("the live run failed or differs from the replay");
  const synth::Patch patch = midi_acceptance_patch(0);
  for (auto _ : state) benchmark::DoNotOptimize(play_midi_acceptance_script(patch, kMode, kRate));
}
BENCHMARK(BM_MidiLiveSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MidiReplayBlocks(benchmark::State& state) {
  const std::optional<MidiScriptRun> run = checked_run();
  if (!run) return state.SkipWithError("the live run failed or differs from the replay");
  for (auto _ : state) benchmark::DoNotOptimize(engine::replay_preview_pcm(run->project));
}
BENCHMARK(BM_MidiReplayBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_MidiLiveSecond/real_time", "BM_MidiReplayBlocks/real_time", 32);
  std::printf("command recorder ring: %llu commands x %zu bytes = %llu bytes\n",
              static_cast<unsigned long long>(veltrane::app::kRecorderCommands),
              sizeof(veltrane::synth::RecordedCommand),
              static_cast<unsigned long long>(veltrane::app::kRecorderCommands *
                                              sizeof(veltrane::synth::RecordedCommand)));
  std::printf("schedule channel: %llu entries x %zu bytes = %llu bytes\n",
              static_cast<unsigned long long>(veltrane::app::kChannelEntries),
              sizeof(veltrane::synth::ScheduledCommand),
              static_cast<unsigned long long>(veltrane::app::kChannelEntries *
                                              sizeof(veltrane::synth::ScheduledCommand)));
  const veltrane::bench::HeapPeak heap;
  auto run = veltrane::app::play_midi_acceptance_script(veltrane::app::midi_acceptance_patch(0),
                                                        "mpe-dual", 48000);
  if (run) std::printf("peak heap of one live run: %zu bytes\n", heap.bytes());
  return 0;
}
