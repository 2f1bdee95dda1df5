/*
 * Checks the acceptance areas for variations, portable presets and the library: how target ranges
 * are chosen, how sounds are written out with digests, and how a replay proves them again. The
 * helpers build a fixture folder in a temporary place, with presets, rendered samples and a
 * create.json that holds SHA-256 digests. A replay test then runs on that folder either untouched,
 * which must pass, or after one small change, which must fail with the exact text for that change.
 * The bound-sound tests share a helper that takes one sound through two rounds of variation.
 * Removing the folder is a test's last step, so a failed ASSERT skips it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/library.hpp"
#include "app/acceptance/areas/portable.hpp"
#include "app/acceptance/areas/variation_targets.hpp"
#include "app/acceptance/areas/variations.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/value.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/preset/metadata.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/correspondence.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/library/library_state.hpp"
#include "tests/app_program/area_files.hpp"
#include "tests/support/special_files.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using synth::ParameterDescriptor;
using synth::ParameterId;
using synth::ParameterKind;
using synth::ParameterScale;
using synth::ParameterUnit;

// Sets just the five fields that the range cases vary and leaves the rest of the descriptor at its
// defaults. A case can thus pair bounds, unit and scale freely, even in ways no real control has,
// such as a NaN maximum.
ParameterDescriptor lp_descriptor(float minimum, float maximum, ParameterUnit unit,
                                  ParameterScale scale, ParameterId key) {
  ParameterDescriptor descriptor;
  descriptor.minimum = minimum;
  descriptor.maximum = maximum;
  descriptor.unit = unit;
  descriptor.scale = scale;
  descriptor.key = key;
  return descriptor;
}

TEST(VariationTargetRange, FollowsTheUnitScaleAndRateRules) {
  const ParameterId level = ParameterId::fixed(ParameterKind::Level);
  const ParameterId cutoff = ParameterId::fixed(ParameterKind::Cutoff);
  const ParameterId ratio = ParameterId::fixed(ParameterKind::FollowerRatio);
  const ParameterId depth = ParameterId::fixed(ParameterKind::PhaseModDepth);
  // One row holds the inputs of a single call and the two bounds it must give. The text in `what`
  // goes into the trace, so a failing row can be told from its neighbours.
  struct Case {
    const char* what;
    ParameterDescriptor descriptor;
    float value;
    std::uint32_t rate;
    float minimum;
    float maximum;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The hertz rows put the upper limit at 0.45 of the sample rate, with the rate first held to
  // 8000..384000: 44100 gives 19845, 4000 counts as 8000 and gives 3600, and 500000 counts as
  // 384000 and gives 172800. The linear rows take 0.04 of the range on each side of the value, so
  // 0.5 in 0..1 gives 0.46..0.54. The proportional rows take 0.65 and 1.7 times the value, so
  // 10000 gives 6500 and 17000, the latter cut to 3600 at a rate of 8000.
  const Case cases[] = {
      {"hertz limit at 44100",
       lp_descriptor(20.0f, 20000.0f, ParameterUnit::Hertz, ParameterScale::Integer, cutoff),
       1000.0f, 44100, 20.0f, 19845.0f},
      {"hertz limit below the lowest rate",
       lp_descriptor(20.0f, 20000.0f, ParameterUnit::Hertz, ParameterScale::Integer, cutoff),
       1000.0f, 4000, 20.0f, 3600.0f},
      {"hertz limit above the highest rate",
       lp_descriptor(20.0f, 200000.0f, ParameterUnit::Hertz, ParameterScale::Integer, cutoff),
       1000.0f, 500000, 20.0f, 172800.0f},
      {"a NaN hertz maximum takes the limit",
       lp_descriptor(20.0f, nan, ParameterUnit::Hertz, ParameterScale::Integer, cutoff), 1000.0f,
       48000, 20.0f, 21600.0f},
      {"linear window",
       lp_descriptor(0.0f, 1.0f, ParameterUnit::Linear, ParameterScale::Linear, level), 0.5f, 48000,
       0.46f, 0.54f},
      {"linear window clamped at the bottom",
       lp_descriptor(0.0f, 1.0f, ParameterUnit::Linear, ParameterScale::Linear, level), 0.01f,
       48000, 0.0f, 0.01f + 0.04f},
      {"proportional rule for the follower ratio",
       lp_descriptor(0.0f, 16.0f, ParameterUnit::Linear, ParameterScale::Linear, ratio), 2.0f,
       48000, 1.3f, 3.4f},
      {"phase-mod depth at zero takes the window",
       lp_descriptor(0.0f, 10.0f, ParameterUnit::Linear, ParameterScale::Linear, depth), 0.0f,
       48000, 0.0f, 0.04f * 10.0f},
      {"logarithmic scale is proportional, clamped to the hertz limit",
       lp_descriptor(20.0f, 20000.0f, ParameterUnit::Hertz, ParameterScale::Logarithmic, cutoff),
       10000.0f, 8000, 6500.0f, 3600.0f},
      {"an integer scale keeps the catalogue range",
       lp_descriptor(1.0f, 8.0f, ParameterUnit::Count, ParameterScale::Integer, level), 4.0f, 48000,
       1.0f, 8.0f},
      {"a NaN value gives the whole range",
       lp_descriptor(0.0f, 1.0f, ParameterUnit::Linear, ParameterScale::Linear, level), nan, 48000,
       0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VariationTargetRange range = variation_target_range(c.descriptor, c.value, c.rate);
    // The single-precision arithmetic the rule names, not a nearby value.
    EXPECT_EQ(range.minimum, c.minimum);
    EXPECT_EQ(range.maximum, c.maximum);
  }
  // The products themselves are single precision: 0.65 x 2 and 1.7 x 2.
  const VariationTargetRange proportional = variation_target_range(
      lp_descriptor(0.0f, 16.0f, ParameterUnit::Linear, ParameterScale::Linear, ratio), 2.0f,
      48000);
  EXPECT_EQ(proportional.minimum, 0.65f * 2.0f);
  EXPECT_EQ(proportional.maximum, 1.7f * 2.0f);
}

// The identity 3 is arbitrary for these checks, since the targets are compared by control name or
// key. The parameters stay at their defaults, so the choice of targets rests on the kind alone.
synth::NodeSpec lp_node(synth::NodeKind kind) {
  synth::NodeSpec node;
  node.id = 3;
  node.kind = std::move(kind);
  return node;
}

// A missing target becomes the text "(none)", so a comparison against the expected name fails with
// a readable message where reading the key through a null pointer would crash the test.
std::string lp_key_name(const ParameterDescriptor* descriptor) {
  return descriptor == nullptr ? std::string("(none)") : synth::parameter_name(descriptor->key);
}

TEST(VariationAcceptanceTargets, ChoosesTheFixedPairsAndTheGeneralRule) {
  struct Case {
    const char* what;
    synth::NodeKind kind;
    const char* first;
    const char* second;
  };
  // These kinds have their pair fixed by name. The numbers matter: 64 partials lead to the
  // controls of partial 64, while the 32-partial node further down falls under the general rule.
  // The sample-hold bank takes its first two channels, and the trigger delay takes two controls of
  // channel 02.
  const Case cases[] = {
      {"sync oscillator", synth::NodeKind{synth::NodeKind::SyncOscillator{}}, "follower_ratio",
       "phase_mod_depth"},
      {"additive with 64 partials", synth::NodeKind{synth::NodeKind::Additive{64}},
       "partial_level_64", "partial_release_curve_64"},
      {"32-channel sample-hold bank", synth::NodeKind{synth::NodeKind::SampleHoldBank{32}},
       "capture_gain_01", "capture_gain_02"},
      {"32-channel trigger delay", synth::NodeKind{synth::NodeKind::TriggerDelay{32}},
       "trigger_delay_02", "trigger_width_02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto targets = variation_acceptance_targets(lp_node(c.kind));
    ASSERT_TRUE(targets) << targets.error();
    EXPECT_EQ(lp_key_name(targets->first), c.first);
    EXPECT_EQ(lp_key_name(targets->second), c.second);
  }

  // Additive with 32 partials takes the general rule: the catalogue has no
  // "fine", so the first ranged control leads and the second is the last
  // other ranged control.
  const synth::NodeKind additive32{synth::NodeKind::Additive{32}};
  auto general = variation_acceptance_targets(lp_node(additive32));
  ASSERT_TRUE(general) << general.error();
  // The checks below compare descriptor addresses and step through memory from the second target.
  // They hold only while the chosen targets point into the same array that this catalogue shows,
  // so a change that made either side return copies would break them.
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(additive32);
  const ParameterDescriptor* fine = nullptr;
  const ParameterDescriptor* first_ranged = nullptr;
  // Finds in one pass both possible answers for the first target: the fine control if the
  // catalogue has one, and otherwise the first control with a range. The null checks keep the
  // earliest match of each.
  for (const ParameterDescriptor& descriptor : catalogue) {
    if (fine == nullptr && descriptor.key == ParameterId::fixed(ParameterKind::Fine)) {
      fine = &descriptor;
    }
    // A control whose two bounds are equal has nothing to vary and is passed over. The same test
    // is repeated in the loop over the later controls, so both sides agree on what counts as
    // ranged.
    if (first_ranged == nullptr && !(descriptor.minimum == descriptor.maximum)) {
      first_ranged = &descriptor;
    }
  }
  EXPECT_EQ(general->first, fine != nullptr ? fine : first_ranged);
  EXPECT_NE(general->second->key, general->first->key);
  EXPECT_NE(general->second->key, ParameterId::member(ParameterKind::PartialLevel, 63));
  // Walks from just after the second target to the end of the catalogue. If it meets no ranged
  // control other than the first target or a sample bound, then the second target really was the
  // last one that could be chosen.
  for (const ParameterDescriptor* after = general->second + 1;
       after != catalogue.data() + catalogue.size(); ++after) {
    // Every later ranged control is the first target or a sample bound.
    if (after->minimum == after->maximum) continue;
    EXPECT_TRUE(after->key == general->first->key ||
                after->key == ParameterId::fixed(ParameterKind::SampleStart) ||
                after->key == ParameterId::fixed(ParameterKind::SampleEnd))
        << synth::parameter_name(after->key);
  }

  // Kinds without ranged controls have no target at all.
  const synth::NodeKind bare = synth::default_node_kind(synth::NodeKindTag::Performance);
  // The refusal is checked only if this kind's catalogue is in fact empty. Should the kind gain
  // controls later, the block is skipped and the test still passes, so another empty kind would
  // then be needed to keep this case covered.
  if (synth::parameter_catalog_for_node(bare).empty()) {
    auto none = variation_acceptance_targets(lp_node(bare));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kNoFirstVariationTargetText);
  }
}

// Each maximum is stored as one past the highest reserved identity and written as that identity: 2
// becomes 1, and the identity limit becomes 4294967295. Values of 0 and 1, and a value above the
// limit, are written as null. Macros differ in that 8 still gives null and 9 is the first to give
// a number.
TEST(IdentityReservationsJson, GivesTheHighestReservedIdentityPerKind) {
  sound::Reservations reservations;
  reservations.maximum_node = 0;
  reservations.maximum_effect = 1;
  reservations.maximum_sample = 2;
  reservations.maximum_wavetable = sound::kIdentityLimit;
  reservations.maximum_spectrum = sound::kIdentityLimit + 1;
  reservations.maximum_macro = 8;
  // Bits 0, 2 and 7 are set, and the record lists the positions of the set bits in ascending
  // order, hence [0,2,7].
  reservations.legacy_macros = 0b1000'0101;
  const std::string text = acceptance::record_text(identity_reservations_to_json(reservations),
                                                   acceptance::RecordLayout::Compact);
  EXPECT_EQ(text,
            "{\"legacy_macros\":[0,2,7],\"maximum_effect\":null,\"maximum_macro\":null,"
            "\"maximum_node\":null,\"maximum_sample\":1,\"maximum_spectrum\":null,"
            "\"maximum_wavetable\":4294967295}");
  // The second half moves the macro maximum just over its threshold and clears the bits. A maximum
  // of 9 must give 8, and no set bits must give an empty list that is still present in the record.
  reservations.maximum_macro = 9;
  reservations.legacy_macros = 0;
  const json::Value nine = identity_reservations_to_json(reservations);
  ASSERT_NE(nine.find("maximum_macro"), nullptr);
  EXPECT_EQ(*nine.find("maximum_macro"), json::Value::unsigned_integer(8));
  EXPECT_EQ(nine.find("legacy_macros")->size(), 0u);
}

TEST(ReplayRemapJson, PairsEachMapAscendingBySource) {
  // The node pairs are given out of order, with source 9 before source 2, so the sorted result
  // can't come from the input order. The largest 32-bit identity checks that sources are compared
  // and written as unsigned. Maps left empty must still appear as empty lists.
  sound::Correspondence remap;
  remap.nodes = {{9, 1}, {2, 7}, {4294967295u, 0}};
  remap.macros = {{3, 11}};
  remap.spectra = {{5, 6}};
  EXPECT_EQ(acceptance::record_text(replay_remap_to_json(remap), acceptance::RecordLayout::Compact),
            "{\"effects\":[],\"macros\":[[3,11]],\"nodes\":[[2,7],[9,1],[4294967295,0]],"
            "\"samples\":[],\"spectra\":[[5,6]],\"wavetables\":[]}");
}

// The recipe must come back as the bytes of the source text, not as JSON written anew, because its
// digest is taken over those bytes. The first case therefore has odd spacing inside the recipe,
// which must survive, and around it, which must not be included.
TEST(ExtractAuthoringRecipe, KeepsTheOneRecipeAsWritten) {
  struct Case {
    const char* what;
    std::string_view text;
    bool ok;
    std::string_view kind;
    std::string_view recipe;
  };
  // Exactly one of the two members may hold a value. A null member counts as absent, so a null
  // recipe beside a creation gives the creation, while a null recipe alone gives the same error as
  // having neither. The version inside is not judged here: 99 is extracted like any other.
  const Case cases[] = {
      {"variation with extra spaces", R"({"version": 2, "recipe":  { "a" :  [1, 2 ] } , "x": 1})",
       true, "variation", R"({ "a" :  [1, 2 ] })"},
      {"creation", R"({"creation": {"request": {"version": 99}}, "patch": {}})", true, "creation",
       R"({"request": {"version": 99}})"},
      {"a null recipe beside a creation", R"({"recipe": null, "creation": [1]})", true, "creation",
       "[1]"},
      {"both members", R"({"recipe": {}, "creation": {}})", false, "", ""},
      {"neither member", R"({"patch": {}})", false, "", ""},
      {"a null member only", R"({"recipe": null})", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto recipe = extract_authoring_recipe(c.text);
    if (c.ok) {
      ASSERT_TRUE(recipe) << recipe.error();
      EXPECT_EQ(recipe->kind, c.kind);
      EXPECT_EQ(recipe->text, c.recipe);
    } else {
      ASSERT_FALSE(recipe);
      EXPECT_EQ(recipe.error(), kPortableOneRecipeText);
    }
  }
  // Not a preset object: the JSON reader's own text, never the recipe text.
  for (std::string_view bad :
       {std::string_view(R"([{"a": 1}, {"b": 2}])"), std::string_view(R"({"recipe": {}} x)"),
        std::string_view(R"({"recipe": )")}) {
    SCOPED_TRACE(bad);
    auto recipe = extract_authoring_recipe(bad);
    ASSERT_FALSE(recipe);
    EXPECT_NE(recipe.error(), kPortableOneRecipeText);
    EXPECT_FALSE(recipe.error().empty());
  }
}

// Takes a fixture name through the full path of resolving the patch, compiling it and sealing it
// with an effect document that passes sound through. It uses EXPECT because the ASSERT macros of
// gtest return without a value and so can't stand in a function that returns one. The other
// helpers here that return a value do the same.
sound::SealedSoundDocument lp_document(std::string_view id) {
  auto patch = engine::resolve_fixture_sound(id);
  EXPECT_TRUE(patch) << patch.error();
  auto program = synth::compile_patch(*patch);
  EXPECT_TRUE(program);
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  EXPECT_TRUE(sealed);
  return std::move(*sealed);
}

// The same document is written under two names into one folder, which shows three things: the
// names keep the files apart, the digests depend on the sound and not on the name, and a name
// already used is refused.
TEST(PortableSoundOutput, WritesFiveFilesPerSoundWithTheirDigests) {
  const fs::path folder = test::new_temporary_folder("portable-output");
  ASSERT_FALSE(folder.empty());
  const sound::SealedSoundDocument document = lp_document("init");
  constexpr std::uint32_t kRate = 8000;
  auto original = write_portable_sound_output(folder, "original", document, kRate);
  ASSERT_TRUE(original) << original.error();
  auto edited = write_portable_sound_output(folder, "edited", document, kRate);
  ASSERT_TRUE(edited) << edited.error();

  std::size_t files = 0;
  // The sum counts regular files only, as each true adds 1. Two sounds with five files each must
  // give 10, so a stray extra file fails the test as surely as a missing one.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 10u);
  for (const json::Value* record : {&*original, &*edited}) {
    const std::string name(record->find("name")->as_string());
    EXPECT_EQ(*record->find("frames"), json::Value::unsigned_integer(4 * kRate));
    // Four of the five files have a digest in the record. The fifth, the .wav file, has none that
    // is checked here, so it is judged by its size further down.
    const std::pair<const char*, const char*> digests[] = {{"pcm_sha256", ".f32le"},
                                                           {"project_sha256", ".kzproj"},
                                                           {"patch_sha256", ".kzpatch"},
                                                           {"effects_sha256", ".effects.json"}};
    for (const auto& [key, suffix] : digests) {
      EXPECT_EQ(record->find(key)->as_string(),
                acceptance::sha256_hex(test::file_contents(folder / (name + suffix))))
          << name << suffix;
    }
    // Four seconds at 8000 are 32000 frames, and with two channels of four-byte samples that is
    // 256000 bytes. The file must be larger than that, since a WAV file has a header in front of
    // its samples.
    EXPECT_GT(fs::file_size(folder / (name + ".wav")), 4u * kRate * 2 * 4);
  }
  // The same sound gives the same digests under both names.
  for (const char* key : {"pcm_sha256", "project_sha256", "patch_sha256", "effects_sha256"}) {
    EXPECT_EQ(*original->find(key), *edited->find(key)) << key;
  }
  // Nothing is written over.
  auto again = write_portable_sound_output(folder, "original", document, kRate);
  EXPECT_FALSE(again);
  fs::remove_all(folder);
}

// Does for the library writer what the portable test does for its own. This writer takes a patch
// and no effect document, so three digests are compared and none of them is for effects.
TEST(LibraryOutputArtifacts, ReportsFramesAndTheDigestsOfTheFilesWritten) {
  const fs::path folder = test::new_temporary_folder("library-output");
  ASSERT_FALSE(folder.empty());
  auto patch = engine::resolve_fixture_sound("init");
  ASSERT_TRUE(patch) << patch.error();
  auto record = write_library_output_artifacts(folder, "baseline", *patch, 48000);
  ASSERT_TRUE(record) << record.error();
  // Four seconds at 48000 are 192000 frames. The raw sample file checked below must then be
  // exactly 192000 x 2 x 4 = 1536000 bytes, as it has no header.
  EXPECT_EQ(*record->find("frames"), json::Value::unsigned_integer(192000));
  EXPECT_EQ(record->find("name")->as_string(), "baseline");
  const std::pair<const char*, const char*> digests[] = {{"patch_sha256", "baseline.kzpatch"},
                                                         {"pcm_sha256", "baseline.f32le"},
                                                         {"project_sha256", "baseline.kzproj"}};
  for (const auto& [key, file] : digests) {
    EXPECT_EQ(record->find(key)->as_string(),
              acceptance::sha256_hex(test::file_contents(folder / file)))
        << file;
  }
  EXPECT_EQ(fs::file_size(folder / "baseline.f32le"), 192000u * 2 * 4);
  EXPECT_TRUE(fs::is_regular_file(folder / "baseline.wav"));
  fs::remove_all(folder);
}

// The folder of the checked-in presets is given by a macro, which must be defined as something a
// path can be made from. The presets are only read from here; tests that change one work on a copy
// in a temporary folder.
const fs::path kLpPresets = VT_ACCEPTANCE_PRESETS;

// The checked-in presets stand for a later version: this build must load
// their sound and refuse their recipe. A build that learns their recipe
// version replaces them.
TEST(PortableFixturePresets, CarryOneRecipeThisBuildRefuses) {
  for (const char* name : {"future-variation.kzpreset", "future-creation.kzpreset"}) {
    SCOPED_TRACE(name);
    const std::string bytes = test::file_contents(kLpPresets / name);
    ASSERT_FALSE(bytes.empty());
    auto recipe = extract_authoring_recipe(bytes);
    ASSERT_TRUE(recipe) << recipe.error();
    auto preset = sound::load_sound_preset(bytes);
    ASSERT_TRUE(preset) << sound::fmt_sound_design_error(preset.error());
    // A preset carries either a variation recipe or a creation recipe. Each branch checks that the
    // other kind is absent and that the decoder for the present kind refuses it, although the
    // preset as a whole has loaded.
    if (recipe->kind == "variation") {
      EXPECT_FALSE(preset->creation.present());
      EXPECT_FALSE(
          sound::decode_saved_variation_recipe(preset->recipe, sound::kVariationRecipeLabel));
    } else {
      EXPECT_EQ(recipe->kind, "creation");
      EXPECT_FALSE(preset->recipe.present());
      EXPECT_FALSE(
          sound::decode_saved_creation_recipe(preset->creation, sound::kCreationRecipeLabel));
    }
    // One node with a fine control is enough, so the flag keeps its value once it is set. Without
    // such a node the preset could not serve the create run, which edits that control.
    bool fine = false;
    for (const synth::NodeSpec& node : sound::program_patch(*preset->sound.patch()).nodes) {
      fine = fine ||
             synth::parameter_descriptor_for(node.kind, ParameterId::fixed(ParameterKind::Fine));
    }
    EXPECT_TRUE(fine) << "the create run edits a fine-tuning control";
  }
}

// A portable fixture folder as the create run leaves it, built from one
// checked-in preset (the "edited" preset a copy of it).
fs::path lp_portable_folder_of(const std::string& bytes, std::uint32_t rate) {
  // All three presets start as the same bytes, so a single digest serves as the source, edited and
  // renamed one. A test that later changes one of the files breaks just the digest belonging to
  // that file.
  const fs::path folder = test::new_temporary_folder("portable-replay");
  EXPECT_FALSE(folder.empty());
  test::overwrite_file(folder / "source.kzpreset", bytes);
  test::overwrite_file(folder / "edited.kzpreset", bytes);
  test::overwrite_file(folder / "renamed.kzpreset", bytes);
  auto preset = sound::load_sound_preset(bytes);
  EXPECT_TRUE(preset);
  auto recipe = extract_authoring_recipe(bytes);
  EXPECT_TRUE(recipe);
  std::vector<json::Value> sounds;
  // The order of the names is the order of the rows in the record. The replay looks for the edited
  // sound in the second row, so swapping the names here would make it compare the wrong digests.
  for (const char* name : {"original", "edited"}) {
    auto written = write_portable_sound_output(folder, name, preset->sound, rate);
    EXPECT_TRUE(written) << written.error();
    sounds.push_back(std::move(*written));
  }
  const std::string digest = acceptance::sha256_hex(bytes);
  json::Value record = acceptance::RecordBuilder()
                           .text("edited_sha256", digest)
                           .unsigned_integer("rate", rate)
                           .text("recipe_kind", recipe->kind)
                           .text("recipe_sha256", acceptance::sha256_hex(recipe->text))
                           .text("renamed_sha256", digest)
                           .set("sounds", json::Value::array(sounds))
                           .text("source_sha256", digest)
                           .build();
  // The record is written last, when the files it describes exist. The pretty layout matters to
  // the tests, as they search for text such as "rate": 8000 with a space after the colon, which
  // the compact layout doesn't have.
  test::overwrite_file(folder / "create.json",
                       acceptance::record_text(record, acceptance::RecordLayout::Pretty));
  return folder;
}

// Shorthand for the usual case, in which the folder is built from one of the checked-in presets. A
// preset made during the test goes straight to the function above.
fs::path lp_portable_folder(const char* preset_name, std::uint32_t rate) {
  return lp_portable_folder_of(test::file_contents(kLpPresets / preset_name), rate);
}

// Replaces the first `from` in the file by `to`; an empty `from` flips the
// lowest bit of the middle byte. False when there is nothing to change.
bool lp_tamper(const fs::path& file, std::string_view from, std::string_view to) {
  std::string bytes = test::file_contents(file);
  if (from.empty()) {
    if (bytes.empty()) return false;
    // Flipping one bit always changes the byte and keeps the length of the file, so a check of the
    // size alone would not notice it. In the two-byte request file "{}" the middle byte is at
    // index 1, and the closing brace becomes a vertical bar.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  } else {
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos) return false;
    bytes.replace(at, from.size(), to);
  }
  // The file is rewritten whole. A search text that is not found has already returned false before
  // this point, and the callers assert on the result, so a case can't pass merely because its
  // change never took place.
  test::overwrite_file(file, bytes);
  return true;
}

// An error need not carry a text, and then its debug form is used. Tests can thus compare every
// failure as a string, and an error without a text shows up as an ordinary mismatch.
std::string lp_failure_text(const acceptance::AcceptanceError& error) {
  const std::string* text = error.text();
  return text != nullptr ? *text : error.debug_form();
}

// Success becomes the text "(passed)", so one comparison covers both outcomes: a replay that
// should have failed but didn't is reported as that text against the expected failure.
std::string lp_failure(const tl::expected<json::Value, acceptance::AcceptanceError>& result) {
  if (result) return "(passed)";
  return lp_failure_text(result.error());
}

TEST(PortablePresetReplay, ProvesBothPresetsAndRefusesAChangedFixture) {
  constexpr std::uint32_t kRate = 8000;
  for (const char* preset : {"future-variation.kzpreset", "future-creation.kzpreset"}) {
    SCOPED_TRACE(preset);
    const fs::path folder = lp_portable_folder(preset, kRate);
    auto replayed = acceptance_portable_preset_replay(folder);
    ASSERT_TRUE(replayed) << lp_failure(replayed);
    // The record counts the frames of both sounds together: 2 x 4 x 8000 = 64000.
    EXPECT_EQ(*replayed->find("frames"), json::Value::unsigned_integer(2 * 4 * kRate));
    EXPECT_EQ(*replayed->find("exact_raw_recipe"), json::Value::boolean(true));
    EXPECT_TRUE(fs::is_regular_file(folder / "replay.json"));
    // A second replay passes every check, then refuses to write over it.
    EXPECT_NE(lp_failure(acceptance_portable_preset_replay(folder)), "(passed)");
    fs::remove_all(folder);
  }

  // One change to one file and the failure it must cause. When `from` is empty, `to` is not used,
  // because the change is then a flipped bit.
  struct Tamper {
    const char* what;
    const char* file;
    std::string_view from;
    std::string_view to;
    std::string_view failure;
  };
  // A zero byte needs the explicit length of 1. A string_view made from the bare literal would be
  // empty, and the helper would then flip a middle bit where a sample byte was meant to change.
  // For the rate, 8000.0 is refused although it has the same value, while 7999 and 4294967295 are
  // whole numbers that fail later, against the allowed 8000..384000.
  const Tamper tampers[] = {
      {"a fractional rate", "create.json", "\"rate\": 8000", "\"rate\": 8000.0",
       kPortableMissingRateText},
      {"a rate as text", "create.json", "\"rate\": 8000", "\"rate\": \"8000\"",
       kPortableMissingRateText},
      {"a letter of the edited preset", "edited.kzpreset", "Future", "Futura",
       kPortablePresetDigestText},
      {"a changed recipe kind", "create.json", "\"recipe_kind\": \"variation\"",
       "\"recipe_kind\": \"creation\"", kPortableRawRecipeText},
      {"a byte of the edited samples", "edited.f32le", std::string_view("\0", 1), "\1",
       kPortableAudioDigestText},
      // Each file whose digest the record holds; an empty `from` flips the
      // lowest bit of the middle byte.
      {"a byte of the original patch file", "original.kzpatch", "", "", kPortableDocumentBitsText},
      {"a byte of the edited patch file", "edited.kzpatch", "", "", kPortableDocumentBitsText},
      {"a byte of the original effects file", "original.effects.json", "", "",
       kPortableDocumentBitsText},
      {"a byte of the edited effects file", "edited.effects.json", "", "",
       kPortableDocumentBitsText},
      {"a byte of the renamed preset", "renamed.kzpreset", "", "", kPortableRenamedDigestText},
      // A rate no create run renders at.
      {"a rate above the scene's", "create.json", "\"rate\": 8000", "\"rate\": 4294967295",
       "create.json field rate: scene sample rate must be 8..=384kHz"},
      {"a rate below the scene's", "create.json", "\"rate\": 8000", "\"rate\": 7999",
       "create.json field rate: scene sample rate must be 8..=384kHz"},
  };
  // Every change gets a folder of its own, so the expected failure can come from that change
  // alone. The missing replay.json shows that a refused fixture leaves no record that could be
  // taken for a proof.
  for (const Tamper& tamper : tampers) {
    SCOPED_TRACE(tamper.what);
    const fs::path folder = lp_portable_folder("future-variation.kzpreset", kRate);
    ASSERT_TRUE(lp_tamper(folder / tamper.file, tamper.from, tamper.to));
    EXPECT_EQ(lp_failure(acceptance_portable_preset_replay(folder)), tamper.failure);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
    fs::remove_all(folder);
  }

  // A record listing only the first sound fails at the second row.
  const fs::path folder = lp_portable_folder("future-variation.kzpreset", kRate);
  auto record = acceptance::read_json_artifact(folder / "create.json");
  ASSERT_TRUE(record);
  // The record is rebuilt member by member because only the list of sounds is to be shortened. All
  // digests and files stay valid, so the missing second row is the sole reason left for the
  // failure.
  acceptance::RecordBuilder shortened;
  for (const json::Member& member : record->members()) {
    json::Value value = member.value;
    if (member.key.as_string() == "sounds") {
      std::vector<json::Value> first{member.value.items()[0]};
      value = json::Value::array(first);
    }
    shortened.set(member.key.as_string(), std::move(value));
  }
  test::overwrite_file(
      folder / "create.json",
      acceptance::record_text(shortened.build(), acceptance::RecordLayout::Pretty));
  EXPECT_EQ(lp_failure(acceptance_portable_preset_replay(folder)), kPortableAudioDigestText);
  fs::remove_all(folder);
}

// A library fixture folder as the create run leaves it, for two sounds
// without a recipe and no bound sound: both presets, their artifacts, the
// record and a library of three entries.
fs::path lp_library_folder(std::uint32_t rate) {
  // Both sounds come from the same fixture and differ only in their titles, which is enough to
  // give the two presets different bytes and digests. The effects of the replay's checks can thus
  // be told apart by file without a second sound.
  const fs::path folder = test::new_temporary_folder("library-replay");
  EXPECT_FALSE(folder.empty());
  std::vector<json::Value> sounds;
  acceptance::RecordBuilder record;
  acceptance::RecordBuilder applied;
  fs::create_directory(folder / "sounds");
  const std::pair<const char*, const char*> rows[] = {{"baseline", "init"}, {"candidate", "init"}};
  // Counts the presets placed in the library so far. It runs on across both sounds and numbers the
  // file names, so no copy lands on an earlier one.
  int stored = 0;
  for (const auto& [name, factory] : rows) {
    sound::Metadata metadata;
    metadata.title = std::string("Library ") + name;
    auto preset = sound::new_sound_preset(metadata, lp_document(factory));
    EXPECT_TRUE(preset);
    auto bytes = sound::encode_sound_preset(*preset, preset->sound);
    EXPECT_TRUE(bytes);
    test::overwrite_file(folder / (std::string(name) + ".kzpreset"), *bytes);
    // The two presets have their digests under differently built names in the record: the
    // baseline's has a prefix and the candidate's does not.
    record.text(std::string(name) == "baseline" ? "baseline_preset_sha256" : "preset_sha256",
                acceptance::sha256_hex(*bytes));
    if (std::string(name) == "candidate") {
      // The adopted sound's file and the preset's own sound before adoption.
      auto patch_text = synth::encode_patch_json(sound::program_patch(*preset->sound.patch()));
      EXPECT_TRUE(patch_text);
      auto effects_text = fx::write_effect_document_json(*preset->sound.effects());
      EXPECT_TRUE(effects_text);
      test::overwrite_file(folder / "selected.kzpatch", *patch_text);
      // The adopted patch and the preset's own patch are the same text here, so two of the members
      // hold the same digest. They remain separate checks: one is compared with selected.kzpatch,
      // the other with the sound inside candidate.kzpreset.
      applied.text("patch_sha256", acceptance::sha256_hex(*patch_text))
          .text("raw_effects_sha256", acceptance::sha256_hex(*effects_text))
          .text("raw_patch_sha256", acceptance::sha256_hex(*patch_text));
    }
    auto written = write_library_output_artifacts(
        folder, name, sound::program_patch(*preset->sound.patch()), rate);
    EXPECT_TRUE(written) << written.error();
    sounds.push_back(std::move(*written));
    // The baseline is stored twice (the library's copy and an import).
    const int copies = stored == 0 ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      test::overwrite_file(
          folder / "sounds" / ("preset-lp000" + std::to_string(stored++) + ".kzpreset"), *bytes);
    }
  }
  // The request and candidates of the variations the create generated; a
  // preset without a recipe never reads them.
  test::overwrite_file(folder / "request.json", "{}");
  test::overwrite_file(folder / "candidates.json", "[]");
  record.unsigned_integer("rate", rate)
      .text("factory", "init")
      .text("quality", "X1")
      .set("sounds", json::Value::array(sounds))
      .set("applied", applied.build())
      .text("request_sha256", acceptance::sha256_hex("{}"))
      .text("candidates_sha256", acceptance::sha256_hex("[]"));
  // These members are claims that the create run makes about itself. The replay can't prove them
  // from the files, but it refuses a record in which one is not true, so each has to be present
  // for the untouched folder to pass.
  for (const char* claim : {"actual_widgets", "library_copy_preserved_savepoint", "minimum_size",
                            "one_undo", "recipe_exact"}) {
    record.boolean(claim, true);
  }
  test::overwrite_file(folder / "create.json",
                       acceptance::record_text(record.build(), acceptance::RecordLayout::Pretty));
  return folder;
}

// A candidate made through a replay binding, as the library's recipe
// restoration makes one: a first batch of the factory sound, its candidate 1
// saved as a preset with its recipe, restored with fresh identities and
// varied again; candidate 2 of that batch.
sound::VariationSelection lp_bound_selection(std::uint32_t rate) {
  // The steps depend on each other: the first batch gives a preset with a recipe, loading that
  // preset gives its replay data, and only a restored recipe can be bound and varied again. A
  // failed step is recorded by EXPECT and not by a return, so the first failure reported is the
  // one to look at.
  const sound::SealedSoundDocument document = lp_document("init");
  sound::SoundEditSession first = sound::open_sound_edit_session(
      document, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  const synth::Patch& patch = sound::program_patch(*document.patch());
  const synth::NodeSpec* module = nullptr;
  std::size_t most = 0;
  for (const synth::NodeSpec& node : patch.nodes) {
    const std::size_t count = synth::parameter_catalog_for_node(node.kind).size();
    // Picks the node with the most controls, which is the likeliest to offer two targets. The
    // comparison lets a later node win a tie, and the null check accepts the first node even if it
    // has no controls at all.
    if (module == nullptr || count >= most) {
      module = &node;
      most = count;
    }
  }
  EXPECT_NE(module, nullptr);
  auto targets = variation_acceptance_targets(*module);
  EXPECT_TRUE(targets) << (targets ? "" : targets.error());
  sound::VariationRequest request;
  // The largest 64-bit seed is used on purpose, as it would lose digits if any step on the way
  // through the preset's JSON took it for a floating-point number.
  request.seed = 18446744073709551615ull;
  request.amount = 0.625f;
  request.candidates = 3;
  request.sample_rate = rate;
  // The range is built around the value the patch really holds. A control that the patch does not
  // set has no authored value, so its default is used as the centre.
  for (const ParameterDescriptor* descriptor : {targets->first, targets->second}) {
    auto authored = synth::parameter_values_get(module->parameters, descriptor->key);
    const float value =
        authored ? static_cast<float>(authored->widened()) : descriptor->default_value;
    const VariationTargetRange range = variation_target_range(*descriptor, value, rate);
    request.targets.push_back({{module->id, descriptor->key}, range.minimum, range.maximum});
  }
  auto batch = sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(first, "First"),
      std::make_shared<const sound::VariationRequest>(request));
  EXPECT_TRUE(batch) << (batch ? "" : sound::fmt_variation_error(batch.error()));
  // Candidates are picked by index. Of the three asked for, index 1 becomes the saved preset and
  // index 2 is the one returned at the end, which is why the record of the bound sound is expected
  // to give 2 as its selection.
  auto picked = sound::select_variation_candidate(*batch, 1);
  EXPECT_TRUE(picked);
  auto preset = sound::assemble_recipe_preset(sound::Metadata{"Bound", "", {}, false}, *picked);
  EXPECT_TRUE(preset);
  // Writing the preset out and loading it again makes the restoration start from what a file would
  // hold, and not from objects still in memory.
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  EXPECT_TRUE(bytes);
  auto loaded = sound::load_sound_preset(*bytes);
  EXPECT_TRUE(loaded);

  sound::SoundEditSession session = sound::open_sound_edit_session(
      loaded->sound, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  auto restored = sound::restore_bound_variation_recipe(
      loaded->recipe, loaded->replay, sound::begin_sound_edit_transaction(session, "Restore"),
      true);
  EXPECT_TRUE(restored);
  // The restored result has to be committed before the next transactions begin on this session, as
  // those are to bind and vary the restored sound and not the one the session was opened with.
  EXPECT_TRUE(sound::commit_sound_edit_transaction(session, std::move(restored->result)));
  auto bound = sound::bind_replay_to_transaction(
      restored->bound, sound::begin_sound_edit_transaction(session, "Bind"));
  EXPECT_TRUE(bound);
  // The request comes from the binding and not from the first batch. Restoring gave the sound
  // fresh identities, so targets that name the old nodes would no longer fit.
  auto varied = sound::vary_sound_through_replay(
      *bound, sound::begin_sound_edit_transaction(session, "Vary"),
      std::make_shared<const sound::VariationRequest>(bound->state->bound_request));
  EXPECT_TRUE(varied) << (varied ? "" : sound::fmt_variation_error(varied.error()));
  auto selection = sound::select_variation_candidate(*varied, 2);
  EXPECT_TRUE(selection);
  return std::move(*selection);
}

// The record with one member's value replaced (or removed, for none).
json::Value lp_with_member(const json::Value& record, std::string_view key,
                           std::optional<json::Value> value) {
  // The other members keep their order and values, and the record passed in is not changed, so
  // many altered records can be made from one. A key that the record lacks is not added: the
  // result is then a plain copy.
  std::vector<json::Member> members;
  for (const json::Member& member : record.members()) {
    if (member.key.as_string() != key) {
      members.push_back(member);
    } else if (value) {
      members.push_back({member.key, *value});
    }
  }
  return json::Value::object(members);
}

TEST(LibraryCreate, RefusesTheFixtureBeforeTheQualityAndAnEmptyPatchBeforeAnyWidget) {
  const fs::path parent = test::new_temporary_folder("library-create");
  ASSERT_FALSE(parent.empty());
  // An unknown fixture fails before the quality is looked at.
  EXPECT_EQ(lp_failure(acceptance_library_create(parent / "unknown", "nonesuch", 8000, "X3")),
            "unknown factory or fixture: nonesuch");
  // A bad quality fails once the folder exists, and only then.
  for (std::string_view quality : {"X3", "x1", ""}) {
    SCOPED_TRACE(quality);
    const fs::path folder = parent / ("quality-" + std::string(quality));
    EXPECT_EQ(lp_failure(acceptance_library_create(folder, "init", 8000, quality)),
              "expected X1/X2/X4");
    EXPECT_TRUE(fs::is_directory(folder));
    // The folder exists but holds nothing, which places the quality check after the folder is made
    // and before the first file is written.
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // The folder must be new.
  EXPECT_NE(lp_failure(acceptance_library_create(parent / "quality-X3", "init", 8000, "X1")),
            "(passed)");

  // A patch without nodes has nothing to vary. The form is refused at once, so this needs neither
  // an installed sound nor an open variations window.
  HeadlessApp app = acceptance_headless_app_new();
  auto filled = acceptance_fill_variation_form(app, synth::Patch{}, 8000);
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), kLibraryNoNodeText);
  fs::remove_all(parent);
}

// The baseline save fails while the current sound has pending edits: a
// typed value the inspector, an effect page or the name field has not
// applied yet. A draft already committed, or one that still holds the
// shown value, is no pending edit.
TEST(LibraryCreate, BaselineSaveRefusesPendingEdits) {
  // A key no field of the views uses.
  static constexpr std::uint64_t kField = 1;
  using Drafts = std::map<std::uint64_t, workbench::ColdNumberDraft>;
  // Each case gets the app state and both maps of number drafts, and changes just the one it is
  // about. `pending` tells whether the save must then be refused.
  struct Case {
    const char* what;
    std::function<void(AppState&, Drafts& inspector, Drafts& effects)> make;
    bool pending;
  };
  // The numeric drafts hold two numbers and a flag for committed. Two different numbers without
  // the flag are an edit still waiting. With the flag set, or with two equal numbers such as 0.25
  // and 0.25, nothing is left to apply and the save goes through.
  const Case cases[] = {
      {"nothing pending", [](AppState&, Drafts&, Drafts&) {}, false},
      {"inspector draft",
       [](AppState&, Drafts& inspector, Drafts&) {
         inspector[kField] = {0.25, 0.5, false};
       },
       true},
      {"committed inspector draft",
       [](AppState&, Drafts& inspector, Drafts&) {
         inspector[kField] = {0.25, 0.5, true};
       },
       false},
      {"draft at the shown value",
       [](AppState&, Drafts& inspector, Drafts&) {
         inspector[kField] = {0.25, 0.25, false};
       },
       false},
      {"effect page draft",
       [](AppState&, Drafts&, Drafts& effects) {
         effects[kField] = {1.0, -1.0, false};
       },
       true},
      {"name field text",
       [](AppState& state, Drafts&, Drafts&) {
         state.sound_editor->view.name_draft = "Typed name";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case saves into an empty library, as the create run does.
    const fs::path folder = test::new_temporary_folder("library-baseline");
    ASSERT_FALSE(folder.empty());
    HeadlessApp app = acceptance_headless_app_new();
    // The create run's screen, on which every field of the form is in view.
    app.ui.screen = {1000.0f, 650.0f};
    AppState& state = *app.state;
    // The order matters: the library gets its folder, the metadata editor is reset, and the
    // refresh job is waited for before the case makes its edit. The edit is thus the only thing
    // unfinished when the save starts, and nothing that ran earlier can have cleared it.
    ASSERT_TRUE(library::set_library_folder(state.library->state, {folder, false}));
    reset_metadata_editor(state);
    start_library_job(state, library::RefreshLibrary{});
    ASSERT_TRUE(wait_for_authoring_job(app));
    c.make(state, state.sound_editor->view.parameter_drafts.drafts,
           state.effects_editor->parameter_drafts.drafts);
    auto saved = save_baseline_to_library(app);
    // Every kind of pending edit gives the same text, so the message alone does not tell which
    // field held the draft.
    if (c.pending) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(lp_failure_text(saved.error()),
                "library save changed editor or left metadata dirty");
    } else {
      EXPECT_TRUE(saved) << lp_failure_text(saved.error());
    }
    fs::remove_all(folder);
  }
}

// The library's form filler types what the variations area types for the
// same sound and rate: the seed, count and amount texts, the filter and both
// targets' ranges, into the same rows of the real window.
TEST(LibraryVariationForm, TypesWhatTheVariationsAreaTypes) {
  struct Case {
    std::string_view fixture;
    std::uint32_t rate;
  };
  // The rates cover the lowest allowed value, two common ones and 500000, which is above the
  // 384000 that the range rule counts with. Both sides must treat that last one alike.
  for (const Case& c : {Case{"init", 8000}, Case{"fm-bell", 48000}, Case{"additive", 44100},
                        Case{"wavetable-pad", 500000}}) {
    SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.rate));
    auto resolved = engine::resolve_fixture_sound(c.fixture);
    ASSERT_TRUE(resolved);
    synth::Patch patch = std::move(*resolved);
    // The plan of the variations area is the reference. It is made from the same patch and rate
    // before the app exists, so nothing typed into the window can influence what is expected.
    auto plan = plan_variations_run(patch, "X1", c.rate);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->targets.size(), 2u);

    HeadlessApp app = acceptance_headless_app_new();
    AppState& state = *app.state;
    // The patch is admitted as a document and installed as if opened from a file, with an empty
    // file record. The local copy stays in use, since the form filler below needs it to choose its
    // targets.
    auto admitted = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                         sound::kSessionHistoryBytes,
                                                         sound::Reservations{}, state.budget);
    ASSERT_TRUE(admitted);
    install_opened_sound(state, std::move(*admitted), engine::OpenSoundFile{},
                         SoundDocumentKind::Patch);
    // The preview rate in the app must equal the rate of the plan, or the ranges would be worked
    // out for two different limits. The window has to be open and a few frames drawn before
    // typing, because the filler works on the rows of the real window.
    state.views.preview_export_rate = c.rate;
    state.shell->windows.variations_open = true;
    acceptance_settle_frames(app);

    auto filled = acceptance_fill_variation_form(app, patch, c.rate);
    ASSERT_TRUE(filled) << filled.error();
    const VariationFormState& form = state.variations->form;
    // The variations area's seed, amount and count texts.
    EXPECT_EQ(form.seed_text, std::to_string(kVariationsSeed));
    EXPECT_EQ(form.amount_text, "0.625");
    EXPECT_EQ(form.count_text, std::to_string(kVariationsCandidates));
    const VariationTargetRecord& last = plan->targets.back();
    // The filter still holds what was typed to find the last target, a text of the form "#3 name".
    // That shows the targets were looked for in the order of the plan.
    EXPECT_EQ(form.filter_text, "#" + std::to_string(last.node) + " " + last.name);
    // Collects the ticked rows in the order of the window. The count is asserted first because the
    // loop below indexes both lists together, and it would also reveal a row ticked by mistake.
    std::vector<const VariationTargetRow*> ticked;
    for (const VariationTargetRow& row : form.targets.rows) {
      if (row.selected) ticked.push_back(&row);
    }
    ASSERT_EQ(ticked.size(), plan->targets.size());
    for (std::size_t i = 0; i < ticked.size(); ++i) {
      const VariationTargetRecord& target = plan->targets[i];
      EXPECT_EQ(ticked[i]->node, target.node);
      EXPECT_EQ(synth::parameter_name(ticked[i]->key), target.name);
      // The bounds are compared as text, in the plain number form that the fields use. A bound
      // that was rounded differently on its way into the field would show here.
      EXPECT_EQ(ticked[i]->minimum_text, workbench::format_plain_f32(target.minimum));
      EXPECT_EQ(ticked[i]->maximum_text, workbench::format_plain_f32(target.maximum));
    }
  }
}

// Writes one bound candidate, verifies it, and then changes the record or a file one item at a
// time. Each refusal must name the right stage: digests, correspondence, authored bits, selection,
// history or render.
TEST(BoundSoundArtifacts, ReplayTheBoundCandidateAndRefuseEveryChange) {
  constexpr std::uint32_t kRate = 8000;
  const sound::VariationSelection bound = lp_bound_selection(kRate);
  const sound::Metadata metadata{"Bound candidate", "notes", {"warm"}, true};
  const fs::path folder = test::new_temporary_folder("library-bound");
  ASSERT_FALSE(folder.empty());
  auto record = write_bound_sound_artifacts(folder, metadata, bound, kRate);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(*record->find("selection"), json::Value::unsigned_integer(2));
  EXPECT_EQ(*record->find("history"), identity_reservations_to_json(bound.reservations));
  const std::pair<const char*, const char*> files[] = {{"preset_sha256", "bound.kzpreset"},
                                                       {"pcm_sha256", "bound.f32le"},
                                                       {"project_sha256", "bound.kzproj"}};
  for (const auto& [key, file] : files) {
    EXPECT_EQ(record->find(key)->as_string(),
              acceptance::sha256_hex(test::file_contents(folder / file)))
        << file;
  }
  auto frames = verify_bound_sound_artifacts(folder, *record, kRate);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_EQ(*frames, 4u * kRate);
  // Nothing is written over.
  EXPECT_FALSE(write_bound_sound_artifacts(folder, metadata, bound, kRate));

  // Changes of the record.
  const std::string other(64, '0');
  // The altered history keeps its shape and moves only the highest node identity, to the largest
  // 32-bit value. The comparison must therefore look at the values inside and not just at whether
  // a history is there.
  json::Value history = *record->find("history");
  const json::Value shifted_history =
      lp_with_member(history, "maximum_node", json::Value::unsigned_integer(4294967295u));
  struct RecordCase {
    const char* what;
    json::Value value;
    std::string_view failure;
  };
  // The files are intact in all these cases, so the failure comes from the record alone. A digest
  // that is missing or is no text gives the same error as one that doesn't match. The selection
  // must be stored as a whole number: 2.0 and "2" are refused, although the value would be right.
  const RecordCase record_cases[] = {
      {"not an object", json::Value::array({}), kBoundDigestText},
      {"no preset digest", lp_with_member(*record, "preset_sha256", std::nullopt),
       kBoundDigestText},
      {"a project digest that is no text",
       lp_with_member(*record, "project_sha256", json::Value::unsigned_integer(1)),
       kBoundDigestText},
      {"another binding digest",
       lp_with_member(*record, "replay_binding_sha256", json::Value::string(other)),
       kBoundCorrespondenceText},
      {"another patch digest", lp_with_member(*record, "patch_sha256", json::Value::string(other)),
       kBoundAuthoredBitsText},
      {"another effects digest",
       lp_with_member(*record, "effects_sha256", json::Value::string(other)),
       kBoundAuthoredBitsText},
      {"the selection as text", lp_with_member(*record, "selection", json::Value::string("2")),
       kBoundSelectionText},
      {"the selection as a fraction",
       lp_with_member(*record, "selection", json::Value::binary64(2.0)), kBoundSelectionText},
      {"another selection", lp_with_member(*record, "selection", json::Value::unsigned_integer(1)),
       kBoundSelectionText},
      {"another history", lp_with_member(*record, "history", shifted_history), kBoundHistoryText},
  };
  for (const RecordCase& c : record_cases) {
    SCOPED_TRACE(c.what);
    auto refused = verify_bound_sound_artifacts(folder, c.value, kRate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.failure);
  }
  // The same sound at another rate renders other samples.
  auto other_rate = verify_bound_sound_artifacts(folder, *record, 16000);
  ASSERT_FALSE(other_rate);
  EXPECT_EQ(other_rate.error(), kBoundRenderText);

  // Changes of the files: a re-indented preset keeps its sound but not its
  // digest; a changed sample is caught before anything is decoded.
  struct FileCase {
    const char* what;
    const char* file;
    std::string_view from;
    std::string_view to;
  };
  const FileCase file_cases[] = {
      {"a re-indented preset", "bound.kzpreset", "\n  \"", "\n   \""},
      {"a byte of the samples", "bound.f32le", std::string_view("\0", 1), "\1"},
  };
  for (const FileCase& c : file_cases) {
    SCOPED_TRACE(c.what);
    // The original bytes are kept and written back at the end of the round, so all cases can share
    // one folder and each starts from an intact one. Building the bound sound anew for each case
    // would cost far more.
    const std::string kept = test::file_contents(folder / c.file);
    std::string bytes = kept;
    const std::size_t at = bytes.find(c.from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, c.from.size(), c.to);
    test::overwrite_file(folder / c.file, bytes);
    auto refused = verify_bound_sound_artifacts(folder, *record, kRate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kBoundDigestText);
    test::overwrite_file(folder / c.file, kept);
  }
  fs::remove_all(folder);
}

TEST(ReplayBindingText, IsTheSameTextForEveryLayoutOfOneBinding) {
  const sound::VariationSelection bound = lp_bound_selection(8000);
  auto preset = sound::assemble_recipe_preset(sound::Metadata{"Bound", "", {}, false}, bound);
  ASSERT_TRUE(preset);
  ASSERT_TRUE(preset->replay.has_value());
  auto text = sound::replay_binding_json_text(*preset);
  ASSERT_TRUE(text) << text.error();
  // A binding laid out with spaces reads as the same binding and gives the
  // same text; the sound texts it embeds are kept as they stand.
  sound::SoundPreset relaid = *preset;
  std::string spaced = " " + *preset->replay + "\n";
  // The first comma is widened with white space on both sides. It has to be one that separates
  // members, because white space added inside a quoted text would change the binding itself.
  const std::size_t comma = spaced.find(',');
  ASSERT_NE(comma, std::string::npos);
  spaced.replace(comma, 1, " ,\n  ");
  relaid.replay = spaced;
  auto again = sound::replay_binding_json_text(relaid);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *text);

  // Two ways of having no usable binding: none at all, which has its own error text, and an object
  // with nothing but a version, which must simply fail.
  relaid.replay.reset();
  auto none = sound::replay_binding_json_text(relaid);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), sound::kNoReplayBindingText);
  relaid.replay = "{\"version\": 1}";
  EXPECT_FALSE(sound::replay_binding_json_text(relaid));
}

TEST(PortablePresetReplay, RefusesARecipeThisBuildCanRun) {
  // A preset of this version: its recipe reads, so a replay that proved it
  // never ran could not hold.
  constexpr std::uint32_t kRate = 8000;
  // The portable replay proves that a recipe from a later version is carried along without being
  // run. Here the recipe comes from this build, its digests are all right and it can be run, so
  // the replay must refuse for that reason and write no replay.json.
  auto preset = sound::assemble_recipe_preset(sound::Metadata{"Current", "", {}, false},
                                              lp_bound_selection(kRate));
  ASSERT_TRUE(preset);
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  ASSERT_TRUE(bytes);
  auto recipe = extract_authoring_recipe(*bytes);
  ASSERT_TRUE(recipe) << recipe.error();
  EXPECT_EQ(recipe->kind, "variation");
  const fs::path folder = lp_portable_folder_of(*bytes, kRate);
  EXPECT_EQ(lp_failure(acceptance_portable_preset_replay(folder)), kPortableVariationRanText);
  EXPECT_FALSE(fs::exists(folder / "replay.json"));
  fs::remove_all(folder);
}

TEST(LibraryReplay, ProvesTheStoredSoundsAndTheCatalogue) {
  constexpr std::uint32_t kRate = 8000;
  {
    const fs::path folder = lp_library_folder(kRate);
    auto replayed = acceptance_library_replay(folder);
    ASSERT_TRUE(replayed) << lp_failure(replayed);
    EXPECT_EQ(*replayed->find("frames"), json::Value::unsigned_integer(2 * 4 * kRate));
    EXPECT_EQ(*replayed->find("exact_bound_cold_replay"), json::Value::boolean(false));
    EXPECT_EQ(*replayed->find("library_entries"), json::Value::unsigned_integer(3));
    EXPECT_EQ(replayed->find("factory")->as_string(), "init");
    EXPECT_NE(lp_failure(acceptance_library_replay(folder)), "(passed)");
    fs::remove_all(folder);
  }

  struct Tamper {
    const char* what;
    const char* file;
    std::string_view from;
    std::string_view to;
    std::string_view failure;
  };
  // The two large rates fail at different stages. 4294967296 does not fit in 32 bits and counts as
  // no rate, while 4294967295 fits and is then refused as outside 8000..384000. For the preset's
  // own patch and effects, a 0 put in front of the digest is enough to make it differ. Renaming
  // "sounds" makes the list missing, which reads as a changed sound digest.
  const Tamper tampers[] = {
      {"a fractional rate", "create.json", "\"rate\": 8000", "\"rate\": 8000.0",
       kLibraryNoRateText},
      {"a negative rate", "create.json", "\"rate\": 8000", "\"rate\": -1", kLibraryNoRateText},
      {"a rate beyond 32 bits", "create.json", "\"rate\": 8000", "\"rate\": 4294967296",
       kLibraryNoRateText},
      {"a letter of the candidate's title", "candidate.kzpreset", "Library candidate",
       "Library candidatf", kLibraryPresetBytesText},
      {"no sounds in the record", "create.json", "\"sounds\"", "\"lost\"", kLibrarySoundDigestText},
      {"a byte of the baseline samples", "baseline.f32le", std::string_view("\0", 1), "\1",
       kLibrarySoundDigestText},
      // Each file whose digest the record holds; an empty `from` flips the
      // lowest bit of the middle byte.
      {"a byte of the adopted sound", "selected.kzpatch", "", "",
       "selected.kzpatch digest changed"},
      {"a byte of the request", "request.json", "", "", "request.json digest changed"},
      {"a byte of the candidates", "candidates.json", "", "", "candidates.json digest changed"},
      {"another digest of the preset's own patch", "create.json", "\"raw_patch_sha256\": \"",
       "\"raw_patch_sha256\": \"0", "candidate.kzpreset digest changed"},
      {"another digest of the preset's own effects", "create.json", "\"raw_effects_sha256\": \"",
       "\"raw_effects_sha256\": \"0", "candidate.kzpreset digest changed"},
      // The arguments as the create run judges them, and its claims.
      {"a rate no preview renders at", "create.json", "\"rate\": 8000", "\"rate\": 4294967295",
       "create.json field rate: scene sample rate must be 8..=384kHz"},
      {"a factory outside the fixtures", "create.json", "\"factory\": \"init\"",
       "\"factory\": \"../../etc/passwd\"",
       "create.json field factory: unknown factory or fixture: ../../etc/passwd"},
      {"a factory as a number", "create.json", "\"factory\": \"init\"", "\"factory\": 7",
       "create.json field factory: not a text"},
      {"an unknown quality", "create.json", "\"quality\": \"X1\"", "\"quality\": \"X999\"",
       "create.json field quality: expected X1/X2/X4"},
      {"a claim not made", "create.json", "\"one_undo\": true", "\"one_undo\": false",
       "create.json field one_undo: not true"},
  };
  for (const Tamper& tamper : tampers) {
    SCOPED_TRACE(tamper.what);
    const fs::path folder = lp_library_folder(kRate);
    ASSERT_TRUE(lp_tamper(folder / tamper.file, tamper.from, tamper.to));
    EXPECT_EQ(lp_failure(acceptance_library_replay(folder)), tamper.failure);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
    fs::remove_all(folder);
  }

  // An extra preset in the library, or one in its trash, loses the count.
  for (const char* extra : {"preset-lp0009.kzpreset", ".trash/preset-lp0009.kzpreset"}) {
    SCOPED_TRACE(extra);
    const fs::path folder = lp_library_folder(kRate);
    fs::create_directories((folder / "sounds" / extra).parent_path());
    fs::copy_file(folder / "baseline.kzpreset", folder / "sounds" / extra);
    EXPECT_EQ(lp_failure(acceptance_library_replay(folder)), kLibraryCatalogueText);
    fs::remove_all(folder);
  }
  // A library folder that is a link is never scanned, even one that leads
  // to the same entries; where the system makes the test no link, the
  // cases above stand and the test says why this one was not tried.
  {
    const fs::path folder = lp_library_folder(kRate);
    std::string no_links;
    // Skipping ends the test at once, so this block has to stay the last one in the test, and the
    // folder is removed before the skip is raised.
    if (!veltrane::test::symbolic_links_supported(folder, &no_links)) {
      fs::remove_all(folder);
      GTEST_SKIP() << "a library folder that is a link was not tried, as this system makes "
                      "the test no symbolic link: "
                   << no_links;
    }
    // The new place is next to the fixture folder, under the same parent, so the rename stays on
    // one file system and moves the entries without copying them.
    const fs::path elsewhere = folder.parent_path() / (folder.filename().string() + "-sounds");
    fs::rename(folder / "sounds", elsewhere);
    fs::create_directory_symlink(elsewhere, folder / "sounds");
    EXPECT_EQ(lp_failure(acceptance_library_replay(folder)), kLibraryFolderLinkText);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
    // Removing the folder deletes the link but not what it points to, so the moved library needs a
    // removal of its own.
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
  }
}

TEST(LibraryReplay, ReplaysTheBoundSoundTheRecordCarries) {
  constexpr std::uint32_t kRate = 8000;
  const sound::VariationSelection bound = lp_bound_selection(kRate);
  // Builds a normal library folder, writes the bound sound's files into it and appends a "bound"
  // member to the record. Without a value the member is the true record of those files; with one,
  // that value takes its place while the files stay as they should be.
  const auto with_bound = [&](std::optional<json::Value> value) {
    const fs::path folder = lp_library_folder(kRate);
    auto record = acceptance::read_json_artifact(folder / "create.json");
    EXPECT_TRUE(record);
    auto written =
        write_bound_sound_artifacts(folder, sound::Metadata{"Bound", "", {}, false}, bound, kRate);
    EXPECT_TRUE(written) << written.error();
    if (!value) value = std::move(*written);
    std::vector<json::Member> members(record->members().begin(), record->members().end());
    // The member is appended to a copy of the record's members, as the record that was read is not
    // changed in place. The name must not occur in it already, which holds for the folder made by
    // the helper.
    members.push_back({json::Value::string("bound"), *value});
    test::overwrite_file(
        folder / "create.json",
        acceptance::record_text(json::Value::object(members), acceptance::RecordLayout::Pretty));
    return folder;
  };
  {
    const fs::path folder = with_bound(std::nullopt);
    auto replayed = acceptance_library_replay(folder);
    ASSERT_TRUE(replayed) << lp_failure(replayed);
    EXPECT_EQ(*replayed->find("exact_bound_cold_replay"), json::Value::boolean(true));
    // The bound sound adds a third render to the two of the library: 3 x 4 x 8000 = 96000 frames.
    EXPECT_EQ(*replayed->find("frames"), json::Value::unsigned_integer(3 * 4 * kRate));
    fs::remove_all(folder);
  }
  // A bound value of another type fails as a changed one, files intact.
  for (const json::Value& value : {json::Value::null(), json::Value::unsigned_integer(1)}) {
    const fs::path folder = with_bound(value);
    EXPECT_EQ(lp_failure(acceptance_library_replay(folder)), kBoundDigestText);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace veltrane::app
