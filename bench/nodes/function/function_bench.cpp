// The function generator per sample: six looping segments through the node
// kernel of each engine (binary64 as a ratio to binary32), and the state
// bytes of both kinds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/function/function_engine.hpp"

namespace {

using namespace veltrane::synth;

// Runs one looping function through the binary32 and the binary64 engine, one sample per benchmark
// iteration, so the reported time is already per sample. looping_controls writes the same control
// list in the precision each engine takes; the engine is built from it once, before timing, and
// its state carries on from iteration to iteration. main registers both runs, lets the reporter
// collect their times, then prints the ratio and the state sizes.
constexpr std::size_t kSegments = 6;

// Six segments of 2 to 12 ms with mixed curvatures (two straight, which the
// binary64 stepper evaluates by its polynomial), looping over all six.
template <class Real>
std::vector<Real> looping_controls() {
  // kSegments - 1 is a constant expression, so 5 converts to Real inside the braces; a runtime
  // count would be a narrowing error. Ten values come first, then three per segment: 28 in all.
  std::vector<Real> c{0, 1, 2, 0, kSegments - 1, 0, kSegments - 1, 1, 1, 0};
  const double segments[kSegments][3] = {{2, 1, 3},  {5, 0.4, 0},    {8, 0.8, -2},
                                         {12, 0, 0}, {3, -0.5, 5.5}, {6, 0.1, -0.7}};
  for (const auto& s : segments) {
    // The first column adds up to 36 ms, so at 48 kHz one pass over the six segments takes 1728
    // iterations.
    for (double v : s) c.push_back(static_cast<Real>(v));
  }
  return c;
}

void binary32_engine(benchmark::State& state) {
  const auto controls = looping_controls<float>();
  FunctionEngine engine = function_engine_new(48000.0, FunctionMode::Gated, kSegments, controls);
  const float inputs[kFunctionInputs] = {1, 0, 0, 0, 0};
  float outputs[kFunctionOutputs];
  for (auto _ : state) {
    function_generator_step(engine, inputs, controls, outputs);
    benchmark::DoNotOptimize(outputs[0]);
  }
}

void binary64_engine(benchmark::State& state) {
  const auto controls = looping_controls<double>();
  NativeFunctionEngine engine =
      native_function_engine_new(48000.0, FunctionMode::Gated, kSegments, controls);
  const double inputs[kFunctionInputs] = {1, 0, 0, 0, 0};
  double outputs[kFunctionOutputs];
  for (auto _ : state) {
    native_function_generator_step(engine, inputs, controls, outputs);
    benchmark::DoNotOptimize(outputs[0]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // print_ratio below names the runs by these same strings, so a rename has to be made in both
  // places.
  benchmark::RegisterBenchmark("function_generator/6_segments_looping/binary32", binary32_engine);
  benchmark::RegisterBenchmark("function_generator/6_segments_looping/binary64", binary64_engine);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nns per sample above (one sample per iteration)\nratios (same run)\n");
  reporter.print_ratio("function_generator/6_segments_looping/binary64",
                       "function_generator/6_segments_looping/binary32");
  std::printf("\nstate bytes per kind (engine, plus its segment list)\n");
  std::printf("  %-28s %zu + %zu per segment\n", "FunctionGenerator", sizeof(FunctionEngine),
              sizeof(FunctionSegment));
  std::printf("  %-28s %zu + %zu per segment\n", "NativeFunctionGenerator",
              sizeof(NativeFunctionEngine), sizeof(FunctionSegment64));
  return 0;
}
