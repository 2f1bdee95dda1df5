// Mapping continuation costs. Deriving the continuation from a running
// 128-node program (128 nodes, 512 cables, 2048 modulations, 8 macros with
// 512 routes) to a newly compiled one, in nanoseconds per derivation: against
// an identical program (the shape test and the value walk, nothing to write)
// and against one whose every mixer gain and macro value changed.
#include <benchmark/benchmark.h>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace {

using namespace veltrane;

synth::SharedProgram compile_or_empty(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch);
  return program ? std::move(*program) : synth::SharedProgram();
}

// Every mixer's first gain and every macro value moved.
synth::Patch edited_maximal_patch() {
  synth::Patch patch = synth::test::maximal_patch();
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.kind.tag() != synth::NodeKindTag::Mixer) continue;
    synth::parameter_values_set(node.parameters,
                                synth::ParameterId::fixed(synth::ParameterKind::Gain1),
                                synth::ParameterValue::binary32(0.375f));
  }
  for (synth::MacroSpec& macro : patch.macros) macro.value = synth::MappingValue::binary32(0.75f);
  return patch;
}

void BM_DeriveProgramRebind(benchmark::State& state) {
  const synth::SharedProgram source = compile_or_empty(synth::test::maximal_patch());
  const synth::SharedProgram target =
      compile_or_empty(state.range(0) != 0 ? edited_maximal_patch() : synth::test::maximal_patch());
  if (!source || !target) {
    state.SkipWithError("the 128-node patch does not compile");
    return;
  }
  std::size_t updates = 0;
  for (auto _ : state) {
    auto continuation = synth::derive_program_rebind(source, target);
    if (!continuation) {
      state.SkipWithError("the programs differ in shape");
      return;
    }
    updates = continuation->updates.size();
    benchmark::DoNotOptimize(continuation);
  }
  state.counters["nodes"] = static_cast<double>(target->node_count());
  state.counters["updates"] = static_cast<double>(updates);
}
BENCHMARK(BM_DeriveProgramRebind)
    ->ArgName("values_changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
