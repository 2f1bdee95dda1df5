// Partial node costs per sample: the additive node and the spectral morph
// (polar and cartesian) at 64 partials, each as a ratio to a plain loop of
// 64 sines (with cosines for the cartesian read), and the bytes a voice
// holds for 64 partials.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/partials/partials.hpp"
#include "core/synth/sources/spectrum.hpp"

namespace {

using namespace veltrane::synth;

// Times one sample of 64 partials per iteration through the additive node, the spectral morph in
// two interpolations and a plain sine loop. controls_for builds the control list for either node,
// and spectrum supplies the frames for the morph. Nodes and lists are made before the timed loop,
// so only the step calls count, and node state runs on between iterations. main registers the runs
// by name and uses the same names for the ratios.
constexpr std::size_t kPartials = 64;

// head only selects the layout and is not used as a length: 7 leading values for the additive node
// or 11 for the spectral one, then 14 per partial, which makes 903 or 907. A change to either
// group start needs a matching change here.
std::vector<float> controls_for(std::size_t head) {
  std::vector<float> c = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  if (head == kSpectralGroupsStart) c.insert(c.end(), {0.3f, 1.0f, 0.0f, 1.0f});
  for (std::size_t i = 0; i < kPartials; ++i) {
    // The spectral frames already hold the ratios 1 to 64, so the control stays at 1 for that
    // node.
    const float ratio = head == kSpectralGroupsStart ? 1.0f : static_cast<float>(i + 1);
    c.insert(c.end(), {ratio, 0.5f / static_cast<float>(i + 1), 0.0f, 1.0f, 0.0f, 5.0f, 0.0f,
                       150.0f, 0.7f, 250.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  }
  return c;
}

std::shared_ptr<const PreparedSpectrum> spectrum() {
  SpectrumSpec spec;
  spec.id = 1;
  for (int g = 0; g < 4; ++g) {
    std::vector<SpectralPartial> frame;
    for (std::size_t k = 0; k < kPartials; ++k) {
      // The second value falls from frame to frame, from 0.5 to 0.125 for the first partial, so
      // the four frames differ. The third runs from 0 to 0.49: g = 3 and k = 20 give 60 % 50 = 10,
      // hence 0.1.
      frame.push_back({static_cast<float>(k + 1), 0.5f / static_cast<float>(k + 1 + g),
                       0.01f * static_cast<float>(g * k % 50)});
    }
    spec.frames.push_back(std::move(frame));
  }
  // The shared_ptr is copied out before the temporary container goes away, so the caller keeps the
  // spectrum alive.
  return build_prepared_spectra(std::vector<SpectrumSpec>{spec})->front();
}

// 55 Hz keeps all 64 partials under the fade.
const std::vector<float> kInputs = {55.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

void additive(benchmark::State& state) {
  const std::vector<float> controls = controls_for(kAdditiveGroupsStart);
  AdditivePartialsState node = additive_partials_new(kPartials, 48000.0, controls);
  for (auto _ : state) {
    benchmark::DoNotOptimize(additive_partials_step(node, kInputs, controls, false));
  }
}

void spectral(benchmark::State& state, SpectralInterpolation interpolation) {
  const std::vector<float> controls = controls_for(kSpectralGroupsStart);
  SpectralMorphState node =
      spectral_morph_new(spectrum(), kPartials, 48000.0, controls, interpolation);
  for (auto _ : state) {
    benchmark::DoNotOptimize(spectral_morph_step(node, kInputs, controls, false));
  }
}

// The reference: 64 phases stepped and read through std::sin (and std::cos).
void sine_loop(benchmark::State& state, bool with_cos) {
  std::vector<double> phases(kPartials, 0.0);
  for (auto _ : state) {
    double sum = 0.0;
    for (std::size_t i = 0; i < kPartials; ++i) {
      phases[i] += 0.001 * static_cast<double>(i + 1);
      // The largest step is 0.064, so one subtraction is enough to stay below 1.
      if (phases[i] >= 1.0) phases[i] -= 1.0;
      const double angle = phases[i] * 6.283185307179586;
      sum += std::sin(angle);
      if (with_cos) sum += std::cos(angle);
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("additive/64", additive);
  benchmark::RegisterBenchmark("spectral_morph/polar/64", spectral, SpectralInterpolation::Polar);
  benchmark::RegisterBenchmark("spectral_morph/cartesian/64", spectral,
                               SpectralInterpolation::Cartesian);
  benchmark::RegisterBenchmark("reference/64_sin", sine_loop, false);
  benchmark::RegisterBenchmark("reference/64_sin_cos", sine_loop, true);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nns per sample above (one sample per iteration)\nratios (same run)\n");
  reporter.print_ratio("additive/64", "reference/64_sin");
  reporter.print_ratio("spectral_morph/polar/64", "reference/64_sin");
  reporter.print_ratio("spectral_morph/cartesian/64", "reference/64_sin_cos");
  // Both nodes are charged the same owned bytes, taken once for 64 partials.
  const auto owned = partial_bank_owned_storage(kPartials);
  std::printf("\nbytes per voice, 64 partials\n");
  std::printf("  %-40s %zu + %llu\n", "AdditivePartials (state + owned)",
              sizeof(AdditivePartialsState), static_cast<unsigned long long>(owned.bytes));
  std::printf("  %-40s %zu + %llu\n", "SpectralMorph (state + owned)", sizeof(SpectralMorphState),
              static_cast<unsigned long long>(owned.bytes));
  return 0;
}
