// Short offline renders of programs playing the sync oscillator (each source
// filter), the multi-wave oscillator and the unison stack, and of the presets
// built on them: the float output's SHA-256 is recorded from this build, so
// any change that moves a bit of these kernels shows here. Rendering
// allocates nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/engine/render/render_digest.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

// Output 0 hears node 1's outputs `left` and `right`.
Patch source_alone(NodeSpec node, std::uint8_t left, std::uint8_t right) {
  // Wraps a single source in a patch that can be rendered. The node must have id 1, because both
  // cables start there. They end at inputs 0 and 1 of node 0, the two sides of the output.
  Patch patch = test::minimal_patch(31);
  node.id = 1;
  patch.nodes.push_back(std::move(node));
  patch.cables = {test::cable(1, left, 0, 0), test::cable(1, right, 0, 1)};
  return patch;
}

// With no filter given, the node's sync_filter stays unset, which the cases below call classic.
// The mode is a parameter and so is passed as a float: by the case names, 1 is hard, 2 is reverse
// and 3 is soft.
Patch sync(Waveform waveform, std::optional<SyncFilter> filter, float mode) {
  NodeSpec node = test::node_of(1, NodeKindTag::SyncOscillator);
  std::get<NodeKind::SyncOscillator>(node.kind.payload).waveform = waveform;
  node.sync_filter = filter;
  node = test::with_value(node, ParameterKind::SyncMode, mode);
  // Output 0 goes to both sides, so left and right carry the same signal.
  return source_alone(node, 0, 0);
}

// The saw and the pulse, under hard sync.
Patch multi_wave(std::optional<SyncFilter> filter) {
  NodeSpec node = test::node_of(1, NodeKindTag::MultiWaveOscillator);
  node.sync_filter = filter;
  node = test::with_value(node, ParameterKind::SyncMode, 1.0f);
  // Output 1 goes left and output 2 goes right, so one digest covers both waveforms.
  return source_alone(node, 1, 2);
}

// The waveform and the voice count are part of the node's kind and not parameters, so the payload
// is replaced as a whole. The node's own two outputs feed the two sides.
Patch unison(Waveform waveform, std::uint8_t count) {
  NodeSpec node = test::node_of(1, NodeKindTag::Unison);
  node.kind.payload = NodeKind::Unison{waveform, count};
  return source_alone(node, 0, 1);
}

TEST(OscillatorGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    // A builder is stored instead of a patch, so a lambda and a preset function fit the same table
    // and each render starts from a newly built patch.
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"sync saw classic hard", [] { return sync(Waveform::Saw, std::nullopt, 1.0f); },
       "c624751d7d76b34ac662c58f82ad0eb363ea85df524eea849e294d2d6f53212c"},
      {"sync saw enhanced hard", [] { return sync(Waveform::Saw, SyncFilter::Cubic, 1.0f); },
       "3dec88ad227514d2f8ed8d160dad2bcbee0d94b3a4d900bb46bd363adf824f5c"},
      {"sync triangle classic reverse",
       [] { return sync(Waveform::Triangle, SyncFilter::Triangle, 2.0f); },
       "46bc3dd477c3b50b8e222ffaa3d19e284d4d728daf98fef3d36bc8078d8a6f4c"},
      {"sync sine enhanced soft", [] { return sync(Waveform::Sine, SyncFilter::Cubic, 3.0f); },
       "faf938f969fc1b685c753608586b3e204995b9d104ca8213421000106c47330e"},
      {"multi-wave classic", [] { return multi_wave(std::nullopt); },
       "3cae1380322f08e853e75772626fd5b5cee95fabd8b4d6c3fdd8af6adb87454a"},
      {"multi-wave enhanced", [] { return multi_wave(SyncFilter::Cubic); },
       "3fea58199a14c900a1d91144b1ace1b70f59601c53e14ef9c9f601a81112f10f"},
      {"unison saw 7", [] { return unison(Waveform::Saw, 7); },
       "251372cdddf81fe0df92bdab60c142ff458b9c1679ae7fece754b36b483b039d"},
      {"unison pulse 16", [] { return unison(Waveform::Pulse, 16); },
       "ba06b9adfb246a2a0efc33c3288f20f999eaf240db08e913bd9d8615d6c739e8"},
      {"Fractional sync lead", build_preset_fractional_sync_lead,
       "ee16ad3504f27e91c10bf0b51e74ba468594e96fa478ba2742e3f87d93c60f88"},
      {"Shared-phase wave blend", build_preset_shared_phase_wave_blend,
       "3f0402547e3ee6cd8a1bff05b696dd10ed2d3292938a4daabed7c755c7f43ca8"},
      {"Modular independent unison", build_preset_modular_independent_unison,
       "b10141d4a41010e9ea9bd4c2632960e93072a0fde4d6b3dd8baf87a6be83673d"},
      {"Monophonic stacked lead", build_preset_monophonic_stacked_lead,
       "9584988848f530f956521ee2bb4840efbc02865f3d00ffd4642dcb3f061f4e8f"},
  };
  for (const Case& c : cases) {
    const test::RenderedDigest first = test::render_digest(c.patch());
    const test::RenderedDigest second = test::render_digest(c.patch());
    // Comparing the two renders first separates output that varies between runs from output that
    // is stable but no longer matches the record.
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    // A silent render would also repeat its digest, so the peak must exceed 0.01. The upper bound
    // of 4.0 leaves room above full scale and catches only a level that runs away.
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
