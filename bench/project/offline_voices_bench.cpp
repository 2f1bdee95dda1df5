// Background voice workers against the serial render: 64 overlapping
// base-patch notes for 10 s at 48 kHz in 1024-frame blocks, serially and on
// pools of 1, 2, 4 and 8 threads, each pool's speed-up a ratio to the serial
// render of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/project/offline/offline_workers.hpp"
#include "tests/synth/engine/render/voice_load.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kBlock = 1024;
// 480,000 frames are 468.75 blocks. The loop renders whole blocks only and so makes 469 of them,
// 256 frames past the 10 s, the same for every thread count, which leaves the ratios unaffected.
constexpr std::size_t kFrames = 48000 * 10;
// Note n starts 37 n frames in, so the voices overlap from the first block
// on and all sound from the third.
constexpr std::uint64_t kNoteSpacing = 37;

// Null until a run fails. main then prints the reason with g_voices_seen, which stays 0 unless the
// voice check was what failed, and gives no speed-up.
const char* g_failure = nullptr;
std::uint32_t g_voices_seen = 0;

// Picks the notes that start inside [start, start + frames) and makes their times relative to the
// block. Block 0 gets notes 0 to 27, the last at 999, and note 28, on frame 1036, falls in block 1
// at offset 12. A note exactly on a boundary would open the next block at offset 0. From the
// fourth block on the list is empty.
std::vector<TimedCommand> staggered_note_ons(std::uint64_t start, std::uint64_t frames) {
  std::vector<TimedCommand> notes;
  for (std::size_t n = 0; n < voice_load::kVoices; ++n) {
    const std::uint64_t on = kNoteSpacing * n;
    if (on < start || on >= start + frames) continue;
    notes.push_back(
        {engine_command::Note{0, {NoteCommand::NoteOn{voice_load::key_of(n), 0.0f, 0.8f}}},
         on - start});
  }
  return notes;
}

// threads 0: the serial render.
void BM_OfflineVoices(benchmark::State& state) {
  const auto threads = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto program = voice_load::base_patch_program();
    // Stays empty if the patch doesn't compile or the engine isn't built, so one check covers
    // both.
    std::optional<SynthEngine> engine;
    if (program) engine = voice_load::engine_of(std::move(*program));
    if (!engine) {
      g_failure = "the base patch does not build";
      state.SkipWithError(g_failure);
      return;
    }
    SourceRenderKind kind = SourceRenderKind::Plain;
    if (threads != 0) {
      const bool configured =
          configure_offline_workers(*engine->offline_workers, threads, true).has_value();
      const auto attached =
          attach_offline_worker_pool(*engine->offline_workers, *engine->tracks[0].source);
      // Attaching reports two things: whether the call succeeded and, inside that, whether a pool
      // was attached. Both must hold, or a run without workers would be timed as a pool.
      if (!configured || !attached || !*attached) {
        g_failure = "the workers do not attach";
        state.SkipWithError(g_failure);
        return;
      }
      kind = SourceRenderKind::Workers;
    }
    std::vector<float> left(kBlock), right(kBlock);
    std::uint32_t fewest = voice_load::kVoices;
    state.ResumeTiming();
    for (std::size_t start = 0; start < kFrames; start += kBlock) {
      // Clearing the buffers and listing the notes are inside the timed loop. They cost the same
      // in the serial run and on the pools, so they pull the ratios slightly towards 1.
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      const std::vector<TimedCommand> notes = staggered_note_ons(start, kBlock);
      benchmark::DoNotOptimize(render_block(*engine, left, right, notes, RenderOptions{kind}));
      // The last note starts on frame 2331, inside the third block, so the voices are counted from
      // the fourth block on. The minimum catches a voice that was lost for only part of the run.
      if (start >= 3 * kBlock) fewest = std::min(fewest, voice_load::active_voices(*engine));
    }
    if (fewest != voice_load::kVoices) {
      g_voices_seen = fewest;
      g_failure = "the engine does not hold 64 voices";
      state.SkipWithError(g_failure);
      return;
    }
  }
}
// main looks the runs up by their full names, including the argument name, the iteration count and
// real_time, so these settings and its strings must change together.
BENCHMARK(BM_OfflineVoices)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nprocessors: %u\n", std::thread::hardware_concurrency());
  if (synth::g_failure != nullptr) {
    std::printf("%s (fewest voices %u): no speed-up figure\n", synth::g_failure,
                synth::g_voices_seen);
    benchmark::Shutdown();
    return 1;
  }
  const auto& times = reporter.times();
  const auto serial = times.find("BM_OfflineVoices/threads:0/iterations:1/real_time");
  // Without the serial run there is nothing to divide by, so no speed-up is printed at all.
  if (serial != times.end()) {
    std::printf("64 base-patch voices for 10 s, speed-up over the serial render:\n");
    for (const char* threads : {"1", "2", "4", "8"}) {
      const auto pool = times.find(std::string("BM_OfflineVoices/threads:") + threads +
                                   "/iterations:1/real_time");
      if (pool == times.end()) continue;
      // Serial time over pool time: 800 ms against 200 ms prints 4.000, and below 1 the pool is
      // slower than the serial render.
      std::printf("  %s thread%s: %.3f\n", threads, threads[0] == '1' ? " " : "s",
                  serial->second / pool->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
