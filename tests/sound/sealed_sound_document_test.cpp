/*
 * These tests compile preset patches, seal each program with an effect document, and check the
 * sealed document's identity, effects flag, sharing and byte cost. Expected values are rebuilt
 * here from the patch and the effect text, so they do not come from the sealing call under test.
 * The compiled handle stays with the test while a clone goes into the seal, which lets the tests
 * follow ownership through the handle's strong count. The effect texts serve twice, as input to
 * the reader and as the exact bytes expected in the identity and the cost.
 */
#include "core/sound/sealed_sound_document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/dsp/sinc_table.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::sound {
namespace {

using synth::Patch;
using synth::SharedProgram;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// These texts are hashed and measured as they stand, so key order, spacing and number spelling
// must match the writer's output byte for byte. Writing 0.50 for 0.5 would read back as the same
// gain but break the identity and cost checks.
constexpr const char* kPassthroughText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0})";
constexpr const char* kGainText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
    R"({"id":1,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":0.5}]}],"output":1})";
constexpr const char* kGainEchoText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
    R"({"id":1,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":1.0}]},)"
    R"({"id":2,"kind":{"echo":{"maximum_delay_ms":250.0}},"parameters":{},)"
    R"("inputs":[{"source":1,"gain":1.0}]}],"output":2})";

// A text that does not read marks the test as failed but still returns a usable document, so the
// caller runs on to its own checks.
fx::EffectDocument effects_from(const char* text) {
  auto document = fx::read_effect_document_json(text);
  if (!document) {
    ADD_FAILURE() << "effect text does not read: " << fx::fmt_effect_graph_error(document.error());
    return fx::effect_document_passthrough();
  }
  return std::move(*document);
}

// On a compile error this returns an empty handle, so callers assert on the handle before they
// dereference it.
SharedProgram compiled(const Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << "patch does not compile: " << synth::fmt_patch_document_error(program.error());
    return SharedProgram();
  }
  return std::move(*program);
}

// Only a clone of the handle is given away, so the caller's program stays usable and its strong
// count rises by one for as long as the document lives. An error is thrown because a function that
// returns a value cannot use the fatal assertions.
SealedSoundDocument sealed(const SharedProgram& program, fx::EffectDocument effects) {
  auto document = seal_sound_document(program.clone(), std::move(effects));
  if (!document) throw std::runtime_error(fmt_authoring_error(document.error()));
  return std::move(*document);
}

// The identity's byte sequence, laid out here field by field and hashed in
// one piece.
SoundIdentity framed_identity(const std::string& patch_text, const std::string& effect_text) {
  // Building the string from a literal stops at the terminator, so the zero byte that ends the
  // prefix has to be appended by hand.
  std::string bytes = "ostrim.sound-design.document";
  bytes.push_back('\0');
  // Each length takes eight bytes, lowest byte first: 300 is 0x012c and gives 2c 01 followed by
  // six zero bytes. The lengths fix where each text ends, so "ab" with "c" cannot hash like "a"
  // with "bc".
  const auto put_length = [&](std::uint64_t length) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  };
  put_length(patch_text.size());
  bytes += patch_text;
  put_length(effect_text.size());
  bytes += effect_text;
  return digest::sha256(bytes);
}

// The text is taken from the authored patch and returned empty if encoding fails, with the failure
// already recorded.
std::string patch_text(const Patch& patch) {
  auto text = synth::encode_patch_json(patch);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// Two channels need two values per frame, so 3000 frames make 6000 values. The cost check divides
// by the channel count to get the frames back.
synth::SampleSpec stereo_sample(synth::SampleId id, std::size_t frames) {
  std::vector<float> pcm(frames * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
  }
  return synth::SampleSpec{id, 48000, 261.63f, 2, std::move(pcm), {}, {}};
}

synth::SampleSpec mono_sample(synth::SampleId id, std::size_t frames) {
  return synth::SampleSpec{id, 44100, 440.0f, 1, std::vector<float>(frames, 0.125f), {}, {}};
}

Patch warm_poly_with_samples(std::vector<synth::SampleSpec> samples) {
  Patch patch = synth::build_preset_modular_warm_poly();
  patch.samples = std::move(samples);
  return patch;
}

// Only keys 20 to 99 get a frequency and the other 48 of the 128 stay empty, so the round trip has
// to keep absent entries as well as values. Key 20 gets 8 * 21 = 168 Hz.
Patch warm_poly_with_key_frequencies() {
  Patch patch = synth::build_preset_modular_warm_poly();
  std::vector<std::optional<double>> hz(128);
  for (std::size_t key = 20; key < 100; ++key) hz[key] = 8.0 * static_cast<double>(key + 1);
  patch.tuning = synth::TuningSpec{synth::TuningSpec::KeyFrequencies{"linear keys", 69, hz}};
  return patch;
}

// The scale mixes ratios with a cents value, and the third mapping slot is empty. A patch copy
// that turned cents into a ratio, or closed the gap in the mapping, would no longer equal the
// authored patch.
Patch warm_poly_with_scale() {
  Patch patch = synth::build_preset_modular_warm_poly();
  synth::TuningSpec::Scale scale;
  scale.scale.name = "five-limit";
  scale.scale.intervals = {
      synth::Interval{synth::Interval::Ratio{9, 8}}, synth::Interval{synth::Interval::Cents{386.3}},
      synth::Interval{synth::Interval::Ratio{3, 2}}, synth::Interval{synth::Interval::Ratio{2, 1}}};
  scale.mapping.first_key = 40;
  scale.mapping.last_key = 90;
  scale.mapping.middle_key = 60;
  scale.mapping.reference_key = 60;
  scale.mapping.reference_hz = 432.0;
  scale.mapping.formal_octave = 4;
  scale.mapping.degrees = {0, 1, std::nullopt, 2, 3};
  patch.tuning = synth::TuningSpec{std::move(scale)};
  return patch;
}

// A case holds a builder instead of a finished patch, so each test makes its own patch when it
// runs. The name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
struct PatchCase {
  const char* name;
  std::function<Patch()> build;
};

// The list is a local static, built on the first call, so it does not depend on the order in which
// globals are initialised.
const std::vector<PatchCase>& patch_cases() {
  static const std::vector<PatchCase> cases = {
      {"warm_poly", synth::build_preset_modular_warm_poly},
      {"spectrum_pad", synth::build_preset_modular_spectrum_pad},
      {"phase_bell", synth::build_preset_modular_phase_bell},
      {"state_variable_voice", synth::build_preset_modular_state_variable_voice},
      {"three_row_control_sequence", synth::build_preset_three_row_control_sequence},
      {"monophonic_stacked_lead", synth::build_preset_monophonic_stacked_lead},
      {"independent_unison", synth::build_preset_modular_independent_unison},
      {"key_frequencies", warm_poly_with_key_frequencies},
      {"scale", warm_poly_with_scale},
      {"samples",
       [] {
         return warm_poly_with_samples({stereo_sample(1, 3000), mono_sample(4, 777)});
       }},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it the
// parameter would show up as raw bytes.
void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

class SealedPatchTest : public ::testing::TestWithParam<PatchCase> {};

// The identity covers the patch exactly as it was authored, so the program's
// copy of it must encode to the very same text.
TEST_P(SealedPatchTest, ProgramGivesBackTheAuthoredPatch) {
  const Patch patch = GetParam().build();
  const SharedProgram program = compiled(patch);
  ASSERT_TRUE(program);
  EXPECT_EQ(program_patch(*program), patch);
  EXPECT_EQ(patch_text(program_patch(*program)), patch_text(patch));
}

// The expected digest uses the text of the authored patch, not of the program's copy. This
// therefore also fails if compilation alters anything that reaches the text.
TEST_P(SealedPatchTest, IdentityIsTheDigestOfBothFramedTexts) {
  const Patch patch = GetParam().build();
  const SharedProgram program = compiled(patch);
  ASSERT_TRUE(program);
  for (const char* effects : {kPassthroughText, kGainText, kGainEchoText}) {
    SCOPED_TRACE(effects);
    const SealedSoundDocument document = sealed(program, effects_from(effects));
    // The texts are written as the compact writer lays them out.
    EXPECT_EQ(document.identity(), framed_identity(patch_text(patch), effects));
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, SealedPatchTest, ::testing::ValuesIn(patch_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag depends on the whole effect document, not just on its nodes: a passthrough graph whose
// schema version is 2 counts as having effects. How the passthrough came about, by helper, by
// reading or by hand, must make no difference.
TEST(SealedSoundDocumentTest, EffectsFlagIsFalseOnlyForThePassthrough) {
  const SharedProgram program = compiled(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  fx::EffectDocument later_schema = fx::effect_document_passthrough();
  later_schema.schema_version = 2;
  fx::EffectDocument spelled_out;
  spelled_out.schema_version = 1;
  spelled_out.nodes.push_back(
      fx::EffectNodeSpec{0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  spelled_out.output = 0;
  struct Case {
    const char* name;
    fx::EffectDocument effects;
    bool has_effects;
  };
  const std::vector<Case> cases = {
      {"passthrough", fx::effect_document_passthrough(), false},
      {"passthrough read back", effects_from(kPassthroughText), false},
      {"passthrough built node by node", spelled_out, false},
      {"passthrough at a later schema", later_schema, true},
      {"gain", effects_from(kGainText), true},
      {"gain and echo", effects_from(kGainEchoText), true},
  };
  // Identities are stored in the order of the cases, so indices 0 to 2 are the passthrough
  // spellings and everything from 3 on must differ from them.
  std::vector<SoundIdentity> identities;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SealedSoundDocument document = sealed(program, c.effects);
    EXPECT_EQ(document.has_effects(), c.has_effects);
    EXPECT_EQ(*document.effects(), c.effects);
    identities.push_back(document.identity());
  }
  // The passthrough's text is hashed like any other: three spellings of it
  // agree, every other document differs.
  EXPECT_EQ(identities[0], identities[1]);
  EXPECT_EQ(identities[0], identities[2]);
  for (std::size_t i = 3; i < identities.size(); ++i) EXPECT_NE(identities[0], identities[i]) << i;
}

// The second document comes from a separate compilation, so the two share no program record. Equal
// identity and cost then show that both depend on content and not on the object they were taken
// from.
TEST(SealedSoundDocumentTest, SealingAgainGivesTheSameIdentityAndCost) {
  const SharedProgram program = compiled(synth::build_preset_modular_spectrum_pad());
  ASSERT_TRUE(program);
  const SealedSoundDocument first = sealed(program, effects_from(kGainEchoText));
  const SealedSoundDocument second =
      sealed(compiled(synth::build_preset_modular_spectrum_pad()), effects_from(kGainEchoText));
  EXPECT_EQ(first.identity(), second.identity());
  EXPECT_EQ(first.byte_cost(), second.byte_cost());
  EXPECT_FALSE(first.patch().same_record(second.patch()));
}

TEST(SealedSoundDocumentTest, OneCharacterOfEitherTextChangesTheIdentity) {
  Patch patch = synth::build_preset_modular_warm_poly();
  const SharedProgram program = compiled(patch);
  // Choosing y when the name already ends in x guarantees a real change. The name must not be
  // empty, since back() on an empty string is undefined.
  patch.name.back() = patch.name.back() == 'x' ? 'y' : 'x';
  const SharedProgram renamed = compiled(patch);
  ASSERT_TRUE(program && renamed);
  fx::EffectDocument quieter = effects_from(kGainText);
  // Node 1 is the gain and its only input carries 0.5, so this changes a single number in the
  // effect text and leaves the graph's shape alone.
  quieter.nodes[1].inputs[0].gain = 0.25;

  const SoundIdentity base = sealed(program, effects_from(kGainText)).identity();
  EXPECT_NE(base, sealed(renamed, effects_from(kGainText)).identity());
  EXPECT_NE(base, sealed(program, quieter).identity());
}

// Counts are traced through nested scopes: the test's handle is 1, the sealed document makes it 2
// and the copy makes it 3. Each closing scope takes one away again. A deep copy would leave the
// count at 2 inside the inner scope.
TEST(SealedSoundDocumentTest, CopiesShareTheProgramAndEffectsAndReleaseThem) {
  const SharedProgram program = compiled(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  // A weak pointer watches the effects without owning them. It is declared outside the scope so
  // that it can still be asked after the last document is gone.
  std::weak_ptr<const fx::EffectDocument> effects;
  {
    const SealedSoundDocument document = sealed(program, effects_from(kGainText));
    effects = document.effects();
    EXPECT_EQ(program.strong_count(), 2u);
    EXPECT_EQ(effects.use_count(), 1);
    {
      SealedSoundDocument copy = document;
      EXPECT_TRUE(copy.patch().same_record(program));
      EXPECT_EQ(copy.effects(), document.effects());
      EXPECT_EQ(copy.identity(), document.identity());
      EXPECT_EQ(copy.byte_cost(), document.byte_cost());
      EXPECT_EQ(program.strong_count(), 3u);
      EXPECT_EQ(effects.use_count(), 2);
      copy = document;  // assigning over an equal copy keeps the counts
      EXPECT_EQ(program.strong_count(), 3u);
      EXPECT_EQ(effects.use_count(), 2);
    }
    EXPECT_EQ(program.strong_count(), 2u);
  }
  EXPECT_EQ(program.strong_count(), 1u);
  EXPECT_TRUE(effects.expired());
}

// --- Failures ---

TEST(SealedSoundDocumentTest, InvalidEffectsFailAndReleaseTheProgram) {
  const SharedProgram program = compiled(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  // Each document breaks one thing: a gain that is not a number, an output id 7 where only 0 and 1
  // exist, an empty node list, and an unsupported schema version.
  fx::EffectDocument non_finite = effects_from(kGainText);
  non_finite.nodes[1].inputs[0].gain = std::nan("");
  fx::EffectDocument missing_output = effects_from(kGainText);
  missing_output.output = 7;
  fx::EffectDocument no_nodes;
  no_nodes.schema_version = 1;
  fx::EffectDocument unknown_schema = fx::effect_document_passthrough();
  unknown_schema.schema_version = 4000;
  for (const fx::EffectDocument& effects : {non_finite, missing_output, no_nodes, unknown_schema}) {
    // The JSON writer's own error is the reference, so sealing has to report the very same error
    // and not a summary of it.
    const auto writer_error = fx::write_effect_document_json(effects);
    ASSERT_FALSE(writer_error);
    SCOPED_TRACE(fx::fmt_effect_graph_error(writer_error.error()));

    const auto document = seal_sound_document(program.clone(), effects);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(), (AuthoringError{AuthoringError::Effects{writer_error.error()}}));
    EXPECT_EQ(fmt_authoring_error(document.error()),
              fx::fmt_effect_graph_error(writer_error.error()));
    // The clone passed in must be dropped on the failure path too, otherwise the count would stay
    // at 2 and grow with every further case.
    EXPECT_EQ(program.strong_count(), 1u);
  }
}

// A missing program is a mistake of the caller, not a fault in the authored sound, so it throws
// and does not come back as an AuthoringError.
TEST(SealedSoundDocumentTest, SealingWithoutAProgramIsAnInternalError) {
  EXPECT_THROW((void)seal_sound_document(SharedProgram(), fx::effect_document_passthrough()),
               base::InternalError);
}

TEST(SealedSoundDocumentTest, ErrorsDisplayTheirOwnTexts) {
  struct Case {
    AuthoringError error;
    std::string text;
  };
  // Only the Invalid kind puts "sound design: " before its message. Patch and effect errors keep
  // the text of their own formatter, and the stale kind carries no data and has one fixed
  // sentence.
  const std::vector<Case> cases = {
      {{AuthoringError::Invalid{"no such macro"}}, "sound design: no such macro"},
      {{AuthoringError::StaleTransaction{}},
       "authoring result belongs to a different document or an older revision or allocation "
       "history"},
      {{AuthoringError::Patch{synth::PatchDocumentError::invalid_patch("no output")}},
       synth::fmt_patch_document_error(synth::PatchDocumentError::invalid_patch("no output"))},
      {{AuthoringError::Effects{fx::EffectGraphError::invalid(fx::kNonFiniteParameter)}},
       "invalid effect graph: non-finite physical effect parameter"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_authoring_error(c.error), c.text);
}

// --- Byte cost ---

// The patch half of the cost, summed here from the patch itself: its text,
// its kinds' catalogues, its samples' planned pyramids and the shared read
// table, with the asset payload queries for wavetables and spectra.
std::uint64_t expected_patch_cost(const Patch& patch, const synth::Program& program) {
  // Rows are counted per node, so two nodes of the same kind add their catalogue twice.
  std::uint64_t rows = 0;
  for (const synth::NodeSpec& node : patch.nodes) {
    rows += synth::parameter_catalog_for_node(node.kind).size();
  }
  std::uint64_t sample_frames = 0;
  for (const synth::SampleSpec& sample : patch.samples) {
    const std::uint64_t frames = sample.pcm.size() / sample.channels;
    const auto levels = synth::plan_sample_levels(frames);
    EXPECT_TRUE(levels);
    sample_frames += frames;
    // The planned levels come on top of the full-length frames added just above, so a sample is
    // charged for its original and for each reduced level.
    for (std::uint64_t level = 0; level < levels->level_count; ++level) {
      sample_frames += levels->frame_counts[level];
    }
  }
  // The table is shared, so it is charged once however many samples there are, at four bytes a
  // value, and not at all without samples.
  const std::uint64_t table =
      patch.samples.empty() ? 0 : 4 * dsp::sinc_coefficient_table().values.size();
  // Every text byte counts twice, every catalogue row 128 and every frame 8, whether mono or
  // stereo; a fixed 1 MiB is added last. Two frames more therefore add 16 bytes, plus whatever the
  // planned levels gain.
  return 2 * patch_text(patch).size() + synth::wavetable_payload_bytes(program) +
         synth::spectral_payload_bytes(program) + 8 * sample_frames + table + 128 * rows + 1048576;
}

// The node count is written by hand and must agree with the effect text: 1 for the passthrough, 2
// for the gain, 3 for gain and echo.
struct CostCase {
  const char* name;
  std::function<Patch()> build;
  const char* effects;
  std::uint64_t effect_nodes;
};

void PrintTo(const CostCase& c, std::ostream* out) { *out << c.name; }

class SealedCostTest : public ::testing::TestWithParam<CostCase> {};

// The estimate is checked alone first, then the sealed cost, so a failure shows which half is off.
// Sealing adds two bytes per effect text byte and 1024 per effect node: a 100-byte text with 2
// nodes would add 200 + 2048 = 2248.
TEST_P(SealedCostTest, CostAddsEveryTermOnce) {
  const CostCase& c = GetParam();
  const Patch patch = c.build();
  const SharedProgram program = compiled(patch);
  ASSERT_TRUE(program);
  const std::uint64_t patch_cost = expected_patch_cost(patch, *program);
  EXPECT_EQ(estimate_sound_byte_cost(*program, patch_text(patch).size()), patch_cost);
  const SealedSoundDocument document = sealed(program, effects_from(c.effects));
  EXPECT_EQ(document.byte_cost(),
            patch_cost + 2 * std::string(c.effects).size() + 1024 * c.effect_nodes);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SealedCostTest,
    ::testing::Values(
        CostCase{"no_samples", synth::build_preset_modular_warm_poly, kPassthroughText, 1},
        CostCase{"wavetables", synth::build_preset_modular_spectrum_pad, kGainEchoText, 3},
        CostCase{"one_sample", [] { return warm_poly_with_samples({stereo_sample(2, 5000)}); },
                 kGainText, 2},
        CostCase{"three_samples",
                 [] {
                   return warm_poly_with_samples(
                       {stereo_sample(1, 4096), mono_sample(2, 1), stereo_sample(9, 1500)});
                 },
                 kPassthroughText, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A text size of 0 takes the text out of each estimate, so the differences leave only what the
// samples add. From one sample to two that is one payload; from none to one it is the payload plus
// the table.
TEST(SealedSoundDocumentTest, SamplePayloadCountsEverySampleButTheTableOnce) {
  const SharedProgram one = compiled(warm_poly_with_samples({stereo_sample(1, 2000)}));
  const SharedProgram two =
      compiled(warm_poly_with_samples({stereo_sample(1, 2000), stereo_sample(2, 2000)}));
  const SharedProgram none = compiled(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(one && two && none);
  EXPECT_EQ(sample_payload_bytes(*none), 0u);
  // Exact doubling holds only because this query leaves the shared table out.
  EXPECT_EQ(sample_payload_bytes(*two), 2 * sample_payload_bytes(*one));
  const std::uint64_t one_cost = estimate_sound_byte_cost(*one, 0);
  const std::uint64_t two_cost = estimate_sound_byte_cost(*two, 0);
  EXPECT_EQ(two_cost - one_cost, sample_payload_bytes(*one));
  EXPECT_EQ(one_cost - estimate_sound_byte_cost(*none, 0),
            sample_payload_bytes(*one) + 4 * dsp::sinc_coefficient_table().values.size());
}

TEST(SealedSoundDocumentTest, CostSaturatesInsteadOfWrapping) {
  const SharedProgram program = compiled(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  const std::uint64_t rest = estimate_sound_byte_cost(*program, 0);
  // The division rounds down, so this is the largest text size whose doubled value still fits
  // beside the rest. With a maximum of 15 and a rest of 4 it would be 5: 4 + 10 = 14 fits, while 6
  // would need 16.
  const std::uint64_t largest_exact = (kMax - rest) / 2;
  struct Case {
    std::uint64_t patch_text_bytes;
    std::uint64_t cost;
  };
  // Doubling 2^63 in 64 bits gives 0, so a wrapped sum would look like a very cheap sound. The
  // large rows catch an overflow in the doubling itself, the second row one in the addition.
  const std::vector<Case> cases = {
      {largest_exact, rest + 2 * largest_exact},
      {largest_exact + 1, kMax},
      {std::uint64_t{1} << 63, kMax},
      {kMax / 2 + 1, kMax},
      {kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_sound_byte_cost(*program, c.patch_text_bytes), c.cost) << c.patch_text_bytes;
  }
  EXPECT_EQ(kMax, 18446744073709551615u);
}

}  // namespace
}  // namespace veltrane::sound
