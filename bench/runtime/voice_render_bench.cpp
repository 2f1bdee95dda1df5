// The modular voice against the kernels it runs: 64 voices of the saw ->
// ladder -> output fixture, built by the instrument factory at 48 kHz and
// holding 64 notes, render 10 s in 256-frame blocks; the reference renders
// the same 64 voices with the oscillator, ladder and envelope kernels called
// directly. Reported per voice-sample, with the ladder's saturation on and
// off, with the ratio to the reference and the host's storage.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/mono_slot/mono_slot.hpp"
#include "tests/synth/instruments/host/direct_voice_loop.hpp"
#include "tests/synth/instruments/host/fixture_patches.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kVoices = 64;
// 480000 frames are exactly 1875 blocks of 256. With a count that is not a multiple of kBlock, the
// render loops would run past kFrames while the per-sample figure still divided by kFrames.
constexpr std::size_t kFrames = 480000;
constexpr std::size_t kBlock = 256;
constexpr float kVelocity = 0.8f;
// 64 x 480000 = 30,720,000 voice-samples per iteration, so a pass that takes 0.3072 s reports 10
// ns.
constexpr double kVoiceSamples = static_cast<double>(kVoices * kFrames);

// Both benchmarks and the storage report take their patch from here, so they share one voice
// configuration. Only node 2 is changed; a fixture without that id would come back with its
// saturation untouched.
Patch fixture(float saturation) {
  Patch patch = test::fixture_patch();
  for (NodeSpec& node : patch.nodes) {
    if (node.id == 2) {
      parameter_values_set(node.parameters, ParameterId::fixed(ParameterKind::Saturation),
                           ParameterValue::binary32(saturation));
    }
  }
  return patch;
}

// Voices 0 to 63 map to notes 36 to 99, all different and inside the MIDI range. Both benchmarks
// use this mapping, so they play the same pitches.
std::uint8_t key_of(std::size_t voice) { return static_cast<std::uint8_t>(36 + voice); }

// `seconds` is the sum over all iterations, hence the division by the iteration count before the
// one by voice-samples.
void report(benchmark::State& state, double seconds, const char* what, float saturation) {
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kVoiceSamples;
  state.counters["ns_per_voice_sample"] = ns;
  std::printf("%s, saturation %.0f: %.3f ns per voice-sample\n", what, saturation, ns);
}

// The patch is compiled once, outside the timed loop; each iteration builds a new instrument from
// a clone, so every pass starts at the onset of its notes.
void BM_ModularVoices(benchmark::State& state) {
  const auto saturation = static_cast<float>(state.range(0));
  auto program = compile_patch(fixture(saturation));
  if (!program) {
    state.SkipWithError("fixture does not compile");
    return;
  }
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  for (auto _ : state) {
    // Construction and note-ons stay out of the library's timing. The figure in `seconds` has its
    // own clock, read only around the render loop.
    state.PauseTiming();
    auto source = construct_instrument(
        InstrumentSpec{ModularInstrumentSpec{program->clone()}, kVoices}, kRate);
    // As many notes as voices, each on its own key.
    for (std::size_t v = 0; v < kVoices; ++v) source->note_on(key_of(v), 0.0f, kVelocity);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      source->render(left, right);
      // Keeps the compiler from treating the rendered block as unused and dropping work.
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // `seconds` is already updated here, so the pause only keeps the instrument's teardown out of
    // the library's time.
    state.PauseTiming();
    source.reset();
    state.ResumeTiming();
  }
  report(state, seconds, "modular voices", saturation);
}

// The reference takes only the voice settings from the fixture and never compiles it; saturation
// is handed to each voice directly.
void BM_DirectKernels(benchmark::State& state) {
  const auto saturation = static_cast<float>(state.range(0));
  const VoiceConfig voice = fixture(saturation).voice;
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<test::DirectVoice> voices;
    for (std::size_t v = 0; v < kVoices; ++v) {
      voices.push_back(test::direct_voice_start(static_cast<float>(kRate), voice, key_of(v),
                                                kVelocity, saturation));
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      // Each voice renders its whole block before the next one starts. The reference matters: a
      // copy would lose the voice's progress, and each block would begin again from the same
      // state.
      for (test::DirectVoice& direct : voices) {
        for (std::size_t i = 0; i < kBlock; ++i) {
          const float sample = test::direct_voice_next(direct);
          // Voices are summed into the block, so the buffers must be cleared before each one. The
          // sum is mono, written to both channels.
          left[i] += sample;
          right[i] += sample;
        }
      }
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, "direct kernels", saturation);
}

// Iterations(1) also becomes part of the registered name, as in BM_ModularVoices/1/iterations:1,
// which main uses to look up the times.
BENCHMARK(BM_ModularVoices)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectKernels)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Works from a storage plan at the benchmark's rate and voice count, without building a host. If
// compiling or planning fails, it prints nothing.
void print_memory() {
  auto program = compile_patch(fixture(1.0f));
  if (!program) return;
  const auto plan = plan_modular_host_storage(**program, static_cast<float>(kRate), kVoices, false,
                                              sizeof(mono::MonoVoiceSlot));
  if (!plan) return;
  const storage::StorageSize voice = plan->instance.voice_plan.total;
  std::printf("host reserves %llu bytes in %llu allocations for %zu voices\n",
              static_cast<unsigned long long>(plan->counts.bytes),
              static_cast<unsigned long long>(plan->counts.allocations), kVoices);
  std::printf("per voice: %zu bytes of voice record and %llu bytes in %llu allocations\n",
              sizeof(ModularVoice), static_cast<unsigned long long>(voice.bytes),
              static_cast<unsigned long long>(voice.allocations));
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after the benchmarks because the reporter must already hold both times. The names have to
  // match the registered ones exactly, including the argument and the iteration suffix.
  for (const char* arg : {"1", "0"}) {
    reporter.print_ratio(std::string("BM_ModularVoices/") + arg + "/iterations:1",
                         std::string("BM_DirectKernels/") + arg + "/iterations:1");
  }
  veltrane::synth::print_memory();
  benchmark::Shutdown();
  return 0;
}
