// The rows of the variations view: one per parameter of every module of the
// patch, each with its label, search text and range texts, and the user's
// selection. Rows of modules whose kind did not change since the last build
// are reused as they are, so an edit elsewhere keeps their selection and
// edited ranges. GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::app {

struct VariationTargetRow {
  // "#3 · oscillator · " and the parameter's catalogue label.
  std::string label;
  // The label, a space and the parameter's name, fully lower-cased.
  std::string search_text;
  std::string minimum_text;
  // The maximum, for hertz parameters limited to 0.45 of the sample rate.
  std::string maximum_text;
  synth::NodeId node = 0;
  synth::ParameterId key;
  const synth::ParameterDescriptor* descriptor = nullptr;
  bool selected = false;
};

// What shapes a module's rows: its id and its kind with the settings that
// shape its parameter catalogue.
struct NodeSignature {
  synth::NodeId node = 0;
  synth::NodeKind kind;
  friend bool operator==(const NodeSignature&, const NodeSignature&) = default;
};

// One per node, in node order.
std::vector<NodeSignature> collect_node_signatures(std::span<const synth::NodeSpec> nodes);

// The walk over nodes and their catalogues that yields one row at a time.
struct VariationTargetWalk {
  std::span<const synth::NodeSpec> nodes;
  std::uint32_t sample_rate = 0;
  std::vector<VariationTargetRow> previous;
  std::span<const NodeSignature> previous_signatures;
  std::size_t node_index = 0;
  std::size_t descriptor_index = 0;
  // The catalogue of `nodes[node_index]` and whether that node is unchanged,
  // once the walk has reached it.
  std::optional<synth::ParameterCatalogue> catalogue;
  bool unchanged = false;
  // Where the search of `previous` starts: the slot of the row taken last,
  // next to which the following row of an unchanged module usually lies.
  std::size_t search_from = 0;
};

// The next row: the previous row of the same node and key when the node is
// unchanged (taken out of `previous`), else a new unselected row. None when
// the last descriptor of the last node has been yielded.
std::optional<VariationTargetRow> build_variation_target_row(VariationTargetWalk& walk);

// Every row of `nodes` in node order, within a node in catalogue order;
// previous rows not reused are dropped.
std::vector<VariationTargetRow> collect_variation_target_rows(
    std::span<const synth::NodeSpec> nodes, std::uint32_t sample_rate,
    std::vector<VariationTargetRow> previous, std::span<const NodeSignature> previous_signatures);

// The rows a view keeps between frames and the signatures they were built
// from.
struct VariationTargetRows {
  std::vector<VariationTargetRow> rows;
  std::vector<NodeSignature> signatures;
};

// Rebuilds `targets` when the nodes' signatures differ from the stored ones;
// true when it did.
bool refresh_variation_target_rows(VariationTargetRows& targets,
                                   std::span<const synth::NodeSpec> nodes,
                                   std::uint32_t sample_rate);

}  // namespace veltrane::app
