// Patches for the graph assembly and binding tests: a valid base patch and
// small edits to it.
#pragma once

#include <functional>
#include <string>

#include "core/synth/patch/patch.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth::test {

// Output node 0 plus `node`.
inline Patch patch_with(NodeSpec node) {
  Patch patch = minimal_patch();
  patch.nodes.push_back(std::move(node));
  return patch;
}

inline NodeSpec with_value(NodeSpec node, ParameterKind key, float value) {
  parameter_values_set(node.parameters, ParameterId::fixed(key), ParameterValue::binary32(value));
  return node;
}

inline Cable cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port,
                   float scale = 1.0f, float offset = 0.0f) {
  return Cable{{from, from_port},
               {to, to_port},
               MappingValue::binary32(scale),
               MappingValue::binary32(offset)};
}

inline ParameterModulation modulation(NodeId from, std::uint8_t port, NodeId target,
                                      ParameterKind key, float scale = 1.0f, float offset = 0.0f) {
  return ParameterModulation{{from, port},
                             {target, ParameterId::fixed(key)},
                             MappingValue::binary32(scale),
                             MappingValue::binary32(offset)};
}

// One patch that breaks (or keeps) a rule, and the display text of the
// expected refusal; empty for a patch that must pass.
struct RefusalCase {
  std::string name;
  std::function<Patch()> build;
  std::string expected;
};

}  // namespace veltrane::synth::test
