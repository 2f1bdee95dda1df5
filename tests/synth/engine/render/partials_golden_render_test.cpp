// Short offline renders of programs playing the additive node (with and
// without partial envelopes), the spectral morph (each interpolation, with a
// moving scan), the presets built on partials, wavetables and samples, and the
// sample player's and grain cloud's other modes: the float output's SHA-256 is
// recorded from this build, so any change that moves a bit of these kernels
// shows here. Rendering allocates nothing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/voicing_presets.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/engine/render/render_digest.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;

// Sets one value in a family of numbered parameters, such as the level of partial 3, and returns
// the node so that calls can be chained.
NodeSpec with_member(NodeSpec node, K family, std::uint8_t index, float value) {
  parameter_values_set(node.parameters, ParameterId::member(family, index),
                       ParameterValue::binary32(value));
  return node;
}

// Node 1 into the output, both sides.
Patch partial_tone(NodeSpec node) {
  Patch patch = test::minimal_patch(27);
  node.id = 1;
  patch.nodes.push_back(std::move(node));
  // The node's single output 0 feeds both sides, each cable with an amount of 0.5.
  patch.cables = {test::cable(1, 0, 0, 0, 0.5f), test::cable(1, 0, 0, 1, 0.5f)};
  return patch;
}

// Eight partials, odd ones louder; with `contours` each partial's envelope
// moves it with its own times and curves.
Patch additive_tone(bool contours) {
  // The loop's bound must match the count of 8 in the payload, so that every partial gets its
  // values.
  NodeSpec node = test::node_of(1, NodeKindTag::Additive);
  node.kind.payload = NodeKind::Additive{8};
  for (std::uint8_t i = 0; i < 8; ++i) {
    // An even index is an odd-numbered partial. The levels begin 0.5, 0.2 / 2 = 0.1, 0.5 / 3 =
    // 0.167 and 0.2 / 4 = 0.05.
    node = with_member(node, K::PartialLevel, i, (i % 2 == 0 ? 0.5f : 0.2f) / (i + 1));
    node = with_member(node, K::PartialPhase, i, 0.1f * i);
    if (contours) {
      node = with_member(node, K::PartialEnvelopeAmount, i, 1.0f);
      // The attack grows from 3 for the first partial to 31 for the eighth, and the decay from 40
      // to 110, so no two partials move together. The attack curve and the release are the same
      // for all.
      node = with_member(node, K::PartialAttack, i, 3.0f + 4.0f * i);
      node = with_member(node, K::PartialDecay, i, 40.0f + 10.0f * i);
      node = with_member(node, K::PartialAttackCurve, i, -2.0f);
      node = with_member(node, K::PartialRelease, i, 30.0f);
    }
  }
  return partial_tone(std::move(node));
}

// Three frames of six partials, scanned by an LFO.
Patch morph_tone(SpectralInterpolation interpolation) {
  SpectrumSpec spectrum;
  spectrum.id = 1;
  for (int g = 0; g < 3; ++g) {
    std::vector<SpectralPartial> frame;
    for (int k = 0; k < 6; ++k) {
      const float e = static_cast<float>(k + 1);
      // Each partial is a ratio, a level and a phase. For g = 1 and k = 4, e is 5, so the ratio is
      // 5 * 1.01 = 5.05, the level 0.6 / 5 = 0.12 because 4 % 3 equals g, and the phase 0.2. The
      // phases differ between frames, which is what lets polar and cartesian interpolation give
      // different results.
      frame.push_back({e * (1.0f + 0.01f * g), (g == k % 3 ? 0.6f : 0.2f) / e, 0.05f * g * k});
    }
    spectrum.frames.push_back(std::move(frame));
  }
  NodeSpec node = test::node_of(1, NodeKindTag::SpectralMorph);
  // The 6 must equal the number of partials in each frame, and the 1 is the id of the spectrum
  // above.
  node.kind.payload = NodeKind::SpectralMorph{6, 1, interpolation};
  Patch patch = partial_tone(std::move(node));
  patch.spectra.push_back(std::move(spectrum));
  patch.nodes.push_back(
      test::with_value(test::node_of(2, NodeKindTag::Lfo), ParameterKind::Rate, 3.0f));
  // The LFO's cable is added after partial_tone has run, because that function assigns the whole
  // cable list and would drop it. It leads from node 2 to input 5 of node 1.
  patch.cables.push_back(test::cable(2, 0, 1, 5));
  return patch;
}

// `patch` with node 1's parameters set to `values`.
Patch with_player_values(Patch patch, std::initializer_list<std::pair<K, float>> values) {
  // Other nodes pass through unchanged, and a patch with no node 1 comes back as it was. If a key
  // is listed twice, the later value wins.
  for (NodeSpec& node : patch.nodes) {
    if (node.id != 1) continue;
    for (const auto& [key, value] : values) {
      node = node_spec_with_parameter(std::move(node), ParameterId::fixed(key), value);
    }
  }
  return patch;
}

TEST(PartialsGoldenRender, PlayerModesRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    Patch patch;
    const char* digest;
  };
  // A short region, so the renders reach its end many times.
  const Patch loop =
      with_player_values(build_preset_modular_stereo_sample_loop(), {{K::SampleEnd, 0.08f}});
  // Each case below changes its own copy of one of these two base patches. The sample player cases
  // therefore all keep the shortened region, and no case sees another's values.
  const Patch cloud = build_preset_modular_stereo_grain_cloud();
  // Modes are parameters and so are written as floats, with the case name telling which mode a
  // number selects. The backwards case sets no loop mode and keeps the one its base patch has.
  const Case cases[] = {
      {"sample player one shot", with_player_values(loop, {{K::LoopMode, 0.0f}}),
       "6481641f2ac1d2768bfbd29f9ee441ce704e51c51583b61e20be9775b8a886cd"},
      {"sample player ping pong", with_player_values(loop, {{K::LoopMode, 2.0f}}),
       "a3b6f2c6ff40a017a2af2f97d9904dbc683e7a38ce3f0a55520b53cffdbd44fe"},
      {"sample player forward loop backwards, no seam",
       with_player_values(loop, {{K::Speed, -1.5f}, {K::Crossfade, 0.0f}}),
       "d9f42ba8640bf5b8ecf44375d4a2e33f5a1eed336f3b094f2cf366b872bdde2c"},
      // Grains of one size: the memo does not cover the timing spread, so
      // the program holds a window table.
      {"granular with a window table", with_player_values(cloud, {{K::GrainSizeSpread, 0.0f}}),
       "4ab5f5c114b520eb4d5c0ffdaee21371f4d576e0867ee9657739d303df376f05"},
      {"granular clamp, Gaussian",
       with_player_values(cloud, {{K::GrainBoundaryMode, 0.0f}, {K::GrainWindowShape, 2.0f}}),
       "ce0eb83d2270ba9d60251aa9e08298de203cb31b2ef75d718808503e0c6f1399"},
      {"granular reflect, Tukey, reversed grains",
       with_player_values(cloud, {{K::GrainBoundaryMode, 2.0f},
                                  {K::GrainWindowShape, 3.0f},
                                  {K::GrainReverseChance, 0.5f}}),
       "f490f0e1a068a826b9fbf4d5422923c9bce91ac1c0bf8b3deb1aacf720e0c4e4"},
      {"granular triangle, frozen",
       with_player_values(cloud, {{K::GrainWindowShape, 1.0f}, {K::Freeze, 1.0f}}),
       "5c2867f34cc94553e28ace9c6971bc52104fbbeb884634bf1ca7dc308faf49ad"},
  };
  // The patch was built once with the table, so both renders start from the same patch and a
  // difference between them can only come from compiling or rendering it.
  for (const Case& c : cases) {
    const test::RenderedDigest first = test::render_digest(c.patch);
    const test::RenderedDigest second = test::render_digest(c.patch);
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    // One-shot and frozen playback could fall silent and still repeat their digest, so a minimum
    // peak is required too.
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

// Here each case holds a builder and calls it for each render, so building the patch has to be
// repeatable as well.
TEST(PartialsGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    std::function<Patch()> patch;
    const char* digest;
  };
  // The paired cases differ in a single choice, contours on or off and polar or cartesian, and
  // each has its own digest, so a change limited to one path fails only the cases that use it.
  const Case cases[] = {
      {"additive", [] { return additive_tone(false); },
       "c41fb0edead85ce61a36095cb08b0e7fd20d163188fa6be6f46d4a316fe0ec48"},
      {"additive with contours", [] { return additive_tone(true); },
       "83a572724865497b4b286ce0359e834521e0ac4532ce28e8b4a43077958b3b69"},
      {"spectral morph polar", [] { return morph_tone(SpectralInterpolation::Polar); },
       "9a4e21bb7445c895047cf4d8294477810ee9e213469946d3e1bb6db13d3e5336"},
      {"spectral morph cartesian", [] { return morph_tone(SpectralInterpolation::Cartesian); },
       "9c87b8e99758b6200dc186a57f558238977de1c04728c3a994f11877c00c45d6"},
      {"Modulated partial contours", build_preset_modulated_partial_contours,
       "daeea7732f5f7c396af8201d8cc512aa07b602833e0b38e4e3130caa90c24967"},
      {"Modular spectrum pad", build_preset_modular_spectrum_pad,
       "aa2d5f01db2c53e0397677a6de98a2ff312701a7f6463a9c22c514ef514b4ef7"},
      {"Modular additive glass", build_preset_modular_additive_glass,
       "7812710644a7bd043049357d346ab4d6ead41e48da59041ac557ee79a01ac893"},
      {"Modular evolving additive contours", build_preset_evolving_additive_contours,
       "368fbff4ad1d2ac4b8dfd21db69a3fcbfcdafbea0bf0f890d5105386622bb28f"},
      {"Modular spectral morph Polar",
       [] { return build_preset_spectral_morph_scan(SpectralInterpolation::Polar); },
       "7b3ae8b9ee094e00e58e40eb83b2601223f6d3edf546b389eda36feb3a235a19"},
      {"Modular spectral morph Cartesian",
       [] { return build_preset_spectral_morph_scan(SpectralInterpolation::Cartesian); },
       "b00481190ee5e58f0e9f607344a48b51211112a91e6e93cd3861a164061c3c04"},
      {"Modular stereo grain cloud", build_preset_modular_stereo_grain_cloud,
       "dc7667b2b405977e40e92df4698a7022d9d904e7bae033cddc794b6764b2771d"},
      {"Modular stereo sample loop", build_preset_modular_stereo_sample_loop,
       "01cbabb666b6a566345392dd09bdf07dd4b2e270cccc43f4d97ad94e3d2d9599"},
  };
  for (const Case& c : cases) {
    const test::RenderedDigest first = test::render_digest(c.patch());
    const test::RenderedDigest second = test::render_digest(c.patch());
    // These checks do not stop the loop, so one run lists every case that has changed, each by its
    // name.
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
