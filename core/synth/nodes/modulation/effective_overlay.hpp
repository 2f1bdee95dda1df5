// Modulation of node parameters: a node's modulation plan (expressions of
// weighted voice signals and the controls they move, shared read-only by
// every voice of a program) and the per-voice overlay that lays the plan's
// values over the node's control slots each sample and takes them off again.
//
// Building a plan or an overlay allocates and runs off the audio thread.
// Apply, restore and copy allocate nothing and run on the audio thread; the
// overlay belongs to one voice and is never shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {

// Internal-error texts: overlay and plan disagree, which the compiler and the
// voice storage plan rule out.
inline constexpr std::string_view kModulationStorageTopology = "modulation storage topology";
inline constexpr std::string_view kModulationTargetCount = "modulation target count";
inline constexpr std::string_view kModulationExpressionCount = "modulation expression count";
inline constexpr std::string_view kModulationExpressionIndex =
    "assertion failed: plans.targets.iter().all(|p| p.expression < plans.sources.len())";
inline constexpr std::string_view kPlannedModulationTarget = "planned modulation target";
inline constexpr std::string_view kCompiledLegacyOffsetOwner =
    "internal error: entered unreachable code: compiled legacy offset owner";
inline constexpr std::string_view kCompiledNativeMappingScratch =
    "internal error: entered unreachable code: compiled native mapping scratch";
inline constexpr std::string_view kVoiceExpressionTable =
    "voice expression table must match its plan";
inline constexpr std::string_view kCompiledExpressionTable = "compiled expression table";
inline constexpr std::string_view kCompiledWideModulationBases = "compiled wide modulation bases";
inline constexpr std::string_view kColdSelectedDenseTargets = "cold-selected dense targets";
inline constexpr std::string_view kModulationBoundsOrder = "modulation bounds order";
inline constexpr std::string_view kCheckpointModulationParameterDomain =
    "internal error: entered unreachable code: checkpoint modulation parameter domain";
inline constexpr std::string_view kCheckpointOffsetLaw =
    "internal error: entered unreachable code: checkpoint offset law";
inline constexpr std::string_view kCheckpointConstructionShape =
    "internal error: entered unreachable code: checkpoint construction shape";

// --- Plan ------------------------------------------------------------------

// A scale or offset as the patch stored it: a binary32 weight holds its f32
// value widened exactly.
struct ModulationWeight {
  double value = 0.0;
  bool wide = false;

  static constexpr ModulationWeight binary32(float weight) noexcept { return {weight, false}; }
  static constexpr ModulationWeight binary64(double weight) noexcept { return {weight, true}; }
  // The weight as binary32 arithmetic takes it (a binary64 weight rounded).
  constexpr float narrowed() const noexcept { return static_cast<float>(value); }

  friend bool operator==(const ModulationWeight&, const ModulationWeight&) = default;
};

// offset + scale x (voice signal slot `source`).
struct ModulationTerm {
  ModulationWeight scale;
  ModulationWeight offset;
  std::uint64_t source = 0;

  friend bool operator==(const ModulationTerm&, const ModulationTerm&) = default;
};

// Terms [first_term, first_term + term_count) of the plan's term table: one
// term on its own, or a list of terms summed from -0.
struct ModulationExpression {
  std::uint64_t first_term = 0;
  std::uint64_t term_count = 0;
  bool summed = false;

  friend bool operator==(const ModulationExpression&, const ModulationExpression&) = default;
};

// Controls first_control .. first_control + length - 1, moved by the
// expressions lane_expressions[first_expression + k].
struct ModulationDenseLane {
  std::uint64_t first_control = 0;
  std::uint64_t length = 0;
  std::uint64_t first_expression = 0;

  friend bool operator==(const ModulationDenseLane&, const ModulationDenseLane&) = default;
};

struct ModulationTargetPair {
  std::uint64_t control = 0;
  std::uint64_t expression = 0;

  friend bool operator==(const ModulationTargetPair&, const ModulationTargetPair&) = default;
};

// One node's plan. Targets are numbered lanes first (control by control),
// then pairs; a plan uses one layout or the other.
struct ModulationPlan {
  storage::ExactArray<ModulationTerm> terms;
  storage::ExactArray<ModulationExpression> sources;
  storage::ExactArray<ModulationDenseLane> lanes;
  storage::ExactArray<std::uint64_t> lane_expressions;
  storage::ExactArray<ModulationTargetPair> pairs;
  // Binary64 mapping precision: expressions are carried as double-double.
  bool native_mapping = false;

  std::uint64_t target_count() const noexcept;
  std::uint64_t expression_count() const noexcept { return sources.size(); }
  std::uint64_t longest_lane() const noexcept;
  bool empty() const noexcept { return sources.empty() && target_count() == 0; }
};

// Control-side description of a plan, from which `build_modulation_plan`
// makes the shared form.
struct ModulationExpressionSpec {
  std::vector<ModulationTerm> terms;
  bool summed = false;
};
struct ModulationLaneSpec {
  std::uint64_t first_control = 0;
  std::vector<std::uint64_t> expressions;
};
struct ModulationPlanSpec {
  std::vector<ModulationExpressionSpec> expressions;
  std::vector<ModulationLaneSpec> lanes;
  std::vector<ModulationTargetPair> pairs;
  bool native_mapping = false;
};

storage::StorageSize modulation_plan_storage(const ModulationPlanSpec& spec);
// Allocates exactly `modulation_plan_storage(spec)`. A single-term expression
// that is not summed must have exactly one term.
ModulationPlan build_modulation_plan(const ModulationPlanSpec& spec);

// --- Overlay -----------------------------------------------------------------

// What the voice storage plan fixes for one node's overlay.
struct ModulationStorageRow {
  bool modulated = false;
  std::uint64_t target_count = 0;
  std::uint64_t expression_count = 0;
  bool expression_scratch = false;
  // The node's parameters are binary64: the overlay keeps wide bases.
  bool wide_parameters = false;
  // The scratch holds double-double pairs.
  bool native_mapping = false;
};

// An overlay keeps an expression scratch exactly when some expression serves
// more than one target: at least one expression and fewer than targets.
constexpr bool modulation_wants_scratch(std::uint64_t expression_count,
                                        std::uint64_t target_count) noexcept {
  return expression_count >= 1 && expression_count < target_count;
}

// The row a plan needs.
ModulationStorageRow modulation_storage_row(const ModulationPlan& plan, bool wide_parameters);

// Heap storage of the overlay built from `row` (nothing for an unmodulated
// node); construction allocates exactly this.
storage::StorageSize effective_overlay_storage(const ModulationStorageRow& row);

enum class DenseKernel : std::uint8_t { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The routine for dense lanes whose longest has `longest_lane` controls, at
// the active vector level of platform/cpu.
DenseKernel choose_dense_kernel(std::uint64_t longest_lane) noexcept;

struct ModulationBounds {
  float minimum = 0.0f;
  float maximum = 0.0f;
  friend bool operator==(const ModulationBounds&, const ModulationBounds&) = default;
};

struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
  friend bool operator==(const DoubleDouble&, const DoubleDouble&) = default;
};

struct EffectiveOverlay {
  // The shared plan; it lives as long as the program that owns it.
  const ModulationPlan* plan = nullptr;
  bool native_mapping = false;
  std::optional<storage::ExactArray<double>> scratch;
  std::optional<storage::ExactArray<DoubleDouble>> native_scratch;
  // Control values under the modulation, one per target.
  storage::ExactArray<float> bases;
  std::optional<storage::ExactArray<double>> wide_bases;
  storage::ExactArray<ModulationBounds> bounds;
  // Modulated values are in the control slots and the bases hold what they
  // replaced.
  bool applied = false;
  DenseKernel kernel = DenseKernel::Scalar;
};

// The overlay of one node, or none for an unmodulated node. `catalogue` is
// the node kind's parameter catalogue; the rate caps hertz maxima.
std::optional<EffectiveOverlay> build_effective_overlay(const ModulationPlan& plan,
                                                        const ModulationStorageRow& row,
                                                        ParameterCatalogue catalogue,
                                                        float sample_rate_hz);

// Put the bases back when applied, then clear the applied flag.
void effective_overlay_restore_f32(EffectiveOverlay& overlay, std::span<float> values);
void effective_overlay_restore_wide(EffectiveOverlay& overlay, std::span<double> wide_values);

// Save the bases and write the modulated values, with this sample's voice
// signal slots as sources; sets the applied flag.
void effective_overlay_apply_f32(EffectiveOverlay& overlay, std::span<float> values,
                                 std::span<const float> signals);
void effective_overlay_apply_f32_wide_sources(EffectiveOverlay& overlay, std::span<float> values,
                                              std::span<const double> signals);
void effective_overlay_apply_wide(EffectiveOverlay& overlay, std::span<double> wide_values,
                                  std::span<const double> signals);

// Checkpoint copy between overlays of one shape.
void effective_overlay_copy_from(EffectiveOverlay& overlay, const EffectiveOverlay& other);

// Whether the overlay can serve `plan` unchanged when a program is rebound.
bool effective_overlay_fits_plan(const EffectiveOverlay& overlay, const ModulationPlan& plan);

}  // namespace veltrane::synth
