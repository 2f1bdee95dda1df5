/*
 * Tests the effect kind catalogue and the numbered factory sounds. A number gives a plain patch
 * through build_factory_patch, or through build_factory_sound_document a document whose loudness,
 * optional render quality, binary64 numerics and schema version are settled. The tests pin the
 * numbering by name, then the gains, then the numerics and versions of each document. The last one
 * compiles a document, builds an instrument from it and renders a note to show that it sounds.
 */
#include "core/sound/factory/factory_sounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeKindTag;
using synth::Patch;
using synth::RenderQuality;

TEST(EffectKindCatalogue, ThirtyKindsInTheEditorsOrder) {
  const auto catalogue = effect_kind_catalogue();
  ASSERT_EQ(catalogue.size(), 30u);
  EXPECT_EQ(catalogue.front().key, "gain");
  EXPECT_EQ(catalogue.front().display_name, "Gain / balance");
  EXPECT_EQ(catalogue.back().key, "resonance_suppressor");
  EXPECT_EQ(catalogue.back().display_name, "Resonance suppressor");
  struct Row {
    std::size_t index;
    std::string_view key;
    std::string_view name;
    fx::EffectKind kind;
  };
  // The index is a zero-based position, so inserting a kind earlier in the list breaks these rows.
  // The spelled-out payloads pin the variant a kind is listed with, such as Peak for the
  // equalizer.
  const Row rows[] = {
      {2, "equalizer", "Equalizer", {fx::EqualizerKind{fx::EqualizerMode::Peak}}},
      {3, "echo", "Echo", {fx::EchoKind{1500.0f}}},
      {7, "soft_clipper", "Soft clipper", {fx::SoftClipperKind{fx::SoftClipperMode::Tanh}}},
      {9, "phaser", "Phaser", {fx::PhaserKind{6}}},
      {10, "compressor", "Compressor", fx::effect_kind(fx::EffectKindId::Compressor)},
      {21, "dynamic_equalizer", "Dynamic EQ", fx::effect_kind(fx::EffectKindId::DynamicEqualizer)},
      {23, "expander", "Stereo expander", {fx::ExpanderKind{fx::ExpanderLookahead::Off}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(catalogue[row.index].key, row.key) << row.index;
    EXPECT_EQ(catalogue[row.index].display_name, row.name) << row.index;
    EXPECT_EQ(catalogue[row.index].kind, row.kind) << row.index;
  }
  // Keys are the kinds' own names, and five kinds stay out.
  for (const auto& entry : catalogue) {
    EXPECT_EQ(entry.key, fx::effect_kind_name(entry.kind.id()));
    for (fx::EffectKindId absent :
         {fx::EffectKindId::Input, fx::EffectKindId::OctaveSynth, fx::EffectKindId::StereoDetune,
          fx::EffectKindId::HarmonicTremolo, fx::EffectKindId::EnvelopeFilter}) {
      EXPECT_NE(entry.kind.id(), absent);
    }
  }
}

// A failed encoding is recorded and yields an empty string. EXPECT is used because ASSERT returns
// without a value and does not compile in a function that returns one.
std::string encoded(const Patch& patch) {
  const auto text = synth::encode_patch_json(patch);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

TEST(FactorySounds, NumbersPastTheTableGiveTheFirst) {
  EXPECT_EQ(build_factory_patch(200).name, "Modular warm poly");
  // Comparing the encoded text covers the whole document, where the line above compares just the
  // name.
  EXPECT_EQ(encoded(build_factory_sound_document(0, std::nullopt)),
            encoded(build_factory_sound_document(200, std::nullopt)));
  EXPECT_EQ(build_factory_patch(8).name, "Modular spectral morph Polar");
  EXPECT_EQ(build_factory_patch(14).name, "Modular Gated multi-segment motion");
  EXPECT_EQ(build_factory_patch(18).name, "Modular Exponential slew sequence");
  EXPECT_EQ(build_factory_patch(27).name, "Project-synced eight-step sequence");
}

TEST(FactorySounds, LoudnessRules) {
  struct Case {
    std::uint32_t number;
    std::optional<RenderQuality> quality;
    float gain;
  };
  // These gains are read from the patches so that the rows below state a ratio: sound 3 must come
  // out at 2.25 times the warm poly gain, and sound 11 at six times its own patch gain.
  const float warm = synth::build_preset_modular_warm_poly().voice.gain;
  const float grain = build_factory_patch(11).voice.gain;
  // Between them, sounds 16 and 17 show 0.5 at X1, 0.7071 at X2 and 1.0 at X4, a step of the
  // square root of two each time. Sound 0 keeps its gain even at X4.
  const Case cases[] = {
      {17, RenderQuality::X2, 0.70710677f}, {16, RenderQuality::X1, 0.5f},
      {16, RenderQuality::X4, 1.0f},        {11, std::nullopt, grain * 6.0f},
      {3, std::nullopt, warm * 2.25f},      {0, RenderQuality::X4, warm},
  };
  for (const Case& c : cases) {
    const Patch patch = build_factory_sound_document(c.number, c.quality);
    EXPECT_EQ(patch.voice.gain, c.gain) << c.number;
    if (c.quality) {
      EXPECT_EQ(patch.quality, *c.quality) << c.number;
    }
  }
  const Patch noise = build_factory_sound_document(17, std::nullopt);
  const auto level = synth::parameter_values_get(
      noise.nodes.front().parameters, synth::ParameterId::fixed(synth::ParameterKind::Level));
  ASSERT_TRUE(level.has_value());
  // The level must be the double 0.24. A value that had passed through float would widen to about
  // 0.2399999946 and fail.
  EXPECT_EQ(*level, synth::ParameterValue::binary64(0.24));
}

// Binary64 everywhere, and the schema version each law needs.
TEST(FactorySounds, EveryDocumentIsBinary64AndCompiles) {
  for (std::uint32_t number = 0; number < kFactorySoundCount; ++number) {
    SCOPED_TRACE(number);
    const Patch patch = build_factory_sound_document(number, std::nullopt);
    EXPECT_EQ(patch.signal_precision, synth::NumericPrecision::Binary64);
    EXPECT_EQ(patch.parameter_precision, synth::NumericPrecision::Binary64);
    EXPECT_EQ(patch.target_precision, synth::NumericPrecision::Binary64);
    EXPECT_EQ(patch.mapping_precision, synth::NumericPrecision::Binary64);
    EXPECT_EQ(patch.control_precision, synth::ControlPrecision::Precise);
    // The floor starts at 44 and rises with the nodes found: an oscillator needs 45 and an FM
    // operator 46. Taking the maximum makes node order irrelevant, so a patch with both needs 46.
    std::uint32_t least = 44;
    for (const synth::NodeSpec& node : patch.nodes) {
      EXPECT_EQ(node.parameters.domain(), synth::ParameterDomain::Binary64);
      switch (node.kind.tag()) {
        case NodeKindTag::Oscillator:
          least = std::max(least, 45u);
          EXPECT_EQ(node.oscillator_precision, synth::NodeNumerics::Binary64);
          break;
        case NodeKindTag::StateVariableFilter:
        case NodeKindTag::LadderFilter:
          EXPECT_EQ(node.filter_numerics, synth::NodeNumerics::Binary64);
          break;
        case NodeKindTag::FunctionGenerator:
          EXPECT_EQ(node.function_numerics, synth::NodeNumerics::Binary64);
          break;
        case NodeKindTag::FmOperator:
          least = std::max(least, 46u);
          EXPECT_EQ(node.fm_numerics, synth::NodeNumerics::Binary64);
          break;
        default:
          break;
      }
    }
    EXPECT_GE(patch.schema_version, least);
    const auto program = synth::compile_patch(patch);
    EXPECT_TRUE(program.has_value()) << synth::fmt_patch_document_error(program.error());
  }
}

TEST(FactorySounds, SchemaVersionsFollowTheLawsPresent) {
  struct Case {
    std::uint32_t number;
    std::uint32_t schema;
  };
  // Colored noise has no law-bearing node; the driven ladder's oscillators
  // need 45; the multi-segment motion's too; the phase bell's operators 46.
  const Case cases[] = {{16, 44}, {3, 45}, {15, 45}, {1, 46}, {6, 44}};
  for (const Case& c : cases) {
    // Equality matters here, since the preceding test sets just a lower bound: stamping 46 on
    // every document would pass there and fail here.
    EXPECT_EQ(build_factory_sound_document(c.number, std::nullopt).schema_version, c.schema)
        << c.number;
  }
}

// The program's first sound carries binary64 signals throughout: a modular
// host admits it and its voices play through their wide carriers.
TEST(FactorySounds, TheSpectralVoicePlaysOnBinary64Signals) {
  const Patch patch = build_factory_sound_document(4, std::nullopt);
  ASSERT_EQ(patch.name, "Modular spectral voice");
  auto program = synth::compile_patch(patch);
  ASSERT_TRUE(program.has_value()) << synth::fmt_patch_document_error(program.error());
  EXPECT_TRUE((*program)->wide_signals());
  EXPECT_TRUE(synth::modular_host_admits(**program));
  // The instrument is built from a clone, so program keeps its own copy.
  auto source = synth::construct_instrument(
      synth::InstrumentSpec{synth::ModularInstrumentSpec{program->clone()}, 4}, 48000.0);
  ASSERT_NE(source, nullptr);
  source->note_on(57, 0.0f, 0.8f);
  // 4096 frames at 48000 Hz are about 85 ms, so the voice has to become audible within that time.
  std::vector<float> left(4096), right(4096);
  source->render(left, right);
  double energy = 0.0;
  for (const float sample : left) {
    // An infinite sample would still give an energy above zero, so each sample is checked before
    // it is added.
    ASSERT_TRUE(std::isfinite(sample));
    energy += static_cast<double>(sample) * sample;
  }
  EXPECT_GT(energy, 0.0);
}

}  // namespace
}  // namespace veltrane::sound
