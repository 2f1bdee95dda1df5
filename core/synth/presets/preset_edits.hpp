// The small edits the built-in preset builders are written in: nodes with
// their authored values, cables, modulations and macros in the binary32
// mapping form, and the in-place edits that derive one preset from another.
// Control side only (everything here allocates).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::synth::presets {

// A fixed parameter, or member `index` of an indexed family.
constexpr ParameterId key(ParameterKind kind) noexcept { return ParameterId::fixed(kind); }
constexpr ParameterId key(ParameterKind family, std::uint8_t index) noexcept {
  return ParameterId::member(family, index);
}

struct AuthoredValue {
  ParameterId key;
  float value = 0.0f;
};

// A node of `kind` with the given values set one by one; every law and
// numerics choice at its default and no stochastic identity (the id is the
// node's random origin).
NodeSpec preset_node(NodeId id, NodeKind kind, std::initializer_list<AuthoredValue> values = {});
// Sets further values on a node.
void set_values(NodeSpec& node, std::initializer_list<AuthoredValue> values);

// Output port `from_port` of `from` to input port `to_port` of `to`.
Cable preset_cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port,
                   float scale = 1.0f, float offset = 0.0f);
// Output port `port` of `from` modulating parameter `target` of `node`.
ParameterModulation preset_modulation(NodeId from, std::uint8_t port, NodeId node,
                                      ParameterId target, float scale);
MacroRoute preset_route(NodeId node, ParameterId target, float depth);
MacroSpec preset_macro(std::string name, MacroId id, float value, std::vector<MacroRoute> routes);

// The node with `id`; an internal error when the patch has none, since every
// builder edits a patch it built itself.
NodeSpec& node_with_id(Patch& patch, NodeId id);
// Puts `node` in place of the node with the same id, keeping its position.
void replace_node(Patch& patch, NodeSpec node);
// Removes the node with `id` and every cable that starts or ends at it.
void remove_node(Patch& patch, NodeId id);
// Removes the first cable equal to `cable` (scale and offset included).
void remove_cable(Patch& patch, const Cable& cable);

}  // namespace veltrane::synth::presets
