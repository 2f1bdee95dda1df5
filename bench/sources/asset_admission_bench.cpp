// Cost of admitting a patch's assets as a compile does: a patch of 16 stereo
// samples planned and claimed with a budget (each payload built inside its
// share of one reservation) and without (built unreserved), with the bytes
// the budgeted claim reserves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

#include "core/dsp/sample_sinc.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/asset_admission.hpp"

namespace {

namespace synth = veltrane::synth;
namespace storage = veltrane::storage;

const synth::Patch& sixteen_samples() {
  static const synth::Patch patch = [] {
    synth::Patch built;
    for (std::uint32_t id = 0; id < 16; ++id) {
      synth::SampleSpec spec{id, 48000, 440.0f, 2, {}, {}, {}};
      for (int i = 0; i < 2 * 8192; ++i) {
        spec.pcm.push_back(static_cast<float>(0.5 * std::sin(0.01 * (id + 1) * i)));
      }
      built.samples.push_back(std::move(spec));
    }
    return built;
  }();
  return patch;
}

void admit(benchmark::State& state, bool budgeted) {
  const synth::Patch& patch = sixteen_samples();
  const auto budget =
      budgeted ? storage::new_synthesis_budget(storage::kSynthesisBudgetLimits) : nullptr;
  // The sinc table behind every pyramid is built once per process, not per
  // admission.
  benchmark::DoNotOptimize(veltrane::dsp::ordered_sinc_reader());
  std::uint64_t reserved = 0;
  for (auto _ : state) {
    auto claim = synth::plan_patch_assets(patch, nullptr, budget);
    std::optional<storage::SynthesisReservation> lease;
    if (budget != nullptr) {
      reserved = claim->storage().bytes;
      lease = std::move(*storage::try_reserve_synthesis_resources(budget, claim->storage()));
    }
    auto sources = synth::claim_source_assets(*claim, nullptr, std::move(lease));
    benchmark::DoNotOptimize(sources);
  }
  state.counters["reserved_bytes"] = static_cast<double>(reserved);
}

BENCHMARK_CAPTURE(admit, budgeted, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(admit, unbudgeted, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
