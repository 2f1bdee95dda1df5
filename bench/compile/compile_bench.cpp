// Time to compile the largest graph a patch may hold (128 nodes, 512
// cables, 2048 modulations, 8 macros with 512 routes) and the base preset,
// with and without a synthesis budget. Each run reports the microseconds per
// compile and the program's complete storage (bytes and allocations).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace {

using namespace veltrane;

synth::Patch base_patch() { return synth::build_preset_modular_warm_poly(); }

void compile_loop(benchmark::State& state, const synth::Patch& patch, bool budgeted) {
  const auto budget =
      budgeted ? storage::new_synthesis_budget(storage::kSynthesisBudgetLimits) : nullptr;
  storage::StorageSize complete;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto program = synth::compile_patch(patch, nullptr, budget);
    if (!program) {
      state.SkipWithError(synth::fmt_patch_document_error(program.error()).c_str());
      return;
    }
    complete = (*program)->storage_size;
    benchmark::DoNotOptimize(program);
  }
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["us_per_compile"] = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["complete_bytes"] = static_cast<double>(complete.bytes);
  state.counters["complete_allocations"] = static_cast<double>(complete.allocations);
}

void BM_CompileMaximal(benchmark::State& state) {
  static const synth::Patch patch = synth::test::maximal_patch();
  compile_loop(state, patch, state.range(0) != 0);
}
BENCHMARK(BM_CompileMaximal)->ArgName("budget")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CompileBasePreset(benchmark::State& state) {
  static const synth::Patch patch = base_patch();
  compile_loop(state, patch, state.range(0) != 0);
}
BENCHMARK(BM_CompileBasePreset)->ArgName("budget")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
