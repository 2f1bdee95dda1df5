// The coloured noise kinds' cost per sample at 1, 8 and 32 sections, the
// physical law's coefficient retune per vector level as a ratio to the
// scalar routine, and the states' bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/noise/colored_noise.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

// Measures two separate things: noise times blocks of 4096 steps of one state for a spectrum kind
// and section count, and retune times the recomputation of a 32-section physical law by one
// coefficient kernel. The retune runs differ only in the kernel and the vector level it needs, so
// main can divide their times by the scalar one. The noise runs get no ratio and report items per
// second instead.
constexpr int kBlock = 4096;
constexpr std::array<float, kColoredNoiseControls> kControls{1.0f,    -3.0103f, 20.0f, 20000.0f,
                                                             1000.0f, 0.0f,     0.0f,  0.0f};
constexpr std::array<float, kColoredNoiseInputs> kInputs{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

void noise(benchmark::State& run, NoiseSpectrumKind kind) {
  const auto sections = static_cast<std::uint32_t>(run.range(0));
  ColoredNoiseState state = colored_noise_construct(48000.0, sections, 1, kControls, kind);
  std::array<float, kColoredNoiseOutputs> outputs{};
  for (auto _ : run) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      colored_noise_step(state, kInputs, kControls, outputs);
      sum += outputs[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  // One item is one sample: a block of 40.96 us gives 100 million items per second, or 10 ns per
  // sample.
  run.SetItemsProcessed(run.iterations() * kBlock);
}

BENCHMARK_CAPTURE(noise, colored, NoiseSpectrumKind::TiltShelf)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK_CAPTURE(noise, physical, NoiseSpectrumKind::Physical)->Arg(1)->Arg(8)->Arg(32);

// A full physical retune of 32 sections (pole and zero sets) by one kernel.
void retune(benchmark::State& run, NoiseCoefficientKernel kernel, cpu::VectorLevel needs) {
  // Checked before the kernel is called, because its instructions may not exist on a CPU below
  // this level.
  if (cpu::detected_vector_level() < needs) {
    run.SkipWithError("vector level not supported");
    return;
  }
  PhysicalSpectrumLaw law = physical_spectrum_law(48000.0, 32, {-3.0f, 20.0f, 20000.0f, 1000.0f});
  for (auto _ : run) {
    // The pole sets come first, since the coefficient call below is handed law.poles.
    physical_pole_sets(kernel, law.sample_rate, law.frequencies, law.count, law.poles);
    physical_coefficients(kernel, law.sample_rate, law.frequencies, law.count, 0.9, 0.01, law.poles,
                          law.sections);
    // Index 31 is the last of the 32 sections, so it has to move with the count above.
    benchmark::DoNotOptimize(law.sections.b0[31]);
  }
}

BENCHMARK_CAPTURE(retune, scalar, NoiseCoefficientKernel::Scalar, cpu::VectorLevel::Scalar);
BENCHMARK_CAPTURE(retune, avx, NoiseCoefficientKernel::Avx, cpu::VectorLevel::Avx);
BENCHMARK_CAPTURE(retune, avx512f, NoiseCoefficientKernel::Avx512f, cpu::VectorLevel::Avx512f);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane::synth;
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("retune/avx", "retune/scalar");
  reporter.print_ratio("retune/avx512f", "retune/scalar");
  std::printf("state bytes: colored_noise/physical_noise %zu (tilt law %zu, physical law %zu)\n",
              sizeof(ColoredNoiseState), sizeof(TiltShelfLaw), sizeof(PhysicalSpectrumLaw));
  benchmark::Shutdown();
  return 0;
}
