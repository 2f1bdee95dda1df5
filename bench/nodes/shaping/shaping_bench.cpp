// Per-sample cost of the wavefolder, the comb resonator and the FM operator,
// each as a ratio to a plain reference loop in the same run: the naive fold,
// an integer-delay feedback loop, a std::sin phase loop; and the segment
// integrals against one sin plus cos. Then the state bytes of each kind and
// the comb history at 48 and 192 kHz for a 20 Hz minimum. "per_sample" is
// the time for one node step.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/comb/comb_resonator.hpp"
#include "core/synth/nodes/fm/fm_operator.hpp"
#include "core/synth/nodes/wavefolder/wavefolder.hpp"
#include "core/synth/phase/segment_integrals.hpp"

namespace veltrane::synth {
namespace {

// Node benchmarks and their reference loops read the same 256-sample test signal, so a ratio
// compares equal numbers of samples. Node state, delay lines and phases are set up before the
// timed loop and persist across iterations. The three integral benchmarks instead make one
// evaluation per iteration over a shared sweep of the start point, and report no per_sample
// counter. main runs everything first, because the ratios are taken from times the reporter has
// recorded by then.
constexpr int kBlock = 256;

void report_per_sample(benchmark::State& state, int samples_per_iteration) {
  // Gives elapsed time divided by (iterations x samples). The argument must equal the node steps
  // made in one iteration, or the figure is off by that factor.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A sine of amplitude 0.9 advancing 0.05 radians per sample, about 2.04 cycles per block. The
// block does not close on itself: each replay jumps from about 0.16 at n = 255 back to 0, so nodes
// with memory see a small step there.
std::vector<float> test_signal() {
  std::vector<float> x(kBlock);
  for (int n = 0; n < kBlock; ++n) x[n] = 0.9f * std::sin(0.05f * static_cast<float>(n));
  return x;
}

void BM_Wavefolder(benchmark::State& state) {
  const std::array<float, 7> controls{4, 0.1f, 1, 1, 1, 0, 1};
  WavefolderState folder = wavefolder_new(controls);
  const std::vector<float> x = test_signal();
  std::array<float, 6> inputs{};
  std::array<float, 4> outputs{};
  for (auto _ : state) {
    for (float v : x) {
      inputs[0] = v;
      wavefolder_step(folder, inputs, controls, outputs);
      // Consumed for every sample, so no step's outputs can be discarded as overwritten by the
      // next one.
      benchmark::DoNotOptimize(outputs);
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_Wavefolder);

void BM_NaiveFold(benchmark::State& state) {
  const std::vector<float> x = test_signal();
  for (auto _ : state) {
    for (float v : x) {
      // The gain 4 and offset 0.1 repeat the first two wavefolder controls above. With v within
      // 0.9 of zero, the argument stays between -3.5 and 3.7. Change both places together to keep
      // the ratio meaningful.
      benchmark::DoNotOptimize(wavefolder_transfer(0.1 + 4.0 * v));
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_NaiveFold);

CombResonatorState comb_state() {
  // Capacity is computed for 48000 Hz and a 20 Hz minimum, a period of 2400 samples; the 220 Hz
  // and higher frequencies used in run_comb need far less.
  return build_comb_resonator_state(*comb_resonator_delay_capacity(48000.0, 20),
                                    CombMode::Feedback);
}

void run_comb(benchmark::State& state, bool moving) {
  CombResonatorState comb = comb_state();
  const std::array<float, 9> controls{1, 0, 0, 0.9f, 0.25f, 1, 1, 1, 0};
  const std::vector<float> x = test_signal();
  std::array<float, 9> inputs{0, 220};
  std::array<float, 10> outputs{};
  int n = 0;
  for (auto _ : state) {
    for (float v : x) {
      inputs[0] = v;
      // The mask makes a ramp that repeats every 1024 samples, or four blocks: 220 Hz rising by
      // 0.25 per sample to 475.75, then back to 220. The frequency therefore differs on every
      // sample, while the settled run leaves it at 220.
      if (moving) inputs[1] = 220.0f + static_cast<float>(n++ & 1023) * 0.25f;
      comb_resonator_step(comb, inputs, controls, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  report_per_sample(state, kBlock);
}
void BM_CombSettled(benchmark::State& state) { run_comb(state, false); }
void BM_CombMovingFrequency(benchmark::State& state) { run_comb(state, true); }
BENCHMARK(BM_CombSettled);
BENCHMARK(BM_CombMovingFrequency);

void BM_PlainDelayFeedback(benchmark::State& state) {
  std::vector<double> line(2404);
  std::size_t write = 0;
  const std::vector<float> x = test_signal();
  for (auto _ : state) {
    for (float v : x) {
      // Adding the line size before subtracting keeps the unsigned index from wrapping below zero:
      // with write = 0, read is (0 + 2404 - 218) % 2404 = 2186. The delay 218 is the whole part of
      // 48000 / 220.
      const std::size_t read = (write + line.size() - 218) % line.size();
      // Feedback of 0.9 keeps the loop bounded: input peaks of 0.9 can build up to at most 0.9 /
      // (1 - 0.9) = 9.
      const double y = v + 0.9 * line[read];
      line[write] = y;
      write = (write + 1) % line.size();
      benchmark::DoNotOptimize(y);
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_PlainDelayFeedback);

void BM_FmBinary32(benchmark::State& state) {
  FmOperatorState fm = fm_source_new(48000.0f, 0.0);
  const std::array<float, 7> controls{1, 0, 0, 1, 2, 0, 0};
  const std::vector<float> x = test_signal();
  std::array<float, 4> inputs{440, 0, 0, 0};
  for (auto _ : state) {
    for (float v : x) {
      inputs[3] = v;
      benchmark::DoNotOptimize(fm_source_sample(fm, inputs, controls));
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_FmBinary32);

void BM_FmNative(benchmark::State& state) {
  NativeFmOperatorState fm = native_fm_new(48000.0f, 0.0);
  // Same values as the binary32 controls, so the two FM benchmarks differ in operator type and
  // precision but not in settings.
  const std::array<double, 7> controls{1, 0, 0, 1, 2, 0, 0};
  const std::vector<float> x = test_signal();
  std::array<double, 4> inputs{440, 0, 0, 0};
  for (auto _ : state) {
    for (float v : x) {
      inputs[3] = v;
      benchmark::DoNotOptimize(native_fm_sample(fm, inputs, controls));
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_FmNative);

void BM_SinPhaseLoop(benchmark::State& state) {
  double phase = 0.0;
  const std::vector<float> x = test_signal();
  for (auto _ : state) {
    for (float v : x) {
      // The increment is about 0.0092, well under 1, so a single subtraction is enough to bring
      // the phase back into [0, 1).
      phase += 440.0 / 48000.0;
      if (phase >= 1.0) phase -= 1.0;
      benchmark::DoNotOptimize(std::sin(2.0 * std::numbers::pi * phase + 2.0 * v));
    }
  }
  report_per_sample(state, kBlock);
}
BENCHMARK(BM_SinPhaseLoop);

void BM_CubicSineIntegrals(benchmark::State& state) {
  const Cubics cubics{{{1, 0.5, -0.25, 0.1}, {0, 1, 0, 0}, {0.5, 0, 1, 0}, {0, 0, 0, 1}}};
  double a = 0.1;
  for (auto _ : state) {
    // Sweeps the start from 0.1 to 0.5 in about 4000 steps and then restarts. A changing argument
    // stops the compiler from computing the result once and reusing it. The linear and sin plus
    // cos loops use the same sweep, so its small cost is in both sides of the ratio.
    a = a < 0.5 ? a + 1e-4 : 0.1;
    benchmark::DoNotOptimize(cubic_sine_segment_integrals(a, a + 0.3, 0.2, 1.7, cubics));
  }
}
BENCHMARK(BM_CubicSineIntegrals);

void BM_LinearSineIntegral(benchmark::State& state) {
  double a = 0.1;
  for (auto _ : state) {
    a = a < 0.5 ? a + 1e-4 : 0.1;
    benchmark::DoNotOptimize(linear_sine_segment_integral(a, a + 0.3, 0.2, 1.7, 0.5, -1));
  }
}
BENCHMARK(BM_LinearSineIntegral);

void BM_SinPlusCos(benchmark::State& state) {
  double a = 0.1;
  for (auto _ : state) {
    a = a < 0.5 ? a + 1e-4 : 0.1;
    benchmark::DoNotOptimize(std::sin(a) + std::cos(a));
  }
}
BENCHMARK(BM_SinPlusCos);

void print_state_bytes() {
  std::printf("\nstate bytes\n");
  std::printf("  wavefolder            %zu\n", sizeof(WavefolderState));
  std::printf("  fm_operator           %zu\n", sizeof(FmOperatorState));
  std::printf("  native fm_operator    %zu\n", sizeof(NativeFmOperatorState));
  std::printf("  comb_resonator        %zu (+ history)\n", sizeof(CombResonatorState));
  // The history is not part of sizeof(CombResonatorState), so its size is asked for separately at
  // each rate.
  for (double rate : {48000.0, 192000.0}) {
    const auto layout = comb_resonator_delay_capacity(rate, 20);
    std::printf("  comb history at %6.0f Hz, 20 Hz minimum: %llu bytes\n", rate,
                static_cast<unsigned long long>(layout->bytes));
  }
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // Names are looked up as text and must match the registered function names, so renaming a
  // benchmark means editing its line here too. Wavefolder and fold both do 256 samples per
  // iteration, which makes the block ratio equal to the per-sample ratio.
  reporter.print_ratio("BM_Wavefolder", "BM_NaiveFold");
  reporter.print_ratio("BM_CombSettled", "BM_PlainDelayFeedback");
  reporter.print_ratio("BM_CombMovingFrequency", "BM_PlainDelayFeedback");
  reporter.print_ratio("BM_FmBinary32", "BM_SinPhaseLoop");
  reporter.print_ratio("BM_FmNative", "BM_SinPhaseLoop");
  reporter.print_ratio("BM_CubicSineIntegrals", "BM_SinPlusCos");
  reporter.print_ratio("BM_LinearSineIntegral", "BM_SinPlusCos");
  veltrane::synth::print_state_bytes();
  return 0;
}
