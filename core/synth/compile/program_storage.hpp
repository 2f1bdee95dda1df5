// Program storage: the exact size of everything a compiled program owns,
// planned before anything is allocated so that the whole program can be
// reserved in one step, and the build that then makes exactly the planned
// allocations. Control side only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

// Internal-error texts of the build.
inline constexpr std::string_view kPlannedDenseTargetRun = "planned dense target run";
inline constexpr std::string_view kSourceListCut = "mid > len";
inline constexpr std::string_view kCompleteProgramReservation = "complete Program reservation";
inline constexpr std::string_view kCompleteProgramArraysReservation =
    "complete Program arrays reservation";
inline constexpr std::string_view kProgramAssetCounts = "planned program asset counts";

using StorageResult = tl::expected<storage::StorageSize, storage::StorageLayoutError>;

// Sizes of what one executable node, target layout, macro and timing entry
// own. A list of n elements costs n times its element size and one
// allocation (nothing when empty); a list above 2^63 - 1 bytes, or any sum
// beyond 64 bits, is `CapacityOverflow`.
StorageResult size_executable_node(const PlannedNode& node);
StorageResult size_target_layout(const ParameterTargetLayout& layout);
// The same from counts: `run_length(k)` is the index count of run k, asked
// only once the run list itself has been sized.
StorageResult size_target_layout(std::uint64_t sparse_count, std::uint64_t run_count,
                                 const std::function<std::uint64_t(std::uint64_t)>& run_length);
StorageResult size_executable_macro(const ExecutableMacro& macro);
StorageResult size_timing_entry(const TimingEntry& entry);
// Both lists of the timing table and every entry's own lists.
StorageResult size_timing_table(const TimingTable& table);

// The sparse entries and dense runs of a planned layout, copied exactly.
struct BuiltTargetRuns {
  ExactArray<SparseTarget> sparse;
  ExactArray<CompiledDenseRun> dense_runs;
};
BuiltTargetRuns build_dense_target_runs(const ParameterTargetLayout& layout);

// A node's descriptors and target layout in program storage.
NodeModulationPlan build_parameter_model_storage(const ParameterTargetLayout& layout);

// How many of a flat source sequence one input takes, and the input's tag
// word, which its list keeps.
struct SourceListCut {
  std::uint64_t count = 0;
  std::uint64_t tag = 0;
};
struct CutSourceList {
  ExactArray<TargetTerm> sources;
  std::uint64_t tag = 0;
};
// One source list per input: input k takes the next `cuts[k].count` entries
// of `flat`. Asking for more than remain is an internal error ("mid > len").
ExactArray<CutSourceList> cut_source_lists(std::span<const TargetTerm> flat,
                                           std::span<const SourceListCut> cuts);

// What the compiled layout is built from; the planned data must outlive it.
struct CompiledLayoutPlan {
  std::span<const PlannedNode> nodes;
  std::span<const std::size_t> execution_order;
  std::span<const std::size_t> unit_delays;
  std::span<const ExecutableMacro> macros;
  const TimingTable* timing = nullptr;
  storage::StorageSize size;
};

tl::expected<CompiledLayoutPlan, storage::StorageLayoutError> plan_compiled_layout(
    std::span<const PlannedNode> nodes, std::span<const std::size_t> execution_order,
    std::span<const std::size_t> unit_delays, std::span<const ExecutableMacro> macros,
    const TimingTable* timing);
CompiledLayout build_compiled_layout(const CompiledLayoutPlan& plan);

// The program's whole storage: the document copy, the compiled layout and
// the source reference lists (`arrays`), and the shared cell (`header`).
struct ProgramStoragePlan {
  const Patch* patch = nullptr;
  storage::StorageSize document;
  CompiledLayoutPlan layout;
  GraphTotals totals;
  GraphWork work_model;
  PreparedTuning tuning;
  std::uint64_t wavetable_count = 0;
  std::uint64_t spectrum_count = 0;
  std::uint64_t sample_count = 0;
  storage::StorageSize arrays;
  storage::StorageSize header;
  storage::StorageSize complete;
};

// The patch's document copy alone.
StorageResult plan_document_storage(const Patch& patch);

tl::expected<ProgramStoragePlan, storage::StorageLayoutError> plan_program_storage(
    const Patch& patch, std::span<const PlannedNode> nodes,
    std::span<const std::size_t> execution_order, std::span<const std::size_t> unit_delays,
    std::span<const ExecutableMacro> macros, const TimingTable* timing, const GraphTotals& totals,
    const GraphWork& work_model, const PreparedTuning& tuning);

// Builds the program in its shared cell. A present reservation must hold
// exactly `complete`; the sources must have the planned counts. The program
// keeps `claims_reservation`, which pays for `sources`. Failures are internal
// errors: the plan fixed every count.
SharedProgram build_program_storage(const ProgramStoragePlan& plan,
                                    const PreparedProgramSources& sources,
                                    std::optional<storage::SynthesisReservation> reservation,
                                    storage::SynthesisReservation claims_reservation = {});

}  // namespace veltrane::synth
