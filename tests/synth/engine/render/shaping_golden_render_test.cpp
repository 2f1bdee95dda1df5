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
       "b5b50f9e3651c6347250f8671403f5702b72262a3532b99917e77659b58e5998"},
      {"wavefolder", [] { return operator_into(NodeKindTag::Wavefolder); },
       "e1457688ad9b93eea1816cec6854da0112a3ba5043c6b0d892e5a9c3a7648792"},
      {"comb feedback", [] { return comb(CombMode::Feedback); },
       "df5e3c25ed3ba104dd55d5429788c1db2e0e518b59bb72f7418b52b6833466ef"},
      {"comb decay", [] { return comb(CombMode::DecayNegative); },
       "bfd90be19d95731d6869fdf1556e37c23a1ce26b9d55eca2c139b1b9ad1ee5fc"},
      {"Modular phase bell", build_preset_modular_phase_bell,
       "9505a920166600018e0b6acd19adc5c048342e87a3236ffe1000ecb33f1473f3"},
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
