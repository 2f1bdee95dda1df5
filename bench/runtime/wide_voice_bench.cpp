// Voices with binary64 signals against the same patch on binary32 signals:
// saw -> state-variable filter -> VCA -> output, 16 voices holding 16 notes,
// 10 s at 48 kHz in 256-frame blocks, built by the instrument factory.
// Binary64 runs with plain and with compensated (double-double) cable sums.
// Reported per voice-sample with the ratio to binary32, and the carrier's
// bytes per voice.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/mono_slot/mono_slot.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kVoices = 16;
constexpr std::size_t kFrames = 480000;
constexpr std::size_t kBlock = 256;
// 16 x 480000 = 7,680,000 voice-samples per iteration, so a pass of 0.0768 s reports 10 ns.
constexpr double kVoiceSamples = static_cast<double>(kVoices * kFrames);

// The numeric values are the benchmark arguments: 0, 1 and 2 are cast back to this type in
// BM_WideVoices and appear in the names main looks up. Reordering the entries would silently
// change what each ratio compares.
enum class Signals : int { Binary32, Binary64Plain, Binary64Compensated };

// Builds the same nodes and cables for every variant, so only the precision settings differ. The
// chain runs 1 to 2 to 3 and into node 0, and assigning the cables replaces any that the minimal
// patch came with.
Patch wide_bench_patch(Signals signals) {
  Patch patch = test::minimal_patch(46);
  patch.name = "Wide bench";
  NodeSpec saw = test::node_of(1, NodeKindTag::Oscillator);
  saw.kind.payload = NodeKind::Oscillator{Waveform::Saw};
  patch.nodes.push_back(saw);
  patch.nodes.push_back(test::node_of(2, NodeKindTag::StateVariableFilter));
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 3, 0), test::cable(3, 0, 0, 0)};
  if (signals != Signals::Binary32) {
    test::make_fully_binary64(patch);
    // Plain and compensated share the binary64 conversion and differ only in this setting. It
    // comes after the conversion, so it has the last word on the control precision.
    if (signals == Signals::Binary64Plain) patch.control_precision = ControlPrecision::LegacyF32;
  }
  return patch;
}

const char* name_of(Signals signals) {
  switch (signals) {
    case Signals::Binary32:
      return "binary32 signals";
    case Signals::Binary64Plain:
      return "binary64 signals, plain sums";
    case Signals::Binary64Compensated:
      return "binary64 signals, compensated sums";
  }
  // Reached only for a value outside the enumeration; every named variant returns from the switch.
  return "";
}

// Compiles the chosen variant once and clones it for each iteration. A compile failure skips the
// benchmark with the compiler's own message instead of a timing.
void BM_WideVoices(benchmark::State& state) {
  const auto signals = static_cast<Signals>(state.range(0));
  auto program = compile_patch(wide_bench_patch(signals));
  if (!program) {
    state.SkipWithError(fmt_patch_document_error(program.error()).c_str());
    return;
  }
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  for (auto _ : state) {
    // Building the instrument and starting its notes are kept out of the library's time; the
    // separate clock below covers only rendering.
    state.PauseTiming();
    auto source = construct_instrument(
        InstrumentSpec{ModularInstrumentSpec{program->clone()}, kVoices}, kRate);
    for (std::size_t v = 0; v < kVoices; ++v) {
      // Voices 0 to 15 get notes 40, 42 and so on up to 70, so no two share a key.
      source->note_on(static_cast<std::uint8_t>(40 + 2 * v), 0.0f, 0.8f);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      // Clearing both channels is inside the timed span, a cost that is the same for every
      // variant.
      left.fill(0.0f);
      right.fill(0.0f);
      source->render(left, right);
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    source.reset();
    state.ResumeTiming();
  }
  // The accumulated time is averaged over iterations, then spread over all voice-samples of one
  // pass.
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kVoiceSamples;
  state.counters["ns_per_voice_sample"] = ns;
  std::printf("%s: %.3f ns per voice-sample\n", name_of(signals), ns);
}

// Argument 0, the binary32 run, is the baseline for both ratios in main, so it has to stay
// registered.
BENCHMARK(BM_WideVoices)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Plans storage for binary32 and compensated binary64 only; the plain variant is not listed. A
// variant that fails to compile or plan is skipped, and the other is still printed.
void print_memory() {
  for (const Signals signals : {Signals::Binary32, Signals::Binary64Compensated}) {
    auto program = compile_patch(wide_bench_patch(signals));
    if (!program) continue;
    const auto plan = plan_modular_host_storage(**program, static_cast<float>(kRate), kVoices,
                                                false, sizeof(mono::MonoVoiceSlot));
    if (!plan) continue;
    const VoiceStoragePlan& voice = plan->instance.voice_plan;
    // The wide part of the plan is optional. Without it the carrier is reported as zero bytes in
    // zero allocations. The carrier's figures are printed as a share of the voice total, not on
    // top of it.
    const storage::StorageSize carrier = voice.wide ? voice.wide->size : storage::StorageSize{};
    std::printf("%s: %llu bytes in %llu allocations per voice, of which the carrier %llu in %llu\n",
                name_of(signals), static_cast<unsigned long long>(voice.total.bytes),
                static_cast<unsigned long long>(voice.total.allocations),
                static_cast<unsigned long long>(carrier.bytes),
                static_cast<unsigned long long>(carrier.allocations));
  }
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each binary64 variant is divided by the same binary32 run, so the two ratios can be compared
  // with each other directly.
  for (const char* arg : {"1", "2"}) {
    reporter.print_ratio(std::string("BM_WideVoices/") + arg + "/iterations:1",
                         "BM_WideVoices/0/iterations:1");
  }
  veltrane::synth::print_memory();
  benchmark::Shutdown();
  return 0;
}
