// Bytes per node record for the nodes of the base preset ("Modular warm
// poly") at 48 kHz: the record itself (controls, inline processor state,
// overlay) and what its row places outside it (boxed state, control arrays,
// modulation storage). A node whose processor kind this build lacks reports
// its state as 0 outside the record and `kind_present` 0. Also the time of
// one binary32 dispatch of the dispatch's own kinds per node-sample.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/nodes/runtime/dispatch/core_kernels.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace {

using namespace veltrane;

void base_preset_record_bytes(benchmark::State& state) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) {
    state.SkipWithError(synth::fmt_patch_document_error(program.error()).c_str());
    return;
  }
  const auto rows = synth::plan_node_storage_rows(**program, 48000.0f);
  if (!rows) {
    state.SkipWithError("no storage rows");
    return;
  }
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  if (index >= rows->node_count) {
    state.SkipWithError("no such node");
    return;
  }
  const synth::NodeStorageRow row = synth::node_storage_row(*rows, index);
  for (auto _ : state) benchmark::DoNotOptimize(row.total);
  state.SetLabel(std::string(synth::processor_kind_name(row.processor.kind)));
  state.counters["record_bytes"] = static_cast<double>(sizeof(synth::NodeRuntimeRecord));
  state.counters["outside_bytes"] = static_cast<double>(row.total.bytes);
  state.counters["outside_allocations"] = static_cast<double>(row.total.allocations);
  state.counters["total_bytes"] =
      static_cast<double>(sizeof(synth::NodeRuntimeRecord) + row.total.bytes);
  state.counters["kind_present"] = row.kind_present ? 1.0 : 0.0;
}
BENCHMARK(base_preset_record_bytes)->DenseRange(0, 5)->Iterations(1);

template <synth::ProcessorKind Kind>
void dispatch_node_sample(benchmark::State& state) {
  synth::ProcessorState processor = [] {
    if constexpr (Kind == synth::ProcessorKind::WhiteNoise) {
      return synth::ProcessorStateAccess::make<Kind>(synth::white_noise_new(1), 0);
    } else {
      return synth::ProcessorStateAccess::make<Kind>({}, 0);
    }
  }();
  const synth::VoiceFrameInputs frame;
  const std::array<float, 1> controls{0.5f};
  std::array<float, 2> inputs{0.25f, 0.0f};
  std::array<float, 1> outputs{};
  synth::KernelArgs args;
  args.inputs = inputs;
  args.controls = controls;
  args.outputs = outputs;
  args.frame = &frame;
  for (auto _ : state) {
    inputs[1] = inputs[1] == 0.0f ? 1.0f : 0.0f;
    synth::dispatch_processor_f32(processor, args);
    benchmark::DoNotOptimize(outputs[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(dispatch_node_sample<synth::ProcessorKind::WhiteNoise>);
BENCHMARK(dispatch_node_sample<synth::ProcessorKind::SampleHold>);
BENCHMARK(dispatch_node_sample<synth::ProcessorKind::UnitDelay>);

}  // namespace

BENCHMARK_MAIN();
