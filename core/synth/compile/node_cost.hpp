// What one node adds to a voice's per-frame work: one constant row per node
// kind, in kind-number order. A row holds up to three terms, each a fixed
// amount plus an amount per unit of the kind's count, and, for kinds whose
// cost follows their phase source law, a small function for that share.
//
// Rows are static data; reading them allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/synth/compile/graph_work.hpp"
#include "core/synth/compile/planned_node.hpp"

namespace veltrane::synth {

struct NodeCostTerm {
  GraphWorkDimension dimension = GraphWorkDimension::NodeEvaluations;
  // Times the kind's count (its primary field).
  std::uint32_t per_count = 0;
  std::uint32_t fixed = 0;
  // Replaces `fixed` under binary64 graph signals.
  std::uint32_t wide_fixed = 0;
};

using LawCost = void (*)(const PlannedNode& node, GraphWork& work) noexcept;

struct NodeCostRow {
  NodeKindTag tag = NodeKindTag::Performance;
  std::array<NodeCostTerm, 3> terms = {};
  LawCost law_cost = nullptr;
};

extern const std::array<NodeCostRow, kNodeKindCount> kNodeCostRows;

inline const NodeCostRow& node_cost_row(NodeKindTag tag) noexcept {
  return kNodeCostRows[static_cast<std::size_t>(tag)];
}

// Adds the node's row to `work`.
void add_node_cost(const PlannedNode& node, bool wide_signals, GraphWork& work) noexcept;

}  // namespace veltrane::synth
