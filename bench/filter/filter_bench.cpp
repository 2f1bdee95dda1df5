// Per-sample cost of the filter kernels; "per_sample" is the time for one sample.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/filter/biquad.hpp"
#include "core/filter/filter_bank.hpp"
#include "core/filter/ladder.hpp"
#include "core/filter/state_variable.hpp"

namespace veltrane::filter {
namespace {

constexpr int kBlock = 256;

// A fixed pseudo-random block in [-amplitude, amplitude].
std::vector<float> block(float amplitude) {
  std::vector<float> out(kBlock);
  // A fixed seed, so each call yields the same noise. The unsigned arithmetic wraps by definition.
  std::uint32_t state = 0x9e3779b9u;
  for (float& value : out) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly. 0 gives -1, 8388608 gives 0 and the largest,
    // 16777215, stays just below 1; the amplitude scales that.
    value = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

void report_per_sample(benchmark::State& state, int samples_per_iteration) {
  // The library multiplies by the iterations, divides by the time and inverts: 256 samples in 512
  // ns show as 2 ns. The argument must be what one iteration really processes.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SvfTickSingle(benchmark::State& state) {
  TptStateVariableFilter filter = tpt_svf_f32_new(48000);
  tpt_svf_f32_update(filter, 1200, 0.7f);
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    // Each output is kept alive, or the compiler could drop the work. The filter's state runs on
    // from one block to the next.
    for (const float x : input) benchmark::DoNotOptimize(tpt_svf_tick(filter, x));
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SvfTickSingle);

void BM_SvfTickDouble(benchmark::State& state) {
  TptStateVariableFilterF64 filter = tpt_svf_f64_new(48000);
  tpt_svf_f64_update(filter, 1200, 2);
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    for (const float x : input) benchmark::DoNotOptimize(tpt_svf_tick(filter, double{x}));
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SvfTickDouble);

// A cutoff that moves every sample: the worst case of per-sample modulation.
void BM_SvfUpdateAndTickSingle(benchmark::State& state) {
  TptStateVariableFilter filter = tpt_svf_f32_new(48000);
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    // Starts over with each block, so the cutoff stays between 500 and 1265 (500 + 255 * 3)
    // however long the benchmark runs.
    float cutoff = 500;
    for (const float x : input) {
      tpt_svf_f32_update(filter, cutoff, 0.5f);
      cutoff += 3;
      benchmark::DoNotOptimize(tpt_svf_tick(filter, x));
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SvfUpdateAndTickSingle);

void BM_BiquadRedesign(benchmark::State& state) {
  BiquadFilter filter = biquad_new(48000, {1000, 6, 1, BiquadKind::Peak});
  double frequency = 1000;
  for (auto _ : state) {
    // Moves on by 1 each time, so no redesign repeats the settings of the one before. After 10001
    // it returns to 1000.
    frequency = frequency > 10000 ? 1000 : frequency + 1;
    biquad_update(filter, {frequency, 6, 1, static_cast<BiquadKind>(state.range(0))});
    benchmark::DoNotOptimize(filter.coefficients);
  }
}
// One run for each value from 0 to 4, cast to the filter kind. No samples are filtered, so the
// plain time per iteration is the cost of a redesign.
BENCHMARK(BM_BiquadRedesign)->DenseRange(0, 4);

void BM_FilterBankProcess(benchmark::State& state) {
  // Measured with the settings the bank is created with; no update is made before the loop.
  FilterBank bank = filter_bank_new(48000);
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    for (const float x : input) benchmark::DoNotOptimize(filter_bank_process(bank, x));
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_FilterBankProcess);

// Argument 0: linear (saturation 0); 1: full tanh saturation with a hot input.
void BM_LadderSingle(benchmark::State& state) {
  LadderFilter filter = ladder_new(48000);
  const float saturation = static_cast<float>(state.range(0));
  // Set once before the loop, so the figure holds the processing alone.
  ladder_update_single(filter, {1500, 1.0f, 12, saturation, 0.5f});
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    for (const float x : input) benchmark::DoNotOptimize(ladder_process_single(filter, x));
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_LadderSingle)->Arg(0)->Arg(1);

// The same settings and input as the single version, through the double update and process
// functions, so the two differ by precision.
void BM_LadderDouble(benchmark::State& state) {
  LadderFilter filter = ladder_new(48000);
  const double saturation = static_cast<double>(state.range(0));
  ladder_update_double(filter, {1500, 1.0, 12, saturation, 0.5});
  const std::vector<float> input = block(1);
  for (auto _ : state) {
    for (const float x : input) benchmark::DoNotOptimize(ladder_process_double(filter, x));
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_LadderDouble)->Arg(0)->Arg(1);

}  // namespace
}  // namespace veltrane::filter

BENCHMARK_MAIN();
