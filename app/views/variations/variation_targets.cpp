#include "app/views/variations/variation_targets.hpp"

#include <algorithm>
#include <utility>

#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/json/number_text.hpp"

namespace veltrane::app {
namespace {

bool signature_unchanged(std::span<const NodeSignature> previous, const synth::NodeSpec& node) {
  const auto found = std::find_if(previous.begin(), previous.end(),
                                  [&](const NodeSignature& s) { return s.node == node.id; });
  return found != previous.end() && found->kind == node.kind;
}

// Linear over the rows left over, which shrink as they are taken. A node and
// key name at most one row, so the order of the search changes nothing but
// its length. Rows are asked for in the order they were built, and taking
// one moves the last row into its slot, so the next one lies beside the
// slot taken last (after it at first, before it once the moved rows are
// reached): the search goes outwards from there.
std::optional<VariationTargetRow> take_previous_row(std::vector<VariationTargetRow>& previous,
                                                    std::size_t& search_from, synth::NodeId node,
                                                    synth::ParameterId key) {
  const std::size_t count = previous.size();
  const std::size_t start = search_from < count ? search_from : count;
  const auto matches = [&](std::size_t i) {
    return previous[i].node == node && previous[i].key == key;
  };
  for (std::size_t distance = 0; distance <= count; ++distance) {
    std::size_t found = count;
    if (start + distance < count && matches(start + distance)) {
      found = start + distance;
    } else if (distance != 0 && distance <= start && matches(start - distance)) {
      found = start - distance;
    } else if (start + distance >= count && distance >= start) {
      break;
    }
    if (found == count) continue;
    VariationTargetRow row = std::move(previous[found]);
    if (found + 1 != count) previous[found] = std::move(previous.back());
    previous.pop_back();
    search_from = found;
    return row;
  }
  return std::nullopt;
}

VariationTargetRow new_variation_target_row(const synth::NodeSpec& node,
                                            const synth::ParameterDescriptor& descriptor,
                                            std::uint32_t sample_rate) {
  VariationTargetRow row;
  // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
  // an overlapping copy (a false positive inside the standard string).
  row.label = "#";
  row.label += std::to_string(node.id);
  row.label += " \u00b7 ";
  row.label += workbench::module_kind_search_label(node.kind.number());
  row.label += " \u00b7 ";
  row.label += descriptor.label.text();
  std::string search = row.label;
  search += ' ';
  synth::write_parameter_name(descriptor.key, search);
  row.search_text = workbench::lower_case_text(search);
  row.minimum_text = json::display_binary32(descriptor.minimum);
  row.maximum_text = json::display_binary32(
      synth::parameter_effective_maximum(descriptor, static_cast<float>(sample_rate)));
  row.node = node.id;
  row.key = descriptor.key;
  row.descriptor = &descriptor;
  return row;
}

}  // namespace

std::vector<NodeSignature> collect_node_signatures(std::span<const synth::NodeSpec> nodes) {
  std::vector<NodeSignature> signatures;
  signatures.reserve(nodes.size());
  for (const synth::NodeSpec& node : nodes) signatures.push_back({node.id, node.kind});
  return signatures;
}

std::optional<VariationTargetRow> build_variation_target_row(VariationTargetWalk& walk) {
  while (walk.node_index < walk.nodes.size()) {
    const synth::NodeSpec& node = walk.nodes[walk.node_index];
    if (!walk.catalogue) {
      walk.catalogue = synth::parameter_catalog_for_node(node.kind);
      walk.unchanged = signature_unchanged(walk.previous_signatures, node);
      walk.descriptor_index = 0;
    }
    if (walk.descriptor_index == walk.catalogue->size()) {
      walk.catalogue.reset();
      ++walk.node_index;
      continue;
    }
    const synth::ParameterDescriptor& descriptor = (*walk.catalogue)[walk.descriptor_index++];
    if (walk.unchanged) {
      if (auto reused = take_previous_row(walk.previous, walk.search_from, node.id, descriptor.key))
        return reused;
    }
    return new_variation_target_row(node, descriptor, walk.sample_rate);
  }
  return std::nullopt;
}

std::vector<VariationTargetRow> collect_variation_target_rows(
    std::span<const synth::NodeSpec> nodes, std::uint32_t sample_rate,
    std::vector<VariationTargetRow> previous, std::span<const NodeSignature> previous_signatures) {
  VariationTargetWalk walk;
  walk.nodes = nodes;
  walk.sample_rate = sample_rate;
  walk.previous = std::move(previous);
  walk.previous_signatures = previous_signatures;
  std::vector<VariationTargetRow> rows;
  while (auto row = build_variation_target_row(walk)) rows.push_back(std::move(*row));
  return rows;
}

bool refresh_variation_target_rows(VariationTargetRows& targets,
                                   std::span<const synth::NodeSpec> nodes,
                                   std::uint32_t sample_rate) {
  std::vector<NodeSignature> current = collect_node_signatures(nodes);
  if (current == targets.signatures) return false;
  targets.rows = collect_variation_target_rows(nodes, sample_rate, std::move(targets.rows),
                                               targets.signatures);
  targets.signatures = std::move(current);
  return true;
}

}  // namespace veltrane::app
