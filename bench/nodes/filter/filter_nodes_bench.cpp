// Per-sample cost of the filter node kernels with unmodulated controls (the
// cost of the recurrences), the ladder node against the ladder core alone, and
// the state bytes each node kind holds per voice.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/filter/ladder.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"

namespace veltrane::synth {
namespace {

// The length of the input block and the factor in per_sample. Each benchmark steps through the
// whole block once per iteration, which keeps the two in agreement.
constexpr int kBlock = 256;
constexpr float kRate = 48000.0f;

// A fixed pseudo-random block in [-1, 1].
std::vector<float> block() {
  std::vector<float> out(kBlock);
  // The seed is set on each call, so every benchmark filters the same 256 samples and differences
  // in time do not come from the signal.
  std::uint32_t state = 0x9e3779b9u;
  for (float& value : out) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps 0 to -1 and the
    // largest value to 1 - 2^-23.
    value = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
  return out;
}

void per_sample(benchmark::State& state, std::size_t state_bytes) {
  // Elapsed time divided by 256 times the iterations, printed in seconds with an SI prefix.
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // A plain counter without flags, so the size is reported as it is and not scaled by time or
  // iterations.
  state.counters["state_bytes"] = static_cast<double>(state_bytes);
}

void filter_node(benchmark::State& state) {
  FilterNodeState node = filter_node_new(kRate, FilterMode::Lowpass);
  const std::array<float, 3> controls{1200, 0.5f, 0};
  // Only slot 0 is written in the loop. The remaining inputs stay zero for the whole run, and the
  // controls are constant too.
  std::array<float, 3> inputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      // This step returns its result, so the return value is what must be kept alive. The kernels
      // below write to an output array and keep that instead.
      benchmark::DoNotOptimize(filter_node_step(node, controls, inputs, 60));
    }
  }
  per_sample(state, sizeof(FilterNodeState));
}

void state_variable_filter(benchmark::State& state) {
  StateVariableFilterState node = state_variable_filter_new(kRate);
  const std::array<float, 8> controls{1200, 0.70710677f, 0, 1, 0, 0, 0, 0};
  std::array<float, 4> inputs{};
  std::array<float, 7> outputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      state_variable_filter_step(node, controls, inputs, 60, outputs);
      // Passing the whole array makes the compiler treat all seven outputs as used, so none of
      // their computations can be dropped.
      benchmark::DoNotOptimize(outputs);
    }
  }
  per_sample(state, sizeof(StateVariableFilterState));
}

void precise_state_variable_filter(benchmark::State& state) {
  PreciseStateVariableFilterState node = precise_state_variable_filter_new(kRate);
  // The float literal is widened to double, so this run has exactly the same setting as the single
  // precision one. That leaves arithmetic and state as the difference in their ratio.
  const std::array<double, 8> controls{1200, 0.70710677f, 0, 1, 0, 0, 0, 0};
  std::array<double, 4> inputs{};
  std::array<double, 7> outputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      precise_state_variable_filter_step(node, controls, inputs, 60, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  per_sample(state, sizeof(PreciseStateVariableFilterState));
}

void ladder_node(benchmark::State& state, float saturation) {
  LadderFilterState node = ladder_filter_new(kRate, LadderMode::Lowpass);
  // Slots 0, 1, 3 and 4 repeat the values that ladder_core passes to its update, which makes the
  // node and the core comparable. Change them in both places.
  const std::array<float, 8> controls{1200, 0.8f, 0, 6, saturation, 0, 24, 0};
  std::array<float, 4> inputs{};
  std::array<float, 8> outputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      ladder_filter_step(node, controls, inputs, 60, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  per_sample(state, sizeof(LadderFilterState));
}

// The same settings applied once: what the node adds is everything else.
void ladder_core(benchmark::State& state, float saturation) {
  filter::LadderFilter core = filter::ladder_new(kRate);
  // The update runs once, before timing, so the loop contains only the processing of samples. The
  // node's ratio to this run therefore includes whatever control handling it does on each step.
  filter::ladder_update_single(core, {1200, 0.8f, 6, saturation, 0});
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      benchmark::DoNotOptimize(filter::ladder_process_single(core, x));
    }
  }
  per_sample(state, sizeof(filter::LadderFilter));
}

// Has its own state type and takes binary64 controls and inputs. It is reported as a separate row
// and does not take part in the printed ratios.
void precise_ladder_node(benchmark::State& state, double saturation) {
  PreciseLadderFilterState node = precise_ladder_filter_new(kRate, LadderMode::Lowpass);
  const std::array<double, 8> controls{1200, 0.8, 0, 6, saturation, 0, 24, 0};
  std::array<double, 4> inputs{};
  std::array<double, 8> outputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      // The float sample stored in the line above widens exactly, so the signal equals the one
      // given to the single precision ladder.
      precise_ladder_filter_step(node, controls, inputs, 60, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  per_sample(state, sizeof(PreciseLadderFilterState));
}

void filter_bank_node(benchmark::State& state) {
  FilterBankNodeState node = filter_bank_node_new(kRate);
  // The eight listed values fill slots 0 to 7 and the rest start at zero. The loops below then
  // write slots 8 to 33, so the control count must be at least 34.
  std::array<float, kFilterBankControls> controls{0, 7, 1, 100, 7500, 0, 1, 0};
  // Fourteen slots, 8 to 21, are set to 1 and end just before the centres.
  for (std::size_t j = 8; j < 22; ++j) controls[j] = 1;
  const std::array<float, 12> centres{125,  175,  250,  350,  500,  700,
                                      1000, 1400, 2000, 2800, 4000, 5600};
  // The twelve centres go to slots 22 to 33 in rising order, from 125 to 5600.
  for (std::size_t j = 0; j < 12; ++j) controls[22 + j] = centres[j];
  std::array<float, kFilterBankInputs> inputs{};
  std::array<float, kFilterBankOutputs> outputs{};
  const std::vector<float> input = block();
  for (auto _ : state) {
    for (const float x : input) {
      inputs[0] = x;
      filter_bank_node_step(node, controls, inputs, 60, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  per_sample(state, sizeof(FilterBankNodeState));
}

void register_all() {
  benchmark::RegisterBenchmark("filter", filter_node);
  benchmark::RegisterBenchmark("state_variable_filter/single", state_variable_filter);
  benchmark::RegisterBenchmark("state_variable_filter/precise", precise_state_variable_filter);
  // The saturation is bound as an extra argument, so one function gives two rows. The suffix in
  // each name has to be kept in step with the value by hand.
  benchmark::RegisterBenchmark("ladder_filter/saturation_0", ladder_node, 0.0f);
  benchmark::RegisterBenchmark("ladder_filter/saturation_1", ladder_node, 1.0f);
  benchmark::RegisterBenchmark("ladder_core/saturation_0", ladder_core, 0.0f);
  benchmark::RegisterBenchmark("ladder_core/saturation_1", ladder_core, 1.0f);
  benchmark::RegisterBenchmark("ladder_filter/precise/saturation_1", precise_ladder_node, 1.0);
  benchmark::RegisterBenchmark("filter_bank", filter_bank_node);
}

void print_state_bytes() {
  std::printf("\nstate bytes per node\n");
  // The array length is written out, so a new kind needs the 6 raised as well. sizeof covers the
  // object itself and not any memory it may hold elsewhere.
  const std::array<std::pair<const char*, std::size_t>, 6> sizes{{
      {"Filter", sizeof(FilterNodeState)},
      {"StateVariableFilter", sizeof(StateVariableFilterState)},
      {"PreciseStateVariableFilter", sizeof(PreciseStateVariableFilterState)},
      {"LadderFilter", sizeof(LadderFilterState)},
      {"PreciseLadderFilter", sizeof(PreciseLadderFilterState)},
      {"FilterBank", sizeof(FilterBankNodeState)},
  }};
  for (const auto& [name, bytes] : sizes) std::printf("%-28s %6zu\n", name, bytes);
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Registration must precede RunSpecifiedBenchmarks, which runs only what is known by then.
  veltrane::synth::register_all();
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  // Node time over core time at equal saturation: 15 ns against 10 ns would print 1.5, so the part
  // above 1 is what the node adds around the ladder itself.
  reporter.print_ratio("ladder_filter/saturation_0", "ladder_core/saturation_0");
  reporter.print_ratio("ladder_filter/saturation_1", "ladder_core/saturation_1");
  reporter.print_ratio("state_variable_filter/precise", "state_variable_filter/single");
  veltrane::synth::print_state_bytes();
  return 0;
}
