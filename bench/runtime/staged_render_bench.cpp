// The staged block render against the plain one: a 64-voice host of the
// saw -> state variable filter -> vca -> output patch (binary32 signals) at
// 48 kHz renders 10 s in 256-frame blocks, plainly and frame by frame
// through its staged view (each frame saved, rendered ahead and accepted),
// with 4 and with 64 voices sounding, and with one rollback per block.
// Reported per frame of the host, with the ratio to the plain render and
// the memory of the staged storage.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "tests/synth/instruments/host/fixture_patches.hpp"

namespace veltrane::synth {
namespace {

constexpr float kStagedBenchRate = 48000.0f;
constexpr std::uint64_t kStagedBenchVoices = 64;
constexpr std::size_t kStagedBenchFrames = 480000;
constexpr std::size_t kStagedBenchBlock = 256;

// The fixture with its ladder replaced by a state variable filter and a
// vca before the output.
Patch staged_bench_patch() {
  Patch patch = test::fixture_patch();
  for (NodeSpec& node : patch.nodes) {
    if (node.id == 2) node = test::node_of(2, NodeKindTag::StateVariableFilter);
  }
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 3, 0), test::cable(3, 0, 0, 0)};
  return patch;
}

std::unique_ptr<ModularHostInstrument> staged_bench_host(bool staged, std::int64_t sounding) {
  auto program = compile_patch(staged_bench_patch());
  if (!program) return nullptr;
  const auto budget = storage::new_synthesis_budget({1ull << 34, 1 << 22});
  auto host = build_modular_host_within_budget(std::move(*program), kStagedBenchRate,
                                               kStagedBenchVoices, budget, staged);
  if (!host) return nullptr;
  for (std::int64_t v = 0; v < sounding; ++v) {
    (*host)->note_on(static_cast<std::uint8_t>(36 + v), 0.0f, 0.8f);
  }
  return std::move(*host);
}

void staged_bench_report(benchmark::State& state, double seconds) {
  state.counters["ns_per_frame"] =
      seconds * 1e9 / static_cast<double>(state.iterations()) / kStagedBenchFrames;
}

// Args: sounding voices.
void BM_PlainBlock(benchmark::State& state) {
  std::array<float, kStagedBenchBlock> left{}, right{};
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = staged_bench_host(false, state.range(0));
    if (!host) {
      state.SkipWithError("no host");
      return;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kStagedBenchFrames; at += kStagedBenchBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      host->render(left, right);
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  staged_bench_report(state, seconds);
}

// Args: sounding voices, rollbacks per block (0 or 1).
void BM_StagedBlock(benchmark::State& state) {
  std::array<float, kStagedBenchBlock> left{}, right{};
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = staged_bench_host(true, state.range(0));
    if (!host) {
      state.SkipWithError("no host");
      return;
    }
    StagedBlockRender* view = host->staged_renderer();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kStagedBenchFrames; at += kStagedBenchBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      view->begin(host->musical_clock(), kStagedBenchBlock);
      for (std::size_t i = 0; i < kStagedBenchBlock; ++i) {
        if (state.range(1) != 0 && i == kStagedBenchBlock / 2) {
          view->step();
          view->rollback();
        }
        view->step();
        view->accept();
      }
      const StagedOutput out = view->staged_output();
      for (std::size_t i = 0; i < out.left.size(); ++i) {
        left[i] += out.left[i];
        right[i] += out.right[i];
      }
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  staged_bench_report(state, seconds);
}

BENCHMARK(BM_PlainBlock)->Arg(4)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagedBlock)
    ->Args({4, 0})
    ->Args({64, 0})
    ->Args({4, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void print_staged_memory() {
  auto program = compile_patch(staged_bench_patch());
  if (!program) return;
  const auto plan = plan_modular_host_storage(**program, kStagedBenchRate, kStagedBenchVoices, true,
                                              sizeof(mono::MonoVoiceSlot));
  if (!plan) return;
  std::printf("live host: %llu bytes in %llu allocations; staged storage record %zu bytes\n",
              static_cast<unsigned long long>(plan->live.bytes),
              static_cast<unsigned long long>(plan->live.allocations), sizeof(StagedStorage));
  std::printf("twin as planned: %llu bytes in %llu allocations\n",
              static_cast<unsigned long long>(plan->twin.bytes),
              static_cast<unsigned long long>(plan->twin.allocations));
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* voices : {"4", "64"}) {
    for (const char* rollbacks : {"0", "1"}) {
      reporter.print_ratio(
          std::string("BM_StagedBlock/") + voices + "/" + rollbacks + "/iterations:1",
          std::string("BM_PlainBlock/") + voices + "/iterations:1");
    }
  }
  veltrane::synth::print_staged_memory();
  benchmark::Shutdown();
  return 0;
}
