// A clean-modulation FM voice for the host tests: a carrier on the
// "reconstructed20" phase law, phase-modulated by a second operator at
// index 4, into a vca and the output.
#pragma once

#include "core/synth/patch/patch.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

inline Patch reconstructed_fm_voice_patch(bool native, RenderQuality quality) {
  Patch patch = minimal_patch(kNewestSchemaVersion);
  patch.name = "Clean modulation";
  patch.quality = quality;
  NodeSpec carrier =
      with_value(node_of(1, NodeKindTag::FmOperator), ParameterKind::PhaseModDepth, 4.0f);
  carrier.phase_source_law = PhaseSourceLaw::Reconstructed20;
  patch.nodes.push_back(carrier);
  patch.nodes.push_back(
      with_value(node_of(2, NodeKindTag::FmOperator), ParameterKind::Ratio, 2.0f));
  patch.nodes.push_back(node_of(3, NodeKindTag::Vca));
  patch.cables = {cable(2, 0, 1, 3), cable(1, 0, 3, 0), cable(3, 0, 0, 0)};
  if (native) {
    make_fully_binary64(patch);
    for (NodeSpec& node : patch.nodes) {
      if (node.kind.tag() == NodeKindTag::FmOperator) node.fm_numerics = NodeNumerics::Binary64;
    }
  }
  return patch;
}

}  // namespace veltrane::synth::test
