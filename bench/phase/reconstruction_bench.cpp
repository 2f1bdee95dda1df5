// The kernels of the reconstructed phase reading per kernel level: the
// decimator against a plain FIR cascade, the interpolation (uniform and
// modulated) against a naive 20 x 32 product, and the sine table block
// against 32 std::sin calls. Prints each level's ratio to its reference and
// the memory a plan and its decimator take per voice and the tables per
// program.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/phase/phase_source_plan.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

// Built on the first call and shared by all benchmarks here. It is const, so a benchmark that
// selects a kernel level changes its own copy of the part it uses.
const PhaseReconstructionTables& tables() {
  static const PhaseReconstructionTables built = build_phase_reconstruction_tables();
  return built;
}

// The seed fixes the sequence, so a kernel and its reference that pass the same count and seed
// work on identical input.
std::vector<double> noise(std::size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> out(count);
  for (double& v : out) v = value(random);
  return out;
}

// Level 0 runs everywhere, level 1 needs AVX and level 2 needs AVX-512F; any other level is
// refused. The comparison relies on the detected levels being ordered from weaker to stronger.
bool level_supported(std::uint8_t level) {
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  return level == 0 || (level == 1 && detected >= cpu::VectorLevel::Avx) ||
         (level == 2 && detected >= cpu::VectorLevel::Avx512f);
}

// Args: kernel level.
void BM_DecimateBlock(benchmark::State& state) {
  const auto level = static_cast<std::uint8_t>(state.range(0));
  if (!level_supported(level)) {
    state.SkipWithError("level not supported here");
    return;
  }
  DecimatorCoefficients c = tables().decimator;
  c.kernel_level = level;
  DecimatorState decimator;
  // Holds 64 blocks of 32 samples. The mask wraps the block number from 63 to 0, so the last block
  // read ends exactly at sample 2048. The decimator state carries over from one block to the next.
  const std::vector<double> x = noise(32 * 64, 1);
  std::size_t block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decimate_block(decimator, c, std::span<const double, 32>(x.data() + 32 * block, 32)));
    block = (block + 1) & 63u;
  }
}

// The same chain as plain FIR filters over linear histories, one output
// at a time.
void BM_PlainCascade(benchmark::State& state) {
  const DecimatorCoefficients& c = tables().decimator;
  std::array<double, 63> g{};
  // Unfolds the 63-tap half-band filter from its 16 stored values: they fill the even taps 0 to 30
  // and, mirrored, 62 to 32. The odd taps stay zero except the centre, tap 31, which is 0.5. The
  // loop below still multiplies by the zeros, as a plain FIR would.
  for (int k = 0; k < 16; ++k) g[2 * k] = g[62 - 2 * k] = c.halfband[k];
  g[31] = 0.5;
  std::array<double, 129> h{};
  // The final filter is symmetric as well: 65 stored values give 129 taps, and k = 64 writes the
  // centre twice with the same value.
  for (int k = 0; k <= 64; ++k) h[k] = h[128 - k] = c.final[k];
  // One history for the input and one for the output of each of the four halving stages, with the
  // newest sample last. A length of 256 covers the longest reach: the first stage goes back to
  // index 224 - 62 = 162 and the final filter to 255 - 128 = 127.
  std::array<std::vector<double>, 5> histories;
  for (auto& history : histories) history.assign(256, 0.0);
  const std::vector<double> x = noise(32 * 64, 1);
  std::size_t block = 0;
  for (auto _ : state) {
    std::vector<double>* input = &histories[0];
    // Slides the history left by one block and puts the new block at its end. The forward copy is
    // valid despite the overlap because the destination starts before the source.
    std::copy(input->begin() + 32, input->end(), input->begin());
    std::copy(x.begin() + 32 * block, x.begin() + 32 * block + 32, input->end() - 32);
    std::size_t n = 32;
    // The block shrinks from 32 to 16, 8, 4 and 2 samples. The final filter is then evaluated
    // once, at the newest sample, so 32 inputs give one output.
    for (int stage = 0; stage < 4; ++stage) {
      std::vector<double>& out = histories[stage + 1];
      const std::size_t produced = n / 2;
      std::copy(out.begin() + produced, out.end(), out.begin());
      for (std::size_t m = 0; m < produced; ++m) {
        double sum = 0.0;
        // Steps through every second new sample. In the first stage the outputs are centred on
        // taps ending at index 224 for m = 0 and at index 254 for m = 15.
        const std::size_t newest = input->size() - n + 2 * m;
        for (std::size_t j = 0; j < 63; ++j) sum += g[j] * (*input)[newest - j];
        out[out.size() - produced + m] = sum;
      }
      input = &out;
      n = produced;
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < 129; ++j) sum += h[j] * (*input)[input->size() - 1 - j];
    benchmark::DoNotOptimize(sum);
    block = (block + 1) & 63u;
  }
}

// Args: kernel level, modulated (0 uniform).
void BM_CardinalInterpolate(benchmark::State& state) {
  const auto level = static_cast<std::uint8_t>(state.range(0));
  if (!level_supported(level)) {
    state.SkipWithError("level not supported here");
    return;
  }
  InterpolationMatrix matrix = tables().interpolation;
  matrix.kernel_level = level;
  // 20 nodes of three channels each, interleaved. The output has 32 values per channel, 3 * 32 =
  // 96.
  const std::vector<double> values = noise(60, 2);
  std::array<double, 60> nodes;
  std::copy(values.begin(), values.end(), nodes.begin());
  std::array<double, 96> out;
  const bool uniform = state.range(1) == 0;
  for (auto _ : state) {
    cardinal_interpolate_block(matrix, nodes, uniform, 0.01, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_NaiveInterpolate(benchmark::State& state) {
  const InterpolationMatrix& matrix = tables().interpolation;
  const std::vector<double> nodes = noise(60, 2);
  std::array<double, 96> out;
  for (auto _ : state) {
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t k = 0; k < 32; ++k) {
        double sum = 0.0;
        // The matrix is stored node by node, 32 values each. The input is interleaved by channel,
        // while the output keeps each channel together. One block costs 3 * 32 * 20 = 1920
        // multiply-adds, and main uses this loop as the reference for both the uniform and the
        // modulated kernels.
        for (std::size_t j = 0; j < 20; ++j) sum += matrix.values[j * 32 + k] * nodes[j * 3 + c];
        out[c * 32 + k] = sum;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// Args: kernel level.
void BM_SineTableBlock(benchmark::State& state) {
  const auto level = static_cast<std::uint8_t>(state.range(0));
  if (!level_supported(level)) {
    state.SkipWithError("level not supported here");
    return;
  }
  SineKernelTable table = tables().sine;
  table.kernel_level = level;
  // The phases are in cycles and lie between -1 and 1, so negative ones are covered. BM_StdSin32
  // draws the same values from the same seed.
  const std::vector<double> values = noise(32, 3);
  std::array<double, 32> phases;
  std::copy(values.begin(), values.end(), phases.begin());
  std::array<double, 32> out;
  for (auto _ : state) {
    periodic_cubic_table_block(table, phases, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_StdSin32(benchmark::State& state) {
  const std::vector<double> phases = noise(32, 3);
  std::array<double, 32> out;
  for (auto _ : state) {
    // The factor is 2 pi, which turns cycles into radians.
    for (std::size_t k = 0; k < 32; ++k) out[k] = std::sin(6.283185307179586 * phases[k]);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_DecimateBlock)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PlainCascade);
// The uniform case is registered at level 0 only, the modulated one at all three levels. The
// arguments become part of the name, as in BM_CardinalInterpolate/2/1, and main looks the results
// up by those names.
BENCHMARK(BM_CardinalInterpolate)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1});
BENCHMARK(BM_NaiveInterpolate);
BENCHMARK(BM_SineTableBlock)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_StdSin32);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* level : {"0", "1", "2"}) {
    const std::string decimate = std::string("BM_DecimateBlock/") + level;
    // For level 0 this divides a time by itself. For the higher levels it gives the gain over the
    // level 0 kernel, and the next line compares with the plain cascade.
    reporter.print_ratio(decimate, "BM_DecimateBlock/0");
    reporter.print_ratio(decimate, "BM_PlainCascade");
    reporter.print_ratio(std::string("BM_CardinalInterpolate/") + level + "/1",
                         "BM_NaiveInterpolate");
    reporter.print_ratio(std::string("BM_SineTableBlock/") + level, "BM_StdSin32");
  }
  // The uniform case has no counterpart at levels 1 and 2, so it stands outside the loop.
  reporter.print_ratio("BM_CardinalInterpolate/0/0", "BM_NaiveInterpolate");
  std::printf("plan and decimator bytes per voice: %zu\n",
              sizeof(veltrane::synth::ReconstructedPhaseSourcePlan) +
                  sizeof(veltrane::synth::DecimatorState));
  std::printf("tables bytes per program: %zu\n",
              sizeof(veltrane::synth::PhaseReconstructionTables));
  benchmark::Shutdown();
  return 0;
}
