/*
 * Runs a patch through checking, graph planning, modulation and timing binding, costing and
 * storage planning, then reserves, prepares sources and builds the program. Each step consumes
 * results of the earlier ones and the first failure ends the run, so the order also decides which
 * defect is reported. Both public entry points end in compile_admitted, which expects a patch at
 * the normalised schema version or later. Reserving waits until the full size is known.
 */
#include "core/synth/compile/compile_patch.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/compile/admission.hpp"
#include "core/synth/compile/asset_admission.hpp"
#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/compile/modulation_binding.hpp"
#include "core/synth/compile/node_cost.hpp"
#include "core/synth/compile/program_storage.hpp"
#include "core/synth/compile/source_timing.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::synth {
namespace {

using Refusal = tl::unexpected<PatchDocumentError>;
using D = GraphWorkDimension;

Refusal storage_refusal(storage::SynthesisStorageError error) {
  return Refusal(PatchDocumentError{PatchDocumentError::Storage{std::move(error)}});
}

tl::expected<SharedProgram, PatchDocumentError> compile_admitted(
    const Patch& patch, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto tuning = admit_patch_for_compile(patch);
  if (!tuning) return Refusal(tuning.error());

  auto graph = assemble_graph_plan(patch, previous, budget);
  if (!graph) return Refusal(graph.error());

  auto binding = bind_modulation(patch, graph->nodes);
  if (!binding) return Refusal(binding.error());

  auto timing = bind_source_transport(graph->nodes, graph->signal_count, graph->output_index);
  if (!timing) return Refusal(timing.error());

  WorkModel work = build_program_work_model(patch, graph->nodes);
  // An empty timing result means no table is needed. Its work is multiplied by the quality factor
  // here because build_program_work_model has already scaled everything else.
  if (*timing) {
    work.add(D::NodeEvaluations, base::saturating_mul<std::uint64_t>(
                                     (*timing)->work_count, render_quality_factor(patch.quality)));
  }

  auto macros = bind_macros(patch, graph->nodes);
  if (!macros) return Refusal(macros.error());

  GraphTotals totals;
  totals.output_index = graph->output_index;
  totals.signal_count = graph->signal_count;
  for (const PlannedNode& node : graph->nodes) {
    totals.largest_input_count =
        std::max<std::uint64_t>(totals.largest_input_count, node.inputs.size());
  }
  // Points into `timing`, which must stay alive and unmoved while the storage plan may use the
  // table; null stands for no table.
  const TimingTable* table = *timing ? &**timing : nullptr;
  auto plan = plan_program_storage(patch, graph->nodes, binding->execution_order,
                                   binding->unit_delays, *macros, table, totals, work, *tuning);
  if (!plan) return storage_refusal(plan.error());

  // One reservation for the sources still to prepare and the program; the
  // sources' part is split off first.
  const storage::StorageSize claims = graph->source_claim.storage();
  // The sum is checked, so sizes too large to add become a storage refusal instead of a small
  // wrapped reservation.
  const auto total = storage::checked_add(claims, plan->complete);
  if (!total) return storage_refusal(total.error());
  std::optional<storage::SynthesisReservation> program_reservation;
  storage::SynthesisReservation claims_reservation;
  if (budget != nullptr) {
    auto reservation = storage::try_reserve_synthesis_resources(budget, *total);
    if (!reservation) return storage_refusal(storage::SynthesisStorageError(reservation.error()));
    // Bytes and allocations must each cover the total; a surplus in one does not make up for a
    // shortfall in the other.
    if (reservation->bytes() < total->bytes || reservation->allocations() < total->allocations) {
      return storage_refusal(storage::StorageLayoutError::InvalidShape);
    }
    // The split leaves the remainder in `reservation`, so that object becomes the program's share
    // only after the claims have been taken out.
    auto split = storage::split_synthesis_reservation(*reservation, claims);
    if (!split) return storage_refusal(split.error());
    claims_reservation = std::move(*split);
    program_reservation = std::move(*reservation);
  }

  // Payloads still to prepare consume the claims' part of the reservation,
  // which their handles then keep; a resolved claim takes no lease.
  std::optional<storage::SynthesisReservation> lease;
  // A missing claim arises only with a budget, so the reservation was split above and its lease is
  // real, even if its size is zero. The moved-from object is reset because it is still handed to
  // build_program_storage at the end.
  if (std::holds_alternative<MissingSourceClaim>(graph->source_claim.form)) {
    lease = std::move(claims_reservation);
    claims_reservation = {};
  }
  // `previous` has to be the same program the claim was planned against, since the plan may count
  // on sharing its payloads.
  auto sources = claim_source_assets(graph->source_claim, previous, std::move(lease));
  if (!sources) return Refusal(sources.error());

  return build_program_storage(*plan, *sources, std::move(program_reservation),
                               std::move(claims_reservation));
}

}  // namespace

// Sums the costs of one pass over the graph, then scales them by the quality factor. Additions
// that already contain the factor, such as the reconstruction term, must come after the scaling or
// they would be multiplied twice.
WorkModel build_program_work_model(const Patch& patch, std::span<const PlannedNode> nodes) {
  WorkModel work;
  work[D::GraphSamples] = 1;
  work[D::NodeEvaluations] = nodes.size();
  work[D::CableEvaluations] = patch.cables.size();
  const bool wide = patch.signal_precision == NumericPrecision::Binary64;
  bool reconstructed = false;
  for (const PlannedNode& node : nodes) {
    work.add(D::ParameterSlots, node.parameter_values.size());
    add_node_cost(node, wide, work);
    reconstructed = reconstructed || node.phase_source_law != PhaseSourceLaw::LegacyPoint;
  }
  const std::uint64_t factor = render_quality_factor(patch.quality);
  work = scale_work_budget_saturating(work, factor);
  if (reconstructed) {
    // Indexed by the numeric value of the quality, so the entries must follow the enumerators and
    // a further quality needs an entry of its own. The term is added once, however many nodes use
    // a reconstructed phase source.
    constexpr std::uint64_t kOversamplingTerm[] = {0, 158, 258};
    work.add(D::NodeEvaluations,
             8 * factor + kOversamplingTerm[static_cast<std::size_t>(patch.quality)] + 4);
  }
  return work;
}

tl::expected<SharedProgram, PatchDocumentError> compile_patch(
    const Patch& patch, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // Older patches are raised first and compiled through the same function. The recursion ends
  // because the raised patch is expected to reach the normalised version. `raised` lives until the
  // inner call returns, which matters because the source claim keeps a pointer to the patch.
  if (patch.schema_version < kNormalisedSchemaVersion) {
    auto raised = validate_patch_numeric_precision(patch);
    if (!raised) return Refusal(raised.error());
    return compile_patch(*raised, previous, budget);
  }
  return compile_admitted(patch, previous, budget);
}

tl::expected<SharedProgram, PatchDocumentError> load_patch_json_and_compile(
    std::string_view text, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto patch = decode_patch_json(text);
  if (!patch) return Refusal(patch.error());
  return compile_patch(*patch, previous, budget);
}

}  // namespace veltrane::synth
