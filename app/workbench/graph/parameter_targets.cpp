/*
 * Decides which parameter of a module its jack stands for and where that jack sits. A focused or
 * modulated candidate must pass the same eligibility check before it is used, and the anchor
 * reuses the jack's choice to pick between two rows. Results are worked out again from the patch
 * and canvas state on each call.
 */
#include "app/workbench/graph/parameter_targets.hpp"

#include <algorithm>
#include <set>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::workbench {
namespace {

// Linear search by id. The pointer leads into `patch.nodes`, so it must not be kept across a
// change to that list.
const synth::NodeSpec* targets_find_node(const synth::Patch& patch, synth::NodeId id) {
  const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                  [&](const synth::NodeSpec& n) { return n.id == id; });
  return found == patch.nodes.end() ? nullptr : &*found;
}

bool is_no_parameter(synth::ParameterId id) { return id.kind_number() == kNoParameterKind; }

}  // namespace

const synth::ParameterDescriptor* eligible_target_descriptor(const synth::Patch& patch,
                                                             const synth::ParameterKey& key) {
  // Null covers four cases: the node is absent, the key is the no-parameter kind, the node's kind
  // has no such parameter, or the parameter may not be targeted.
  const synth::NodeSpec* node = targets_find_node(patch, key.node);
  if (node == nullptr || is_no_parameter(key.parameter)) return nullptr;
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(node->kind, key.parameter);
  if (descriptor == nullptr || !parameter_is_target_eligible(*descriptor)) return nullptr;
  return descriptor;
}

std::optional<synth::ParameterKey> jack_target_of_module(const synth::Patch& patch,
                                                         const synth::NodeSpec& node,
                                                         const GraphCanvasState& state) {
  // A focus on another node, or on a parameter that is not eligible, is passed over and the next
  // choice applies.
  if (state.focused_target && state.focused_target->node == node.id &&
      eligible_target_descriptor(patch, *state.focused_target) != nullptr) {
    return state.focused_target;
  }
  for (const synth::ParameterModulation& modulation : patch.modulations) {
    if (modulation.target.node != node.id) continue;
    if (!is_no_parameter(modulation.target.parameter) &&
        eligible_target_descriptor(patch, modulation.target) != nullptr) {
      return modulation.target;
    }
    // Only the first modulation on this node counts. If its target is not eligible, the choice
    // falls to the catalogue, not to later modulations.
    break;
  }
  for (const synth::ParameterDescriptor& descriptor :
       synth::parameter_catalog_for_node(node.kind)) {
    if (parameter_is_target_eligible(descriptor)) {
      return synth::ParameterKey{node.id, descriptor.key};
    }
  }
  return std::nullopt;
}

std::size_t other_modulated_parameter_count(const synth::Patch& patch, synth::NodeId node,
                                            const synth::ParameterKey& jack) {
  // The set counts a parameter once however many modulations reach it: targets A, A and B with the
  // jack on B give 1.
  std::set<synth::ParameterId> keys;
  for (const synth::ParameterModulation& modulation : patch.modulations) {
    if (modulation.target.node != node) continue;
    if (modulation.target.parameter == jack.parameter) continue;
    keys.insert(modulation.target.parameter);
  }
  return keys.size();
}

std::optional<Vec2> parameter_jack_anchor(const synth::Patch& patch, const GraphCanvasState& state,
                                          Vec2 origin, const synth::ParameterKey& key) {
  if (eligible_target_descriptor(patch, key) == nullptr) return std::nullopt;
  const synth::NodeSpec* node = targets_find_node(patch, key.node);
  if (node == nullptr) return std::nullopt;
  const Rect rect = module_screen_rect(*node, state, origin);
  // The longer port column decides how far down the jack rows start: three inputs and one output
  // take three rows.
  const std::size_t ports = std::max(synth::node_input_ports(node->kind).size(),
                                     synth::node_output_ports(node->kind).size());
  const float ports_height = kModuleBaseHeight + kPortRowHeight * static_cast<float>(ports);
  const std::optional<synth::ParameterKey> shown = jack_target_of_module(patch, *node, state);
  const bool key_none = is_no_parameter(key.parameter);
  const bool shown_none = !shown || is_no_parameter(shown->parameter);
  // The parameter shown by the jack sits at 34.5 and others at 57.5, which is 23 units lower, or
  // 46 at zoom 2.
  float offset = 57.5f;
  if (key_none || shown_none) {
    offset = key_none && shown_none ? 34.5f : 57.5f;
  } else if (shown->node == key.node) {
    offset = shown->parameter == key.parameter ? 34.5f : 57.5f;
  }
  return Vec2{rect.min.x, rect.min.y + state.zoom * (ports_height + offset)};
}

}  // namespace veltrane::workbench
