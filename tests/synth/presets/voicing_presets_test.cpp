/*
 * Builds the voicing presets and holds them to their names, their documents and their parameter
 * values. One table of cases feeds both the parameterized suite, which compiles and round-trips a
 * preset per test, and the digest test, which encodes the whole table in one run. The later tests
 * open single presets through two lookup helpers, one from a node id to its node and one from a
 * parameter key to its stored value. The last two tests skip the presets and check the spectral
 * frame formulas and the filter that drops parameters a node kind does not take.
 */
#include "core/synth/presets/voicing_presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/digest/sha256.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_assets.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;

// One row of the preset table. The views do not own their text, so a row has to be written with
// string literals or other text that outlives the table.
struct VoicingPresetCase {
  // Becomes the last part of the GoogleTest name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  std::string_view id;
  // A std::function lets plain builder functions and lambdas that fix a mode argument share one
  // column.
  std::function<Patch()> build;
  // Has to equal the name inside the built patch; it also labels the row in failure messages.
  std::string_view name;
  // SHA-256 of the encoded patch as this build writes it.
  std::string_view digest;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const VoicingPresetCase& preset, std::ostream* out) { *out << preset.name; }

// The table is built on the first call and shared afterwards, so it does not depend on the order
// in which static objects are initialized.
const std::array<VoicingPresetCase, 13>& voicing_presets() {
  // The size 13 stands in the return type and here. A surplus row does not compile, but a missing
  // row would leave an entry with an empty build function, which throws when called.
  static const std::array<VoicingPresetCase, 13> presets{{
      {"GrainCloud", build_preset_modular_stereo_grain_cloud, "Modular stereo grain cloud",
       "b7004c37681f32cdcd64db1aec54018568412761571667291971c7261c99c7a0"},
      {"SampleLoop", build_preset_modular_stereo_sample_loop, "Modular stereo sample loop",
       "fef3edf7fd3e281eba223a24695b32c8ba2652a3afd88594ee8b4408d34fc4b6"},
      {"DrivenLadder", build_preset_modular_driven_ladder, "Modular driven ladder",
       "3edaf2a1550f1db282ea2d9e5e79155332c1bad8f1f41a6bb7139de076890265"},
      {"SpectralVoice", build_preset_modular_spectral_voice, "Modular spectral voice",
       "293d976b659bd3d28136c80c839d7b1d449df2fb243da8c0d39c917f13fed0a1"},
      {"LinearSlew", [] { return build_preset_slew_sequence(SlewMode::Linear); },
       "Modular Linear slew sequence",
       "026e6fb4ebc57ba94818ffc8c467762b682c56eb2a2fd63a1ed51a4718642bd0"},
      {"ExponentialSlew", [] { return build_preset_slew_sequence(SlewMode::Exponential); },
       "Modular Exponential slew sequence",
       "28aa40719057252e0b8e370b723cc452f3b81ed78843780a115981377d47df11"},
      {"OneShotMotion",
       [] { return build_preset_multi_segment_motion(FunctionGeneratorMode::OneShot); },
       "Modular OneShot multi-segment motion",
       "eeae58f4b2206f2ec7d28389ac877fce58d7f95a2b08ba2101d9d9aeb8629ff6"},
      {"GatedMotion",
       [] { return build_preset_multi_segment_motion(FunctionGeneratorMode::Gated); },
       "Modular Gated multi-segment motion",
       "2b6d242d7d60873d47fd0ba2a758f82eb6737b107cbc679e6cf095ab6e1b01ed"},
      {"AdditiveGlass", build_preset_modular_additive_glass, "Modular additive glass",
       "03d361b448f5a444b58df8c833f6a2c03d2591c3898b1f41d9ab1e0b061493ce"},
      {"EvolvingContours", build_preset_evolving_additive_contours,
       "Modular evolving additive contours",
       "d09526377343c732459ac554ad81346bc1f566b509f6e6ec97ebda59792ecc5b"},
      {"PolarMorph", [] { return build_preset_spectral_morph_scan(SpectralInterpolation::Polar); },
       "Modular spectral morph Polar",
       "5ceb337f90e30cd3a76bf11c57c289f8d4c8ceab1c27665ece4126b236273e1c"},
      {"CartesianMorph",
       [] { return build_preset_spectral_morph_scan(SpectralInterpolation::Cartesian); },
       "Modular spectral morph Cartesian",
       "4d32fbde1fd7618d758dfeb850cda1a9b2dc7e3b7ac5a9220a76dfdc250d3ca3"},
      {"SampledBase", [] { return build_sampled_preset_base(NodeKind{NodeKind::SamplePlayer{1}}); },
       "Modular warm poly", "deb43d12473029e91cc89d4717c68a48dccc397ee104fca8975ec578ed5d3454"},
  }};
  return presets;
}

class VoicingPresetTest : public testing::TestWithParam<VoicingPresetCase> {};

// Every preset compiles, inside a budget that it gives back when dropped.
TEST_P(VoicingPresetTest, CompilesIntoAProgram) {
  const Patch patch = GetParam().build();
  EXPECT_EQ(patch.name, GetParam().name);
  // Declared outside the inner block so that it outlives the program and can still be asked what
  // it holds.
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    // The program lives only until the closing brace. Its destructor has to run before the final
    // check, or the budget would still be charged for it.
    auto program = compile_patch(patch, nullptr, budget);
    ASSERT_TRUE(program.has_value()) << fmt_patch_document_error(program.error());
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

// Goes from patch to text to patch to text. Equal patches show that nothing is lost in the
// document, and equal texts show that decoding leaves nothing behind that changes the next
// encoding.
TEST_P(VoicingPresetTest, ReadsBackFromItsDocument) {
  const Patch patch = GetParam().build();
  const auto text = encode_patch_json(patch);
  ASSERT_TRUE(text) << fmt_patch_document_error(text.error());
  const auto decoded = decode_patch_json(*text);
  ASSERT_TRUE(decoded) << fmt_patch_document_error(decoded.error());
  EXPECT_EQ(*decoded, patch);
  // Compares the two results as wholes, so a second encoding that fails counts as a difference
  // too.
  EXPECT_EQ(encode_patch_json(*decoded), text);
}

// The name generator copies the view into a string because GoogleTest wants an owned name. A test
// is then listed as Builtin/VoicingPresetTest.CompilesIntoAProgram/GrainCloud, for example,
// instead of by its index.
INSTANTIATE_TEST_SUITE_P(Builtin, VoicingPresetTest, testing::ValuesIn(voicing_presets()),
                         [](const auto& info) { return std::string(info.param.id); });

// One test for all digests, so that a changed build prints every new line.
TEST(VoicingPresets, EncodedDocumentsKeepTheirDigests) {
  std::string table;
  // Mismatches are gathered here rather than reported row by row, so the single expectation after
  // the loop can print the full table.
  bool all_match = true;
  for (const VoicingPresetCase& preset : voicing_presets()) {
    const auto text = encode_patch_json(preset.build());
    // An encoding failure ends the test at once, since there is no text to hash; the table
    // gathered so far is not printed then.
    ASSERT_TRUE(text) << preset.name;
    const std::string digest = digest::to_hex(digest::sha256(*text));
    all_match = all_match && digest == preset.digest;
    table += "    " + std::string(preset.id) + ": \"" + digest + "\"\n";
  }
  EXPECT_TRUE(all_match) << "digests of this build:\n" << table;
}

// Reads what the patch itself stores for a key. An empty result means the patch does not set the
// key, which the tests use to tell an absent parameter from one set to some value.
std::optional<float> voicing_authored(const NodeSpec& node, ParameterId id) {
  const auto value = parameter_values_get(node.parameters, id);
  if (!value) return std::nullopt;
  // Narrowed back to float so that the result can be compared with float literals.
  return static_cast<float>(value->widened());
}

// Searches by id because a node's id need not be its position in the list. The reference points
// into the given patch, so callers keep the patch in a named variable for as long as they use the
// node.
const NodeSpec& voicing_node(const Patch& patch, NodeId id) {
  const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                  [id](const NodeSpec& node) { return node.id == id; });
  EXPECT_NE(found, patch.nodes.end());
  return *found;
}

// The linear mode is described by rates and the exponential mode by times. Both nodes are checked
// for the keys they need and for the absence of the other mode's rise key, so a builder that wrote
// both sets would fail.
TEST(VoicingPresets, SlewModesSetTheirOwnKeys) {
  const Patch linear = build_preset_slew_sequence(SlewMode::Linear);
  const Patch exponential = build_preset_slew_sequence(SlewMode::Exponential);
  const NodeSpec& a = voicing_node(linear, 8);
  const NodeSpec& b = voicing_node(exponential, 8);
  EXPECT_EQ(voicing_authored(a, ParameterId::fixed(K::RiseRate)), 24.0f);
  EXPECT_EQ(voicing_authored(a, ParameterId::fixed(K::FallRate)), 36.0f);
  EXPECT_FALSE(voicing_authored(a, ParameterId::fixed(K::RiseTime)));
  EXPECT_EQ(voicing_authored(b, ParameterId::fixed(K::RiseTime)), 120.0f);
  EXPECT_EQ(voicing_authored(b, ParameterId::fixed(K::FallTime)), 250.0f);
  EXPECT_FALSE(voicing_authored(b, ParameterId::fixed(K::RiseRate)));
  // The last macro has to follow the mode as well: its first route drives the rise key that the
  // node really carries.
  EXPECT_EQ(linear.macros.back().routes.front().target.parameter, ParameterId::fixed(K::RiseRate));
  EXPECT_EQ(exponential.macros.back().routes.front().target.parameter,
            ParameterId::fixed(K::RiseTime));
}

TEST(VoicingPresets, AdditiveGlassRoutesEveryPartialButTheFirst) {
  const Patch glass = build_preset_modular_additive_glass();
  ASSERT_EQ(glass.macros.size(), 1u);
  const MacroSpec& spectrum = glass.macros.front();
  EXPECT_EQ(spectrum.name, "Spectrum");
  ASSERT_EQ(spectrum.routes.size(), 31u);
  // Route k - 1 drives partial k, so partial 0 has no route. The depth falls with the partial's
  // number: 0.3 / 2 = 0.15 for partial 1 and 0.3 / 32 = 0.009375 for partial 31.
  for (std::size_t k = 1; k <= 31; ++k) {
    const MacroRoute& route = spectrum.routes[k - 1];
    EXPECT_EQ(route.target.parameter, ParameterId::member(K::PartialLevel, k));
    // An exact comparison, which is why the expected depth is divided in float and not in double.
    EXPECT_EQ(route.depth, MappingValue::binary32(0.3f / static_cast<float>(k + 1)));
  }
  // Partial 9 (n = 10): ratio 10 sqrt(1.07), level 0.4 / 10^1.4, phase 0.28.
  const NodeSpec& node = voicing_node(glass, 1);
  // The expectations are worked out in double while the patch holds binary32 values, so the
  // tolerances leave room for a few float steps at the size of the value, about 1e-6 near 10 and
  // 2e-9 near 0.016.
  EXPECT_NEAR(*voicing_authored(node, ParameterId::member(K::PartialRatio, 9)),
              10.0 * std::sqrt(1.07), 1e-5);
  EXPECT_NEAR(*voicing_authored(node, ParameterId::member(K::PartialLevel, 9)),
              0.4 / std::pow(10.0, 1.4), 1e-8);
  EXPECT_NEAR(*voicing_authored(node, ParameterId::member(K::PartialPhase, 9)), 0.28, 1e-7);
}

TEST(VoicingPresets, MultiSegmentCurveBendRoutesSegmentsOneToThree) {
  const Patch patch = build_preset_multi_segment_motion(FunctionGeneratorMode::Gated);
  const MacroSpec& bend = patch.macros.back();
  EXPECT_EQ(bend.name, "Curve bend");
  ASSERT_EQ(bend.routes.size(), 3u);
  // Route j - 1 bends segment j with the same depth; segment 0 is left without a route.
  for (std::uint8_t j = 1; j <= 3; ++j) {
    EXPECT_EQ(bend.routes[j - 1].target.parameter, ParameterId::member(K::SegmentCurve, j));
    EXPECT_EQ(bend.routes[j - 1].depth, MappingValue::binary32(3.0f));
  }
  // The mode handed to the builder has to arrive in the node's kind, not only in the patch name.
  EXPECT_EQ(voicing_node(patch, 5).kind,
            (NodeKind{NodeKind::FunctionGenerator{6, FunctionGeneratorMode::Gated}}));
}

TEST(VoicingPresets, SampledPresetsCarryTheStereoTestSignal) {
  for (const Patch& patch :
       {build_preset_modular_stereo_grain_cloud(), build_preset_modular_stereo_sample_loop()}) {
    SCOPED_TRACE(patch.name);
    ASSERT_EQ(patch.samples.size(), 1u);
    const SampleSpec& sample = patch.samples.front();
    EXPECT_EQ(sample.id, 1u);
    EXPECT_EQ(sample.sample_rate, 48000u);
    EXPECT_EQ(sample.root_frequency, 220.0f);
    EXPECT_EQ(sample.channels, 2u);
    // Interleaved stereo: 48000 values are 24000 frames, half a second at 48000 Hz. Frame n has
    // its left value at 2n and its right value at 2n + 1.
    ASSERT_EQ(sample.pcm.size(), 48000u);
    EXPECT_EQ(sample.pcm[0], 0.0f);
    // At t = 0 the swell is 0.3 + 0.7 = 1 and the second sine is 0, so only 0.21 sin(0.31) is left
    // on the right channel.
    EXPECT_EQ(sample.pcm[1], static_cast<float>(0.21 * std::sin(0.31) * 1.0));
    // Frame 6000 (t = 1/8 s) in extended precision.
    const long double t = 0.125L;
    const long double a = t * 2.0L * 3.14159265358979323846L * 220.0L;
    // At this frame a is 55 pi and the cosine is at pi / 2, so the swell is 0.7 and the left
    // fundamental vanishes. The left value therefore rests on the quieter partial at 3.01 times
    // the frequency.
    const long double swell = cosl(t * 4.0L * 3.14159265358979323846L) * 0.3L + 0.7L;
    EXPECT_NEAR(sample.pcm[12000], (sinl(a) * 0.25L + sinl(a * 3.01L) * 0.06L) * swell, 1e-7);
    EXPECT_NEAR(sample.pcm[12001], (sinl(a + 0.31L) * 0.21L + sinl(a * 4.03L) * 0.05L) * swell,
                1e-7);
    EXPECT_EQ(patch.output, 2u);
    ASSERT_EQ(patch.cables.size(), 2u);
  }
}

TEST(VoicingPresets, SpectralMorphKeepsAcceptedKeysAndPartialEnvelopes) {
  const Patch patch = build_preset_spectral_morph_scan(SpectralInterpolation::Cartesian);
  const NodeSpec& node = voicing_node(patch, 1);
  EXPECT_EQ(node.kind,
            (NodeKind{NodeKind::SpectralMorph{32, 1, SpectralInterpolation::Cartesian}}));
  ASSERT_EQ(patch.spectra.size(), 1u);
  ASSERT_EQ(patch.spectra.front().frames.size(), 5u);
  EXPECT_EQ(patch.spectra.front().frames.front().size(), 32u);
  // Retrigger and the partial multipliers are spectral_morph keys too; the
  // envelope families come along.
  EXPECT_EQ(voicing_authored(node, ParameterId::fixed(K::Retrigger)), 1.0f);
  // Index 31 is the last of the 32 partials, so the envelope keys have to reach the end of the
  // range.
  EXPECT_EQ(voicing_authored(node, ParameterId::member(K::PartialEnvelopeRetrigger, 31)), 1.0f);
  EXPECT_EQ(voicing_authored(node, ParameterId::member(K::PartialHold, 4)), 4.0f);
  EXPECT_TRUE(voicing_authored(node, ParameterId::member(K::PartialRatio, 3)));
  // The scan cable is looked for at the end of the list, so a cable added after it in the builder
  // would break this check.
  const Cable& scan = patch.cables.back();
  EXPECT_EQ(scan.from.node, 3u);
  EXPECT_EQ(scan.to.node, 1u);
  EXPECT_EQ(scan.to.port, 5u);
}

TEST(PresetSpectrumFrames, FollowTheirBinary32Formulas) {
  const auto frames = spectral_morph_preset_frames();
  ASSERT_EQ(frames.size(), 5u);
  // One hand-picked cell: frame g, partial k, with e = k + 1 in the formulas below. Row {4, 31}
  // has g + k = 35, which 3 does not divide, so its level stays positive. Rows {0, 0} and {1, 5}
  // have sums 0 and 6 and turn negative.
  struct Case {
    std::size_t g, k;
    double ratio, level, phase;
  };
  // (g 0.00007 e + 1) e; (0.15 g + 0.4) s / e^1.4 with s = -0.3 when 3
  // divides g + k; (k mod 7)(g - 2) 0.07.
  const Case cases[] = {
      {0, 0, 1.0, -0.12, 0.0},
      {4, 31, (4 * 0.00007 * 32 + 1) * 32, (1.0 * 0.3) / std::pow(32.0, 1.4), 3 * 2 * 0.07},
      {1, 5, (0.00007 * 6 + 1) * 6, -(0.55 * 0.3) / std::pow(6.0, 1.4), 5 * -1 * 0.07},
  };
  for (const Case& c : cases) {
    const SpectralPartial& p = frames[c.g][c.k];
    EXPECT_NEAR(p.ratio, c.ratio, 1e-5) << c.g << "," << c.k;
    EXPECT_NEAR(p.level, c.level, 1e-7) << c.g << "," << c.k;
    EXPECT_NEAR(p.phase, c.phase, 1e-7) << c.g << "," << c.k;
  }
}

TEST(RetainParametersForKind, KeepsTheKindsKeysAndPartialEnvelopes) {
  ParameterValues values;
  parameter_values_set(values, ParameterId::fixed(K::Level), ParameterValue::binary32(0.5f));
  parameter_values_set(values, ParameterId::fixed(K::Cutoff), ParameterValue::binary32(900.0f));
  parameter_values_set(values, ParameterId::member(K::PartialLevel, 3),
                       ParameterValue::binary32(0.2f));
  parameter_values_set(values, ParameterId::member(K::PartialDecay, 40),
                       ParameterValue::binary32(80.0f));
  // Same index as the decay key above but not an envelope key, so a node with four partials has to
  // lose it.
  parameter_values_set(values, ParameterId::member(K::PartialLevel, 40),
                       ParameterValue::binary32(0.1f));
  // Filters the values in place. Cutoff goes because the kind has no such key, and the level of
  // partial 40 goes because it lies past the four partials.
  retain_parameters_for_kind(values,
                             NodeKind{NodeKind::SpectralMorph{4, 1, SpectralInterpolation::Polar}});
  // Has to hold before the keys are read by position.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.key_at(0), ParameterId::fixed(K::Level));
  EXPECT_EQ(values.key_at(1), ParameterId::member(K::PartialLevel, 3));
  // Beyond the node's four partials, but an envelope key.
  EXPECT_EQ(values.key_at(2), ParameterId::member(K::PartialDecay, 40));
}

}  // namespace
}  // namespace veltrane::synth
