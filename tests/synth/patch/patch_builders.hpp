// Small builders of valid patches for the patch document tests.
#pragma once

#include "core/synth/patch/patch.hpp"

namespace veltrane::synth::test {

inline NodeSpec node_of(NodeId id, NodeKindTag tag) {
  NodeSpec node;
  node.id = id;
  node.kind = default_node_kind(tag);
  return node;
}

// One output node, a valid voice, schema 27: the smallest patch that
// compiles.
inline Patch minimal_patch(std::uint32_t schema_version = 27) {
  Patch patch;
  patch.schema_version = schema_version;
  patch.name = "Init";
  patch.nodes.push_back(node_of(0, NodeKindTag::Output));
  patch.output = 0;
  patch.voice.envelope = AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 1.0f;
  return patch;
}

// The precision choices that every binary64 path builds on.
inline void make_fully_binary64(Patch& patch) {
  patch.control_precision = ControlPrecision::Precise;
  patch.signal_precision = NumericPrecision::Binary64;
  patch.parameter_precision = NumericPrecision::Binary64;
}

}  // namespace veltrane::synth::test
