// Short offline renders of programs playing the wavefolder, the comb
// resonator and the FM operator, and of the preset built on them: the float
// output's SHA-256 is recorded from this build, so any change that moves a
// bit of these kernels shows here. Rendering allocates nothing.
#include <gtest/gtest.h>

#include <functional>

#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/engine/render/render_digest.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

// Output 0 hears node 2, which hears the FM operator 1 (on the note's
// frequency) on its input 0.
Patch operator_into(NodeKindTag tag) {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::node_of(1, NodeKindTag::FmOperator));
  patch.nodes.push_back(test::node_of(2, tag));
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 0, 0), test::cable(2, 0, 0, 1)};
  return patch;
}

Patch fm_alone() {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::with_value(test::node_of(1, NodeKindTag::FmOperator),
                                         ParameterKind::PhaseModDepth, 1.5f));
  patch.nodes.push_back(test::node_of(2, NodeKindTag::FmOperator));
  patch.cables = {test::cable(2, 0, 1, 3), test::cable(1, 0, 0, 0), test::cable(1, 0, 0, 1)};
  return patch;
}

Patch comb(CombMode mode) {
  Patch patch = operator_into(NodeKindTag::CombResonator);
  auto& kind = std::get<NodeKind::CombResonator>(patch.nodes[2].kind.payload);
  kind.minimum_frequency_hz = 40;
  kind.mode = mode;
  return patch;
}

TEST(ShapingGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"fm operator pair", fm_alone,
       "3209a8279ba44f48f2617dadc77a41e98015b6887741890cc0215c623bd2f3c0"},
      {"wavefolder", [] { return operator_into(NodeKindTag::Wavefolder); },
       "6ead7f8d06e6840ea0839287d384c48ed913e77772ce3cf9de7ff3ae888dda08"},
      {"comb feedback", [] { return comb(CombMode::Feedback); },
       "37b4ed597596dad8fdc67aac40ac59fbf811c9ad0c38ea9d20c94d021295d787"},
      {"comb decay", [] { return comb(CombMode::DecayNegative); },
       "ba1faa1ac0528fd26d467968270ba3b923e75706a28401e4629fd28a357f6bc6"},
      {"Modular phase bell", build_preset_modular_phase_bell,
       "177b00be1f9be1cb85b0ed806c56c45ac319b243df78607130127a4aeb9b059b"},
  };
  for (const Case& c : cases) {
    const test::RenderedDigest first = test::render_digest(c.patch());
    const test::RenderedDigest second = test::render_digest(c.patch());
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
