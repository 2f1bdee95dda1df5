// The "reconstructed20" FM operator in a voice: a carrier phase-modulated by
// a second operator (index 4) into a vca and the output, 16 voices holding 16
// notes, 10 s at 48 kHz in 256-frame blocks. The same patch with the carrier
// as the plain PolyBLEP oscillator and as the point-law operator runs beside
// it; binary32 and native (binary64) operators, at 1 and 4 times
// oversampling. Reported per voice-sample with the ratios to both, after
// checking that the voices sounded.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kVoices = 16;
constexpr std::size_t kFrames = 480000;
constexpr std::size_t kBlock = 256;
constexpr double kVoiceSamples = static_cast<double>(kVoices * kFrames);

enum class Carrier : int { PolyBlep, PointFm, ReconstructedFm };

// Args: carrier, native (0 binary32), oversampling index.
Patch phase_bench_patch(Carrier carrier, bool native, int oversampling) {
  Patch patch = test::minimal_patch(kNewestSchemaVersion);
  patch.name = "Phase bench";
  patch.quality = static_cast<RenderQuality>(oversampling);
  NodeSpec one = carrier == Carrier::PolyBlep ? test::node_of(1, NodeKindTag::Oscillator)
                                              : test::node_of(1, NodeKindTag::FmOperator);
  if (carrier == Carrier::ReconstructedFm) one.phase_source_law = PhaseSourceLaw::Reconstructed20;
  if (carrier != Carrier::PolyBlep) one = test::with_value(one, ParameterKind::PhaseModDepth, 4.0f);
  NodeSpec modulator =
      test::with_value(test::node_of(2, NodeKindTag::FmOperator), ParameterKind::Ratio, 2.0f);
  patch.nodes.push_back(one);
  patch.nodes.push_back(modulator);
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 3, 0), test::cable(3, 0, 0, 0)};
  if (carrier != Carrier::PolyBlep) patch.cables.push_back(test::cable(2, 0, 1, 3));
  if (native) {
    test::make_fully_binary64(patch);
    for (NodeSpec& node : patch.nodes) {
      if (node.kind.tag() == NodeKindTag::FmOperator) node.fm_numerics = NodeNumerics::Binary64;
    }
  }
  return patch;
}

std::string case_name(Carrier carrier, bool native, int oversampling) {
  const char* names[] = {"PolyBLEP oscillator", "point FM", "reconstructed FM"};
  return std::string(names[static_cast<int>(carrier)]) + (native ? ", native" : ", binary32") +
         ", x" + std::to_string(1 << oversampling);
}

void BM_PhaseVoices(benchmark::State& state) {
  const auto carrier = static_cast<Carrier>(state.range(0));
  const bool native = state.range(1) != 0;
  const int oversampling = static_cast<int>(state.range(2));
  auto program = compile_patch(phase_bench_patch(carrier, native, oversampling));
  if (!program) {
    state.SkipWithError(fmt_patch_document_error(program.error()).c_str());
    return;
  }
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  double energy = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto source = construct_instrument(
        InstrumentSpec{ModularInstrumentSpec{program->clone()}, kVoices}, kRate);
    for (std::size_t v = 0; v < kVoices; ++v) {
      source->note_on(static_cast<std::uint8_t>(40 + 2 * v), 0.0f, 0.8f);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      source->render(left, right);
      energy += static_cast<double>(left[kBlock / 2]) * left[kBlock / 2];
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    source.reset();
    state.ResumeTiming();
  }
  if (!(energy > 0.0)) {
    state.SkipWithError("the voices did not sound");
    return;
  }
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kVoiceSamples;
  state.counters["ns_per_voice_sample"] = ns;
  std::printf("%s: %.3f ns per voice-sample\n", case_name(carrier, native, oversampling).c_str(),
              ns);
}

BENCHMARK(BM_PhaseVoices)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* native : {"0", "1"}) {
    for (const char* oversampling : {"0", "2"}) {
      const std::string tail = std::string("/") + native + "/" + oversampling + "/iterations:1";
      reporter.print_ratio("BM_PhaseVoices/2" + tail, "BM_PhaseVoices/0" + tail);
      reporter.print_ratio("BM_PhaseVoices/2" + tail, "BM_PhaseVoices/1" + tail);
    }
  }
  benchmark::Shutdown();
  return 0;
}
