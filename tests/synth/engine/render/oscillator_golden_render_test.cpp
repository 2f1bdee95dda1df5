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
  Patch patch = test::minimal_patch(31);
  node.id = 1;
  patch.nodes.push_back(std::move(node));
  patch.cables = {test::cable(1, left, 0, 0), test::cable(1, right, 0, 1)};
  return patch;
}

Patch sync(Waveform waveform, std::optional<SyncFilter> filter, float mode) {
  NodeSpec node = test::node_of(1, NodeKindTag::SyncOscillator);
  std::get<NodeKind::SyncOscillator>(node.kind.payload).waveform = waveform;
  node.sync_filter = filter;
  node = test::with_value(node, ParameterKind::SyncMode, mode);
  return source_alone(node, 0, 0);
}

// The saw and the pulse, under hard sync.
Patch multi_wave(std::optional<SyncFilter> filter) {
  NodeSpec node = test::node_of(1, NodeKindTag::MultiWaveOscillator);
  node.sync_filter = filter;
  node = test::with_value(node, ParameterKind::SyncMode, 1.0f);
  return source_alone(node, 1, 2);
}

Patch unison(Waveform waveform, std::uint8_t count) {
  NodeSpec node = test::node_of(1, NodeKindTag::Unison);
  node.kind.payload = NodeKind::Unison{waveform, count};
  return source_alone(node, 0, 1);
}

TEST(OscillatorGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"sync saw classic hard", [] { return sync(Waveform::Saw, std::nullopt, 1.0f); },
       "29f397b73a68d3ac85f28a7712ba5878f2f41718d683d581b68ba641b23bfb3e"},
      {"sync saw enhanced hard", [] { return sync(Waveform::Saw, SyncFilter::Cubic, 1.0f); },
       "d760bc42728f4f082820da771d40642de30749d2a1ec324e5211ddf82cbb268b"},
      {"sync triangle classic reverse",
       [] { return sync(Waveform::Triangle, SyncFilter::Triangle, 2.0f); },
       "a82b78e9ea99867ceed9d8cabd769e45bd86afbd274b5e80443d88432787fc89"},
      {"sync sine enhanced soft", [] { return sync(Waveform::Sine, SyncFilter::Cubic, 3.0f); },
       "0467911b42e1bc3b15ebacb5b3ad0df55f6b6217b2f1a9b51b50dbabc5a6928c"},
      {"multi-wave classic", [] { return multi_wave(std::nullopt); },
       "9cf5ee4daf665b995f9cd131c9dbbeea7c7bd189a0ebacbd5939bcba6fd7fb57"},
      {"multi-wave enhanced", [] { return multi_wave(SyncFilter::Cubic); },
       "f46b068d32ab68cf14d2f188c1bead2c37c17c4806f36034e858dc5f8ced1b07"},
      {"unison saw 7", [] { return unison(Waveform::Saw, 7); },
       "ad0c05b4f419e7bd0dbceff3bc56e6d8f05cebd31a182322646da2af065afd66"},
      {"unison pulse 16", [] { return unison(Waveform::Pulse, 16); },
       "ddcb5bddb64deba0af74301df6281217dce9031c0f05b47a44513b63e92e62fa"},
      {"Fractional sync lead", build_preset_fractional_sync_lead,
       "cc40dfa67ecbfb7a5be8e36410487acbea7f85f80e50d4e59fbaa7d875b12b43"},
      {"Shared-phase wave blend", build_preset_shared_phase_wave_blend,
       "d1833286735bffa6012249d2b1a2a0e4fc1150f26816531d8ab3998b2923a19c"},
      {"Modular independent unison", build_preset_modular_independent_unison,
       "8d3d64e0c92b1fdc060b4f76099e46a9d4d3494ac40a4fbbb81588efe59b51b0"},
      {"Monophonic stacked lead", build_preset_monophonic_stacked_lead,
       "83ead82f67985d3c78fbcb12be80e01ab4f58a5dec5bc71b307839424bb7c3cb"},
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
