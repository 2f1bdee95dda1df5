/*
 * Turns plain floats into patch elements and edits a patch's node and cable lists in place. The
 * node edits look their target up by id through node_with_id, so an id that is absent ends in an
 * internal error instead of a silent no-op. Removing a node leaves the macros alone, so routes
 * that name it are the caller's to replace.
 */
#include "core/synth/presets/preset_edits.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"

namespace veltrane::synth::presets {

NodeSpec preset_node(NodeId id, NodeKind kind, std::initializer_list<AuthoredValue> values) {
  NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  set_values(node, values);
  return node;
}

void set_values(NodeSpec& node, std::initializer_list<AuthoredValue> values) {
  for (const AuthoredValue& entry : values) {
    node = node_spec_with_parameter(std::move(node), entry.key, entry.value);
  }
}

Cable preset_cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port,
                   float scale, float offset) {
  return Cable{{from, from_port},
               {to, to_port},
               MappingValue::binary32(scale),
               MappingValue::binary32(offset)};
}

ParameterModulation preset_modulation(NodeId from, std::uint8_t port, NodeId node,
                                      ParameterId target, float scale) {
  return ParameterModulation{
      {from, port}, {node, target}, MappingValue::binary32(scale), MappingValue::binary32(0.0f)};
}

MacroRoute preset_route(NodeId node, ParameterId target, float depth) {
  return MacroRoute{{node, target}, MappingValue::binary32(depth)};
}

MacroSpec preset_macro(std::string name, MacroId id, float value, std::vector<MacroRoute> routes) {
  return MacroSpec{id, std::move(name), MappingValue::binary32(value), std::move(routes)};
}

// The reference points into patch.nodes, so adding or removing nodes can invalidate it.
NodeSpec& node_with_id(Patch& patch, NodeId id) {
  const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                  [id](const NodeSpec& node) { return node.id == id; });
  if (found == patch.nodes.end()) base::internal_error("preset edits a node it built");
  return *found;
}

void replace_node(Patch& patch, NodeSpec node) {
  // The slot is found before the move, while node.id is still readable. Nothing of the old node is
  // kept, but cables naming the id now reach the new kind, whose ports must suit them.
  NodeSpec& slot = node_with_id(patch, node.id);
  slot = std::move(node);
}

void remove_node(Patch& patch, NodeId id) {
  // Called only for its check: erase_if would accept a missing id without complaint.
  node_with_id(patch, id);
  std::erase_if(patch.nodes, [id](const NodeSpec& node) { return node.id == id; });
  std::erase_if(patch.cables,
                [id](const Cable& cable) { return cable.from.node == id || cable.to.node == id; });
}

void remove_cable(Patch& patch, const Cable& cable) {
  const auto found = std::find(patch.cables.begin(), patch.cables.end(), cable);
  if (found == patch.cables.end()) base::internal_error("preset removes a cable it built");
  // Later cables move down one index, which matters to code that picks a cable by position.
  patch.cables.erase(found);
}

}  // namespace veltrane::synth::presets
