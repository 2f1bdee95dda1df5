// Cost of the catalogue paths that run per control change: list selection
// and lookup, clamping and position mapping (ns per call).
#include <benchmark/benchmark.h>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;

// Times single catalogue operations on the control path: finding a descriptor by kind and id or by
// name, clamping a value, and mapping between value and position. Lookups build their keys before
// the loop, so only the search is timed. The numeric benchmarks share one filter cutoff descriptor
// and pass the same 48000 to each call, which makes their times comparable.
void BM_LookupFixedKind(benchmark::State& state) {
  const NodeKind kind{NodeKind::Granular{0, 8}};
  const ParameterId key = ParameterId::fixed(K::PositionCvAmount);  // last of 27 entries
  for (auto _ : state) {
    benchmark::DoNotOptimize(parameter_descriptor_for(kind, key));
  }
}
BENCHMARK(BM_LookupFixedKind);

void BM_LookupFamilyMember(benchmark::State& state) {
  const NodeKind kind{NodeKind::FunctionGenerator{64, FunctionGeneratorMode::Gated}};
  // Indices start at zero, so 63 is the last member for a generator made with 64.
  const ParameterId key = ParameterId::member(K::SegmentCurve, 63);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parameter_descriptor_for(kind, key));
  }
}
BENCHMARK(BM_LookupFamilyMember);

void BM_LookupByName(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(parameter_from_name("partial_envelope_retrigger_64"));
    benchmark::DoNotOptimize(parameter_from_name("sync_strength"));
  }
  // Each iteration does two lookups, so items per second counts names, not iterations.
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_LookupByName);

const ParameterDescriptor& cutoff() {
  // The result is dereferenced unchecked: the filter kind must keep a Cutoff entry for these
  // benchmarks to run.
  return *parameter_descriptor_for(NodeKindTag::Filter, 0, ParameterId::fixed(K::Cutoff));
}

void BM_ClampF32(benchmark::State& state) {
  const ParameterDescriptor& descriptor = cutoff();
  float value = 100.0f;
  for (auto _ : state) {
    // Makes the compiler assume the input may have changed, so it can't compute the result once
    // and reuse it.
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(parameter_descriptor_clamp_f32(descriptor, value, 48000.0f));
  }
}
BENCHMARK(BM_ClampF32);

void BM_ToPositionF32(benchmark::State& state) {
  const ParameterDescriptor& descriptor = cutoff();
  float value = 1000.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(parameter_descriptor_to_position_f32(descriptor, value, 48000.0f));
  }
}
BENCHMARK(BM_ToPositionF32);

void BM_FromPositionF32(benchmark::State& state) {
  const ParameterDescriptor& descriptor = cutoff();
  float position = 0.4f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(
        parameter_descriptor_from_position_f32(descriptor, position, 48000.0f));
  }
}
BENCHMARK(BM_FromPositionF32);

void BM_PositionRoundTripF64(benchmark::State& state) {
  const ParameterDescriptor& descriptor = cutoff();
  ParameterValue value = ParameterValue::binary64(1000.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    // The position feeds straight into the inverse mapping, so one iteration costs both
    // directions.
    const ParameterValue position = parameter_descriptor_to_position(descriptor, value, 48000.0f);
    benchmark::DoNotOptimize(parameter_descriptor_from_position(descriptor, position, 48000.0f));
  }
}
BENCHMARK(BM_PositionRoundTripF64);

}  // namespace
}  // namespace veltrane::synth

BENCHMARK_MAIN();
