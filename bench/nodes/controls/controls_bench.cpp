// Per node-sample cost of the control recurrence's refresh (moving and
// settled smoothers) and of the modulation overlay on dense lanes at each
// vector level, printed as a ratio to the scalar routine of the same run.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

// Refreshes or overlay steps per timed iteration. Retargeting the smoothers happens once per
// batch, so its cost is spread over 256 samples.
constexpr int kSamplesPerBatch = 256;

// The descriptors are identical, so the cost per control does not depend on which index is looked
// at. The targets of 1 and -1 used later lie well inside the range of -100 to 100.
std::vector<ParameterDescriptor> catalogue_of(std::size_t count, float smoothing_ms) {
  std::vector<ParameterDescriptor> catalogue(count);
  for (ParameterDescriptor& descriptor : catalogue) {
    descriptor.minimum = -100.0f;
    descriptor.maximum = 100.0f;
    descriptor.smoothing_ms = smoothing_ms;
  }
  return catalogue;
}

ControlRecurrence recurrence_of(const std::vector<ParameterDescriptor>& catalogue,
                                SmootherPrecision precision) {
  const std::vector<float> authored(catalogue.size(), 0.0f);
  // One smoother and one value per control, with the extra activity words sized from the same
  // count. All three must follow the catalogue's size.
  ControlStorageRow row;
  row.precision = precision;
  row.smoother_count = catalogue.size();
  row.value_count = catalogue.size();
  row.extra_active_words = control_activity_words(catalogue.size());
  return build_control_recurrence(catalogue, 48000.0f, std::span<const float>(authored), row);
}

void set_all_targets(ControlRecurrence& recurrence, std::size_t count, float target,
                     SmootherPrecision precision) {
  for (std::size_t i = 0; i < count; ++i) {
    control_recurrence_set_target(recurrence, i,
                                  precision == SmootherPrecision::Binary32
                                      ? ParameterValue::binary32(target)
                                      : ParameterValue::binary64(target));
  }
}

void set_rate(benchmark::State& state) {
  // Seconds per node-sample, printed with an SI prefix (n for ns).
  state.counters["per_node_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSamplesPerBatch,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: control count, moving (1) or settled (0), precision.
void BM_refresh(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool moving = state.range(1) != 0;
  // The argument is cast straight to the enum, so the 0, 1 and 2 in the registration must be the
  // underlying values of SmootherPrecision.
  const auto precision = static_cast<SmootherPrecision>(state.range(2));
  // A batch of 256 samples at 48 kHz lasts about 5.3 ms, far less than the 1000 ms of smoothing,
  // so the smoothers do not arrive before the next retarget.
  const std::vector<ParameterDescriptor> catalogue = catalogue_of(count, 1000.0f);
  ControlRecurrence recurrence = recurrence_of(catalogue, precision);
  control_recurrence_refresh(recurrence);
  float target = 1.0f;
  for (auto _ : state) {
    if (moving) {
      // A far target keeps every smoother moving through the batch.
      set_all_targets(recurrence, count, target, precision);
      // Flipping the sign makes each batch's target differ from the last one. With a constant
      // target the smoothers would settle in the end and the run would measure the wrong case.
      target = -target;
    }
    for (int sample = 0; sample < kSamplesPerBatch; ++sample) {
      control_recurrence_refresh(recurrence);
    }
    benchmark::DoNotOptimize(recurrence.values.data());
  }
  set_rate(state);
}
// Two counts, two motions and three precisions give twelve runs. The order of the lists must match
// the range indices read in BM_refresh.
BENCHMARK(BM_refresh)
    ->ArgNames({"controls", "moving", "precision"})
    ->ArgsProduct({{8, 34}, {1, 0}, {0, 1, 2}});

// The catalogue is declared before the recurrence because members are initialised in declaration
// order and the recurrence is built from it. The overlay is optional since it can only be built in
// the constructor body, once the plan exists.
struct DenseNode {
  std::vector<ParameterDescriptor> catalogue;
  ModulationPlan plan;
  ControlRecurrence recurrence;
  std::optional<EffectiveOverlay> overlay;
  std::vector<float> signals{0.25f, -0.5f, 0.0f};

  DenseNode(std::size_t targets, DenseKernel kernel)
      : catalogue(catalogue_of(targets, 1000.0f)),
        recurrence(recurrence_of(catalogue, SmootherPrecision::Binary32)) {
    ModulationPlanSpec spec;
    // Two shared expressions: the overlay keeps a scratch and the dense
    // routine applies the lane.
    spec.expressions.push_back(
        {{{ModulationWeight::binary32(2.0f), ModulationWeight::binary32(0.0f), 0}}, false});
    spec.expressions.push_back(
        {{{ModulationWeight::binary32(1.0f), ModulationWeight::binary32(0.5f), 1},
          {ModulationWeight::binary32(3.0f), ModulationWeight::binary32(0.0f), 2}},
         true});
    ModulationLaneSpec lane{0, {}};
    // Targets alternate between the two expressions: with eight targets, each expression serves
    // four. Even the smallest count used, four, gives each expression two targets, so both stay
    // shared.
    for (std::size_t k = 0; k < targets; ++k) lane.expressions.push_back(k % 2);
    spec.lanes.push_back(lane);
    plan = build_modulation_plan(spec);
    overlay =
        build_effective_overlay(plan, modulation_storage_row(plan, false), catalogue, 48000.0f);
    // Set after building, so the benchmark argument decides which routine runs. Callers must first
    // check that the processor supports it.
    overlay->kernel = kernel;
  }
};

// Indexed by the integer value of DenseKernel, so the order here must follow that enum: 0 scalar,
// 1 AVX2, 2 AVX-512F.
constexpr cpu::VectorLevel kLevelOf[] = {cpu::VectorLevel::Scalar, cpu::VectorLevel::Avx2,
                                         cpu::VectorLevel::Avx512f};

bool skip_unsupported(benchmark::State& state, DenseKernel kernel) {
  // The comparison relies on VectorLevel being ordered from least to most capable. Running a
  // kernel above the detected level could stop the process with an illegal instruction, so callers
  // return before building a node or entering the loop.
  if (cpu::detected_vector_level() >= kLevelOf[static_cast<int>(kernel)]) return false;
  state.SkipWithError("vector level not supported");
  return true;
}

// Arguments: target count, kernel. Restore and apply with settled smoothers.
void BM_overlay_restore_apply(benchmark::State& state) {
  const auto kernel = static_cast<DenseKernel>(state.range(1));
  if (skip_unsupported(state, kernel)) return;
  DenseNode node(static_cast<std::size_t>(state.range(0)), kernel);
  control_recurrence_refresh(node.recurrence);
  for (auto _ : state) {
    for (int sample = 0; sample < kSamplesPerBatch; ++sample) {
      // Restore runs first so that each sample undoes the previous sample's modulation before a
      // new one is applied. The first restore of the run comes before any apply.
      effective_overlay_restore_f32(*node.overlay, node.recurrence.values.span());
      effective_overlay_apply_f32(*node.overlay, node.recurrence.values.span(), node.signals);
    }
    benchmark::DoNotOptimize(node.recurrence.values.data());
  }
  set_rate(state);
}

// Restore alone (the applied flag set again each sample).
void BM_overlay_restore(benchmark::State& state) {
  const auto kernel = static_cast<DenseKernel>(state.range(1));
  if (skip_unsupported(state, kernel)) return;
  DenseNode node(static_cast<std::size_t>(state.range(0)), kernel);
  // One apply before timing gives the overlay something to restore. The loop then repeats only the
  // restore.
  effective_overlay_apply_f32(*node.overlay, node.recurrence.values.span(), node.signals);
  for (auto _ : state) {
    for (int sample = 0; sample < kSamplesPerBatch; ++sample) {
      // Without this, restores after the first would find nothing applied and the loop would time
      // an early exit. The store itself is part of the measured time.
      node.overlay->applied = true;
      effective_overlay_restore_f32(*node.overlay, node.recurrence.values.span());
    }
    benchmark::DoNotOptimize(node.recurrence.values.data());
  }
  set_rate(state);
}

// The whole per-sample control step with every smoother moving: restore,
// refresh, apply.
void BM_overlay_refresh(benchmark::State& state) {
  const auto kernel = static_cast<DenseKernel>(state.range(1));
  if (skip_unsupported(state, kernel)) return;
  const auto targets = static_cast<std::size_t>(state.range(0));
  DenseNode node(targets, kernel);
  float target = 1.0f;
  for (auto _ : state) {
    // Retargeting is inside the timed region, with one call per target in each batch. At 64
    // targets that is 64 calls against 256 control steps.
    set_all_targets(node.recurrence, targets, target, SmootherPrecision::Binary32);
    target = -target;
    for (int sample = 0; sample < kSamplesPerBatch; ++sample) {
      control_recurrence_apply_f32(node.recurrence, *node.overlay, node.signals);
    }
    benchmark::DoNotOptimize(node.recurrence.values.data());
  }
  set_rate(state);
}

// Twelve runs for each name. The argument names and their order also form the run names, such as
// BM_overlay_restore/targets:8/kernel:1, which main rebuilds as strings.
#define VT_OVERLAY_BENCH(name) \
  BENCHMARK(name)->ArgNames({"targets", "kernel"})->ArgsProduct({{4, 8, 16, 64}, {0, 1, 2}})
VT_OVERLAY_BENCH(BM_overlay_restore);
VT_OVERLAY_BENCH(BM_overlay_restore_apply);
VT_OVERLAY_BENCH(BM_overlay_refresh);

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nVector routines against the scalar routine (time ratio):\n");
  for (const char* name :
       {"BM_overlay_restore", "BM_overlay_restore_apply", "BM_overlay_refresh"}) {
    for (const int targets : {4, 8, 16, 64}) {
      const std::string base =
          std::string(name) + "/targets:" + std::to_string(targets) + "/kernel:";
      // Kernel 0 is the scalar routine and serves as the reference for both vector kernels, at the
      // same target count. A ratio below 1 means the vector routine is faster.
      reporter.print_ratio(base + "1", base + "0", 44);
      reporter.print_ratio(base + "2", base + "0", 44);
    }
  }
  benchmark::Shutdown();
  return 0;
}
