// Control work of the audio thread on its voices: one note-on or note-off on
// a 64-voice pool that is full, so every note-on steals a voice, and one push
// or priority selection on a held-key stack kept at its 192 entries. One
// iteration is one operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/synth/voice/held_key_stack.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {
namespace {

// Sounds until its release; nothing in it costs more than a flag.
struct BenchVoice {
  bool sounding = false;
  bool gated = false;
  bool is_sounding() const { return sounding; }
  bool is_gated() const { return gated; }
  void start_key(std::uint8_t, float, float) { sounding = gated = true; }
  void release() { gated = false; }
  void stop() { sounding = gated = false; }
  void render(std::span<float>, std::span<float>, std::size_t) {}
};

constexpr std::size_t kVoices = 64;

VoicePool<BenchVoice> full_pool() {
  VoicePool<BenchVoice> pool(std::vector<BenchVoice>(kVoices), false);
  for (std::uint8_t key = 0; key < kVoices; ++key) pool.pool_note_on(key, 0.0f, 1.0f);
  return pool;
}

void BM_PoolNoteOnStealing(benchmark::State& state) {
  VoicePool<BenchVoice> pool = full_pool();
  std::uint8_t key = 0;
  for (auto _ : state) {
    // Keys 64..127 are never sounding, so each press takes the oldest voice.
    pool.pool_note_on(static_cast<std::uint8_t>(64 + (key++ & 63)), 0.0f, 1.0f);
  }
  benchmark::DoNotOptimize(pool.serial());
}
BENCHMARK(BM_PoolNoteOnStealing);

void BM_PoolNoteOff(benchmark::State& state) {
  VoicePool<BenchVoice> pool = full_pool();
  std::uint8_t key = 0;
  for (auto _ : state) {
    pool.pool_note_off(key);
    if (++key == kVoices) {
      // Every key is pressed again outside the timing, once per round of
      // 64, so that each note-off finds its voice.
      state.PauseTiming();
      for (key = 0; key < kVoices; ++key) pool.pool_note_on(key, 0.0f, 1.0f);
      key = 0;
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(pool.serial());
}
BENCHMARK(BM_PoolNoteOff);

HeldKeyStack full_stack() {
  HeldKeyStack stack;
  for (std::size_t i = 0; i < kHeldKeyCapacity; ++i) {
    HeldNote note;
    note.key = static_cast<std::uint8_t>(i % 128);
    mono_held_keys_push(stack, HeldKeyIdentity::key(static_cast<std::uint8_t>(i)), note, {});
  }
  return stack;
}

void BM_HeldKeyRepress(benchmark::State& state) {
  HeldKeyStack stack = full_stack();
  std::size_t i = 0;
  for (auto _ : state) {
    // The oldest entry moves to the top: a full scan and a full block move.
    const auto key = static_cast<std::uint8_t>(i++ % kHeldKeyCapacity);
    HeldNote note;
    note.key = static_cast<std::uint8_t>(key % 128);
    benchmark::DoNotOptimize(mono_held_keys_push(stack, HeldKeyIdentity::key(key), note, {}));
  }
}
BENCHMARK(BM_HeldKeyRepress);

void BM_HeldKeySelect(benchmark::State& state) {
  const HeldKeyStack stack = full_stack();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mono_held_keys_select(stack, NotePriority::HighestKey));
  }
}
BENCHMARK(BM_HeldKeySelect);

}  // namespace
}  // namespace veltrane::synth

BENCHMARK_MAIN();
