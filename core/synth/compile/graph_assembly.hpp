// Graph assembly: the first structural stage of compiling a patch. Checks
// every node on its own (identity, laws against its kind, parameter values
// against its catalogue, asset references), plans the patch's assets and
// turns the nodes into planned nodes sorted by id, numbering their output
// signals, and finds the single Output node. Control side only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/compile/asset_claims.hpp"
#include "core/synth/compile/planned_node.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::synth {

struct GraphPlan {
  // One per patch node, sorted by id.
  std::vector<PlannedNode> nodes;
  SourceClaim source_claim;
  // Sum of all nodes' output counts.
  std::uint64_t signal_count = 0;
  // Position of the Output node in `nodes`.
  std::size_t output_index = 0;

  friend bool operator==(const GraphPlan&, const GraphPlan&) = default;
};

// Checks and plans the nodes of `patch` (which has passed admission); the
// first defect found is the result. The plan refers to `patch`. The
// previous program and the budget go to the asset plan (`plan_patch_assets`).
tl::expected<GraphPlan, PatchDocumentError> assemble_graph_plan(
    const Patch& patch, const PreviousProgramSources* previous = nullptr,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);

// Sorts by id, ascending; nodes with equal ids keep their order.
void sort_node_refs_by_id(std::vector<const NodeSpec*>& nodes);
// Whether two neighbours of an id-sorted list share an id.
bool has_duplicate_node_id(std::span<const NodeSpec* const> sorted_nodes) noexcept;

// Position of the node with `id` among id-sorted planned nodes, or none.
std::optional<std::size_t> find_planned_node(std::span<const PlannedNode> nodes,
                                             NodeId id) noexcept;

}  // namespace veltrane::synth
