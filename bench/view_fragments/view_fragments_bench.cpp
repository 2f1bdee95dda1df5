// The shell's small computations for the views, each as a ratio to the
// plain loop it builds on: the glyph curve samplers per point against a
// plain sinf loop over the same positions (with the allocations of one call
// counted, which must be none), the response plots' frequency grid
// against a plain exp loop, and the variation target rows of a large patch
// rebuilt after one module changed against building them all again.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/views/variations/variation_targets.hpp"
#include "app/workbench/glyphs/curve_samplers.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"

namespace {

using namespace veltrane;

// Times the curve samplers, the frequency grid and the rebuilding of variation target rows, each
// beside a simpler computation of the same size. The benchmarks prepare positions and reserved
// output lists before their loops, and most check the result so that a fast but wrong answer is
// reported as an error. Both target row benchmarks share variation_target_rebuild and differ only
// in what they hand over from the earlier patch. After the run main pairs the recorded times by
// name and count, then measures allocations in a separate pass.
std::vector<float> shape_positions(std::int64_t count) {
  std::vector<float> positions;
  for (std::int64_t i = 0; i < count; ++i) {
    // Runs from 0 to 1 with both ends included: 33 positions lie 1/32 apart. The count must be at
    // least 2, since 1 would divide zero by zero.
    positions.push_back(static_cast<float>(i) / static_cast<float>(count - 1));
  }
  return positions;
}

// The same even spacing as shape_positions, in double precision for the samplers that take
// doubles.
std::vector<double> transfer_positions(std::int64_t count) {
  std::vector<double> positions;
  for (std::int64_t i = 0; i < count; ++i) {
    positions.push_back(static_cast<double>(i) / static_cast<double>(count - 1));
  }
  return positions;
}

const workbench::PeriodicShapeSettings kSine{3.0f, 0.125f, workbench::PeriodicShape::Sine, 0.5f,
                                             0.4f};
const workbench::FoldingTransferSettings kFold{2.5, 0.1, 0.8, 0.75f, 0.9f, 0.0f};

// The sampler must have filled every position and stayed inside the glyph.
bool filled(const std::vector<ui::Vec2>& points, std::size_t count) {
  if (points.size() != count) return false;
  for (const ui::Vec2& p : points) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(p.y >= 0.0f && p.y <= 1.0f)) return false;
  }
  return true;
}

void BM_PeriodicShapeSampler(benchmark::State& state) {
  const std::vector<float> positions = shape_positions(state.range(0));
  std::vector<ui::Vec2> points;
  // The list is reserved once and reused by each call, so growing it is not part of the measured
  // time.
  points.reserve(positions.size());
  for (auto _ : state) {
    workbench::sample_periodic_shape(positions, kSine, points);
    benchmark::DoNotOptimize(points.data());
    // Makes the compiler treat the points as read, so the writes of one iteration cannot be
    // dropped because the next one overwrites them.
    benchmark::ClobberMemory();
  }
  // Checked after the loop to keep it out of the timing. It also shows that a call replaces the
  // earlier points: if calls appended, two iterations would already leave twice the expected size.
  if (!filled(points, positions.size())) state.SkipWithError("sampler left points out");
  // Counts positions, not calls, so the rates at 33 and 513 positions can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PeriodicShapeSampler)->Arg(33)->Arg(513);

void BM_FoldingTransferSampler(benchmark::State& state) {
  const std::vector<double> positions = transfer_positions(state.range(0));
  std::vector<ui::Vec2> points;
  points.reserve(positions.size());
  for (auto _ : state) {
    workbench::sample_folding_transfer(positions, kFold, points);
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
  if (!filled(points, positions.size())) state.SkipWithError("sampler left points out");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FoldingTransferSampler)->Arg(33)->Arg(513);

void BM_ResponseCurveSampler(benchmark::State& state) {
  const std::vector<double> positions = transfer_positions(state.range(0));
  std::vector<ui::Vec2> points;
  points.reserve(positions.size());
  for (auto _ : state) {
    workbench::sample_response_curve(
        positions, 1.0, [](double x) { return 4.0 * x * x; }, points);
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
  if (!filled(points, positions.size())) state.SkipWithError("sampler left points out");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResponseCurveSampler)->Arg(33)->Arg(513);

// The reference: sinf at every position into a reserved list.
void BM_PlainSinf(benchmark::State& state) {
  const std::vector<float> positions = shape_positions(state.range(0));
  // Sized in advance and written by index, so the reference has no list handling at all, only the
  // sine and the store.
  std::vector<float> values(positions.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      values[i] = std::sin(2.0f * std::numbers::pi_v<float> * positions[i]);
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainSinf)->Arg(33)->Arg(513);

void BM_ResponseFrequencyGrid(benchmark::State& state) {
  const double lo = std::log(20.0);
  const double hi = std::log(20000.0);
  std::vector<double> grid;
  grid.reserve(97);
  for (auto _ : state) {
    workbench::response_frequency_grid(lo, hi, 0, 96, {}, grid);
    benchmark::DoNotOptimize(grid.data());
    benchmark::ClobberMemory();
  }
  // The size is tested first because grid[96] exists only in a full grid. The negated comparison
  // also turns down a NaN.
  if (grid.size() != 97 || !(std::fabs(grid[96] - 20000.0) < 1e-6)) {
    state.SkipWithError("grid is not 20 Hz to 20 kHz in 97 points");
  }
  state.SetItemsProcessed(state.iterations() * 97);
}
BENCHMARK(BM_ResponseFrequencyGrid);

void BM_PlainExp(benchmark::State& state) {
  const double lo = std::log(20.0);
  const double hi = std::log(20000.0);
  std::vector<double> values(97);
  for (auto _ : state) {
    for (std::size_t n = 0; n < values.size(); ++n) {
      // Equal steps in the logarithm give equal frequency ratios: n = 0 gives 20, n = 48 gives the
      // geometric mean of about 632.5 and n = 96 gives 20000.
      values[n] = std::exp(lo + (hi - lo) * static_cast<double>(n) / 96.0);
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 97);
}
BENCHMARK(BM_PlainExp);

// Allocations of one call of each sampler into a reserved list.
void print_sampler_allocations() {
  for (const std::int64_t count : {33, 513}) {
    const std::vector<float> shape = shape_positions(count);
    const std::vector<double> transfer = transfer_positions(count);
    std::vector<ui::Vec2> points;
    points.reserve(static_cast<std::size_t>(count));
    // Starts after the inputs are built and the output is reserved, so it sees only the three
    // sampler calls and the filled() checks between them, which allocate nothing.
    bench::AllocationCounter counter;
    workbench::sample_periodic_shape(shape, kSine, points);
    const bool shape_filled = filled(points, shape.size());
    workbench::sample_folding_transfer(transfer, kFold, points);
    const bool transfer_filled = filled(points, transfer.size());
    workbench::sample_response_curve(
        transfer, 1.0, [](double x) { return x; }, points);
    const bool response_filled = filled(points, transfer.size());
    // The count is closed before any printing, since printf may allocate.
    const bench::AllocationTally tally = counter.finish();
    if (!shape_filled || !transfer_filled || !response_filled) {
      std::printf("samplers at %lld positions did not fill their points\n",
                  static_cast<long long>(count));
      continue;
    }
    // The tally covers three calls, so three allocations in all would print as 1.0.
    std::printf("allocations per sampler call at %lld positions: %.1f\n",
                static_cast<long long>(count), static_cast<double>(tally.allocations) / 3.0);
  }
}

// A 256-node patch of filters and additive oscillators, as the variations
// view meets a large sound.
std::vector<synth::NodeSpec> target_nodes() {
  std::vector<synth::NodeSpec> nodes;
  for (synth::NodeId id = 1; id <= 256; ++id) {
    synth::NodeSpec node;
    node.id = id;
    // Ids start at 1, so a node's index is its id minus 1. Even ids become filters and odd ids
    // additive oscillators, 128 of each.
    if (id % 2 == 0) {
      node.kind.payload = synth::NodeKind::Filter{};
    } else {
      node.kind.payload = synth::NodeKind::Additive{4};
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The rows of the patch with node 129 changed, rebuilt from the rows and
// signatures of the patch before the change (`incremental`), or from none.
void variation_target_rebuild(benchmark::State& state, bool incremental) {
  const std::vector<synth::NodeSpec> before = target_nodes();
  std::vector<synth::NodeSpec> after = before;
  // Index 128 holds node 129, which is odd and therefore additive; std::get would throw for a
  // filter. Its partials go from 4 to 8, the only difference between the two patches.
  std::get<synth::NodeKind::Additive>(after[128].kind.payload).partials = 8;
  const std::vector<app::VariationTargetRow> rows =
      app::collect_variation_target_rows(before, 48000, {}, {});
  const std::vector<app::NodeSignature> signatures = app::collect_node_signatures(before);
  // The row count of a build from nothing serves as the measure for both variants, so an
  // incremental rebuild that drops or doubles rows is caught.
  const std::size_t expected = app::collect_variation_target_rows(after, 48000, {}, {}).size();
  if (rows.empty() || expected == 0) return state.SkipWithError("the patch has no target rows");
  for (auto _ : state) {
    // Each rebuild is given its previous rows by move, so every iteration needs a new copy, made
    // while the clock is stopped.
    state.PauseTiming();
    std::vector<app::VariationTargetRow> previous =
        incremental ? rows : std::vector<app::VariationTargetRow>{};
    state.ResumeTiming();
    std::vector<app::VariationTargetRow> rebuilt = app::collect_variation_target_rows(
        after, 48000, std::move(previous),
        incremental ? std::span<const app::NodeSignature>(signatures)
                    : std::span<const app::NodeSignature>());
    if (rebuilt.size() != expected) return state.SkipWithError("the rebuild lost rows");
    benchmark::DoNotOptimize(rebuilt.data());
  }
  state.counters["rows"] = static_cast<double>(expected);
}

void BM_VariationTargetsOneChangedNode(benchmark::State& state) {
  variation_target_rebuild(state, true);
}
BENCHMARK(BM_VariationTargetsOneChangedNode);

void BM_VariationTargetsFullRebuild(benchmark::State& state) {
  variation_target_rebuild(state, false);
}
BENCHMARK(BM_VariationTargetsFullRebuild);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The count is the argument suffix of the benchmark names, so each sampler is set against the
  // sine loop over equally many positions. A new Arg value needs an entry here to get a ratio.
  for (const char* count : {"33", "513"}) {
    const std::string reference = std::string("BM_PlainSinf/") + count;
    reporter.print_ratio(std::string("BM_PeriodicShapeSampler/") + count, reference);
    reporter.print_ratio(std::string("BM_FoldingTransferSampler/") + count, reference);
    reporter.print_ratio(std::string("BM_ResponseCurveSampler/") + count, reference);
  }
  reporter.print_ratio("BM_ResponseFrequencyGrid", "BM_PlainExp");
  reporter.print_ratio("BM_VariationTargetsOneChangedNode", "BM_VariationTargetsFullRebuild");
  print_sampler_allocations();
  benchmark::Shutdown();
  return 0;
}
