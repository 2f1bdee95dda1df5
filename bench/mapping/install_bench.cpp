// Mapping continuation costs. Deriving the continuation from a running
// 128-node program (128 nodes, 512 cables, 2048 modulations, 8 macros with
// 512 routes) to a newly compiled one, in nanoseconds per derivation: against
// an identical program (the shape test and the value walk, nothing to write)
// and against one whose every mixer gain and macro value changed.
//
// The audio-thread commit: a 64-voice host of the same program preflights
// and installs a prepared mapping (every modulated node rebinds in every
// voice, then every parameter is re-evaluated), in nanoseconds per commit,
// beside a plain loop that exchanges as many pointers as the commit
// exchanges bindings and programs.
#include <benchmark/benchmark.h>

#include <array>
#include <utility>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"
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

constexpr std::uint64_t kCommitVoices = 64;
constexpr std::size_t kBatch = 16;

// Planned nodes times voices, plus one program per voice and the host's.
std::size_t exchanged_pointers(const synth::PreparedMappingInstall& install) {
  return install.planned_nodes.size() * kCommitVoices + kCommitVoices + 1;
}

void BM_CommitMappingInstall(benchmark::State& state) {
  const synth::SharedProgram first = compile_or_empty(synth::test::maximal_patch());
  const synth::SharedProgram second = compile_or_empty(edited_maximal_patch());
  if (!first || !second || !synth::modular_host_admits(*first)) {
    state.SkipWithError("the 128-node patch does not build a host");
    return;
  }
  auto host = synth::build_modular_host(first.clone(), 48000.0f, kCommitVoices);
  // Commits alternate between the two programs, so each record is prepared
  // against the program the host will hold when its turn comes.
  std::vector<std::unique_ptr<synth::PreparedMappingInstall>> batch(kBatch);
  std::size_t pointers = 0;
  bool holds_first = true;
  for (auto _ : state) {
    state.PauseTiming();
    bool from_first = holds_first;
    for (auto& record : batch) {
      auto prepared =
          synth::prepare_mapping_install(from_first ? first : second, from_first ? second : first,
                                         48000.0f, kCommitVoices, false, nullptr);
      if (!prepared) {
        state.SkipWithError("the programs differ in shape");
        return;
      }
      record = std::move(*prepared);
      from_first = !from_first;
    }
    pointers = exchanged_pointers(*batch[0]);
    state.ResumeTiming();
    for (auto& record : batch) {
      if (host->preflight_mapping_install(*record) != synth::kMappingInstallInstalled ||
          host->install_mapping(*record) != synth::kMappingInstallInstalled) {
        state.SkipWithError("the commit was refused");
        return;
      }
    }
    holds_first = from_first;
    state.PauseTiming();
    for (auto& record : batch) record.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
  state.counters["planned_nodes"] = static_cast<double>(pointers / kCommitVoices - 1);
  state.counters["ns_per_commit"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommitMappingInstall)->Name("commit/host")->Unit(benchmark::kNanosecond);

// As many pointer exchanges per commit as the host's commit makes, with the
// same batch and pauses.
void BM_PointerExchangeLoop(benchmark::State& state) {
  const synth::SharedProgram first = compile_or_empty(synth::test::maximal_patch());
  const synth::SharedProgram second = compile_or_empty(edited_maximal_patch());
  if (!first || !second) {
    state.SkipWithError("the 128-node patch does not compile");
    return;
  }
  auto prepared =
      synth::prepare_mapping_install(first, second, 48000.0f, kCommitVoices, false, nullptr);
  if (!prepared) {
    state.SkipWithError("the programs differ in shape");
    return;
  }
  const std::size_t count = exchanged_pointers(**prepared);
  std::vector<const void*> slots(count), record(count);
  for (std::size_t i = 0; i < count; ++i) {
    slots[i] = &slots[i];
    record[i] = &record[i];
  }
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
    for (std::size_t b = 0; b < kBatch; ++b) {
      for (std::size_t i = 0; i < count; ++i) std::swap(slots[i], record[i]);
      benchmark::ClobberMemory();
    }
    state.PauseTiming();
    state.ResumeTiming();
  }
  state.counters["ns_per_commit"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointerExchangeLoop)->Name("commit/pointer_loop")->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("commit/host", "commit/pointer_loop");
  benchmark::Shutdown();
  return 0;
}
