/*
 * Builds presets from one small patch and fixed metadata, turns them into text and checks what
 * comes back. Text passes through two stages: decode_sound_preset_wire checks syntax, members,
 * version and size limits, and load_sound_preset goes on to compile the patch and validate the
 * effects. The golden presets are real sounds that survive both stages, while the bare texts of
 * preset_text carry an empty patch and can get through the first one alone. Tests of the error
 * texts and of the reservations record, which the replay text embeds, close the set.
 */
#include "core/sound/preset/sound_preset.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/sound/preset/reservations_json.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::sound {
namespace {

// Node 1 takes the Input at half level and is the output, which makes the graph differ from a
// pass-through, so has_effects() is true for it.
constexpr const char* kPresetGainEffects =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
    R"({"id":1,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":0.5}]}],"output":1})";

// A recipe as a newer version might write it: unknown keys, its own spacing.
constexpr const char* kNewerRecipe = "{\"format\": 9,\n\t\"future\" :[1 ,2],\"candidate\":0}";
constexpr const char* kCreationRecipe = "{\"description\": \"warm pad\"}";

SealedSoundDocument preset_fixture_sound(bool with_effects) {
  synth::Patch patch = synth::test::minimal_patch();
  patch.name = "Preset fixture";
  auto program = synth::compile_patch(patch);
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (with_effects) effects = *fx::read_effect_document_json(kPresetGainEffects);
  auto document = seal_sound_document(std::move(*program), std::move(effects));
  if (!document) throw std::runtime_error(fmt_authoring_error(document.error()));
  return std::move(*document);
}

Metadata preset_fixture_metadata() {
  // The quotes and the line break have to be escaped in JSON, so the round trips cover escaping
  // both ways. A line break is accepted in a description, while titles and tags refuse control
  // characters.
  return Metadata{"Glass \"pad\"", "Line one\nline two", {"pad", "Warm"}, true};
}

std::string replay_text() {
  Reservations reservations = default_reservations();
  // The counter is written as the highest number used, so 12 becomes 11; bits 0 and 2 of the mask
  // become the list [0,2].
  reservations.maximum_node = 12;
  reservations.legacy_macros = 0b101;
  std::string identities;
  json::Writer writer(identities, json::WriterOptions{.compact = true});
  EXPECT_TRUE(write_reservations_json(writer, reservations_record(reservations)).has_value());
  return "{\"identities\":" + identities + "}";
}

std::string display(const SoundDesignError& error) { return fmt_sound_design_error(error); }

template <class T>
std::string outcome(const tl::expected<T, SoundDesignError>& result) {
  return result ? std::string("ok") : display(result.error());
}

std::string encoded(const SoundPreset& preset) {
  auto text = encode_sound_preset(preset, preset.sound);
  if (!text) throw std::runtime_error(display(text.error()));
  return std::move(*text);
}

// The three versions, each as this build writes it.
struct GoldenPreset {
  const char* file;
  std::uint32_t version;
};
constexpr GoldenPreset kGoldenPresets[] = {
    {"preset_v1.kzpreset", 1}, {"preset_v2.kzpreset", 2}, {"preset_v3.kzpreset", 3}};

// The version is not set here; the writer derives it from the content. new_sound_preset gives
// version 2 as soon as there are effects, and adding a variation recipe and a replay binding makes
// the encoded file version 3. The version 1 preset carries a creation recipe and no effects.
SoundPreset golden_preset(std::uint32_t version) {
  auto preset = new_sound_preset(preset_fixture_metadata(), preset_fixture_sound(version >= 2));
  if (!preset) throw std::runtime_error(display(preset.error()));
  if (version == 1) preset->creation.state = SavedCreationRecipe::Raw{kCreationRecipe};
  if (version == 3) {
    preset->recipe.state = SavedVariationRecipe::Raw{kNewerRecipe};
    preset->replay = replay_text();
  }
  return std::move(*preset);
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so the caller's comparison fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(SoundPresetFile, GoldenFilesOfEachVersion) {
  for (const GoldenPreset& golden : kGoldenPresets) {
    SCOPED_TRACE(golden.file);
    const std::string path = std::string(VT_SOUND_FIXTURES) + "/" + golden.file;
    const std::string text = encoded(golden_preset(golden.version));
    // Setting the variable rewrites the fixtures from the present writer. The temporary stream is
    // destroyed at the end of its statement, which closes the file before it is read below. In
    // such a run the comparison looks at the file just written, so it can't reveal a changed
    // format.
    if (std::getenv("VT_WRITE_SOUND_FIXTURES") != nullptr) {
      std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, read_file(path));
    auto wire = decode_sound_preset_wire(text);
    ASSERT_TRUE(wire.has_value()) << display(wire.error());
    EXPECT_EQ(wire->version, golden.version);
  }
}

TEST(SoundPresetFile, WriteLoadWriteGivesTheSameBytes) {
  for (const GoldenPreset& golden : kGoldenPresets) {
    SCOPED_TRACE(golden.file);
    const std::string first = encoded(golden_preset(golden.version));
    auto loaded = load_sound_preset(first);
    ASSERT_TRUE(loaded.has_value()) << display(loaded.error());
    EXPECT_EQ(loaded->version, golden.version);
    EXPECT_EQ(loaded->sound.has_effects(), golden.version >= 2);
    EXPECT_EQ(encoded(*loaded), first);
  }
}

TEST(SoundPresetFile, RawRecipeAndReplayAreWrittenBackByteForByte) {
  const std::string text = encoded(golden_preset(3));
  // The writer lays out its own members, yet the raw recipe keeps its odd spacing, its tab and its
  // unknown keys. The replay binding is the last member, hence the closing brace right after it.
  EXPECT_NE(text.find(std::string("\"recipe\": ") + kNewerRecipe + ",\n"), std::string::npos);
  EXPECT_NE(text.find("\"replay\": " + replay_text() + "\n}"), std::string::npos);

  auto loaded = load_sound_preset(text);
  ASSERT_TRUE(loaded.has_value()) << display(loaded.error());
  EXPECT_EQ(loaded->recipe, SavedVariationRecipe{SavedVariationRecipe::Raw{kNewerRecipe}});
  EXPECT_EQ(loaded->replay, replay_text());
  EXPECT_EQ(clone_saved_recipe(loaded->recipe), loaded->recipe);

  auto summary = read_sound_preset_summary(text);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->metadata, preset_fixture_metadata());
  EXPECT_EQ(summary->recipe, PresetRecipeKind::Variation);
}

TEST(SoundPresetFile, VersionChoiceOnWriting) {
  // Read at version 2 with a creation recipe and no effects: stays at 2.
  SoundPreset kept = golden_preset(1);
  kept.version = 2;
  EXPECT_NE(encoded(kept).find("\"version\": 2,"), std::string::npos);
  // Built fresh (version 1): written at 1, with "recipe" null and no
  // effects member for the passthrough.
  const std::string fresh = encoded(golden_preset(1));
  EXPECT_NE(fresh.find("\"version\": 1,"), std::string::npos);
  EXPECT_NE(fresh.find("\"recipe\": null"), std::string::npos);
  EXPECT_EQ(fresh.find("\"effects\""), std::string::npos);
  // A replay binding without a variation recipe is dropped.
  SoundPreset orphan = golden_preset(1);
  orphan.replay = replay_text();
  EXPECT_EQ(encoded(orphan).find("\"replay\""), std::string::npos);
  // Metadata that is not UTF-8 would write a file no reader accepts.
  SoundPreset malformed = golden_preset(1);
  // C3 opens a two-byte UTF-8 sequence and is left hanging here; C3 A9 is complete and is
  // accepted.
  malformed.metadata.description = "caf\xC3";
  EXPECT_EQ(outcome(encode_sound_preset(malformed, malformed.sound)),
            "metadata text is not well-formed UTF-8");
  malformed.metadata.description = "caf\xC3\xA9";
  EXPECT_EQ(outcome(encode_sound_preset(malformed, malformed.sound)), "ok");
  // A replay binding that is not one JSON value is refused.
  SoundPreset broken = golden_preset(3);
  // The replay binding is held as raw text, so the writer has to check it before embedding it;
  // this one stops after the colon.
  broken.replay = "{\"identities\":";
  auto refused = encode_sound_preset(broken, broken.sound);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::holds_alternative<SoundDesignError::Json>(refused.error().kind));
}

// A version-2 file whose effects block is only the pass-through (what a
// fuzzer found): it loads, and saving it keeps the sound, its identity and
// metadata; the writer leaves the pass-through out, so the file becomes
// version 1, and from then on load and save keep bytes and version.
TEST(SoundPresetFile, APassThroughEffectsBlockIsNoEffectsWhenWrittenBack) {
  const std::string path = std::string(VT_PRESET_LOAD_SEEDS) + "/v2_passthrough_effects.kzpreset";
  const std::string text = read_file(path);
  // read_file gives an empty string for a missing file, so the size check stops here and shows the
  // path, before a load error could mislead.
  ASSERT_EQ(text.size(), 747u) << path;
  auto loaded = load_sound_preset(text);
  ASSERT_TRUE(loaded.has_value()) << display(loaded.error());
  EXPECT_EQ(loaded->version, 2u);
  EXPECT_FALSE(loaded->sound.has_effects());

  const std::string first = encoded(*loaded);
  auto again = load_sound_preset(first);
  ASSERT_TRUE(again.has_value()) << display(again.error());
  EXPECT_EQ(again->version, 1u);
  EXPECT_EQ(first.find("\"effects\""), std::string::npos);
  EXPECT_EQ(again->metadata, loaded->metadata);
  EXPECT_EQ(again->sound.identity(), loaded->sound.identity());
  // A sound without effects still has an effects document, the pass-through itself, so both sides
  // can be dereferenced and compared by value.
  EXPECT_EQ(*again->sound.effects(), *loaded->sound.effects());
  EXPECT_EQ(encoded(*again), first);

  // A block with anything in it keeps version 2 and is written back.
  auto golden =
      load_sound_preset(read_file(std::string(VT_SOUND_FIXTURES) + "/preset_v2.kzpreset"));
  ASSERT_TRUE(golden.has_value());
  auto kept = load_sound_preset(encoded(*golden));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->version, 2u);
  EXPECT_TRUE(kept->sound.has_effects());
}

// A file with the given members after version and metadata.
std::string preset_text(std::uint32_t version, const std::string& members) {
  // The members text must start with a comma unless it is empty. An empty patch object is enough
  // for the wire stage, which doesn't compile it. Other tests search for "patch": {} with exactly
  // this spacing in order to put another object there.
  return "{\"version\": " + std::to_string(version) +
         ", \"metadata\": {\"title\": \"T\", \"description\": \"\", \"tags\": [], "
         "\"favorite\": false}, \"patch\": {}" +
         members + "}";
}

// Version 1 allows either recipe but neither effects nor replay; version 2 needs effects or a
// creation recipe; version 3 needs a variation recipe, replay and effects together. Null counts as
// absent. The version rule comes before the ban on two recipes: version 3 with recipe, replay and
// creation is reported as unsupported, while version 1 with both recipes gets the text about the
// two.
TEST(SoundPresetFile, ReadingRulesInTheirOrder) {
  const std::string effects = ", \"effects\": {}";
  const std::string recipe = ", \"recipe\": {}";
  const std::string creation = ", \"creation\": {}";
  const std::string replay = ", \"replay\": {}";
  const std::string unsupported = "preset: unsupported preset version";
  const struct {
    std::string text;
    std::string expected;  // "ok", a full display, or the start of a Json display
  } cases[] = {
      {preset_text(1, ""), "ok"},
      {preset_text(1, ", \"recipe\": null, \"creation\": null, \"effects\": null"), "ok"},
      {preset_text(1, recipe), "ok"},
      {preset_text(1, creation), "ok"},
      {preset_text(2, effects), "ok"},
      {preset_text(2, creation), "ok"},
      {preset_text(3, recipe + replay + effects), "ok"},
      {preset_text(0, ""), unsupported},
      {preset_text(4, ""), unsupported},
      {preset_text(1, effects), unsupported},
      {preset_text(2, ""), unsupported},
      {preset_text(3, recipe), unsupported},
      {preset_text(2, recipe + replay), unsupported},
      {preset_text(1, recipe + replay), unsupported},
      {preset_text(3, replay), unsupported},
      {preset_text(3, recipe + replay + creation), unsupported},
      {preset_text(1, recipe + creation),
       "preset: preset cannot contain both variation and creation recipes"},
      {preset_text(1, ", \"extra\": 1"), "unknown field `extra`"},
      {preset_text(1, ", \"recipe\": null, \"recipe\": null"), "duplicate field `recipe`"},
      {preset_text(1, ", \"patch\": {}"), "duplicate field `patch`"},
      {preset_text(1, ", \"recipe\": 5"), "invalid type: integer `5`"},
      {preset_text(1, "") + " x", "trailing characters"},
      {preset_text(1, "") + " \n", "ok"},
      {"{\"version\": 1, \"patch\": {}}", "missing field `metadata`"},
      {"{\"version\": 1, \"metadata\": {\"title\": \"T\", \"description\": \"\", \"tags\": [], "
       "\"favorite\": false, \"rating\": 5}, \"patch\": {}}",
       "unknown field `rating`"},
      {"{\"version\": 1, \"metadata\": {\"title\": \" \", \"description\": \"\", \"tags\": [], "
       "\"favorite\": false}, \"patch\": {}}",
       "preset: title must be nonempty and at most 512 UTF-8 bytes"},
      {"{\"version\": 4294967296, \"metadata\": {}, \"patch\": {}}", "invalid value"},
  };
  // The last case's version, 4294967296, is one above the 32-bit range, and that is what gets
  // reported, not the empty metadata beside it. A title of one space counts as empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string got = outcome(decode_sound_preset_wire(c.text));
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
  }
}

TEST(SoundPresetFile, NullAndMissingRecipeBothMeanNone) {
  for (const std::string members : {"", ", \"recipe\": null"}) {
    auto summary = read_sound_preset_summary(preset_text(1, members));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->recipe, PresetRecipeKind::None);
  }
  auto creation = read_sound_preset_summary(preset_text(1, ", \"creation\": {}"));
  ASSERT_TRUE(creation.has_value());
  EXPECT_EQ(creation->recipe, PresetRecipeKind::Creation);
}

// An object member `{"p":"xx..."}` whose whole span is `bytes` long.
std::string object_of_size(std::size_t bytes) {
  // The frame {"p":""} takes 8 bytes, so a size of 16 gives eight x's. Sizes below 8 would wrap
  // the unsigned subtraction.
  return "{\"p\":\"" + std::string(bytes - 8, 'x') + "\"}";
}

TEST(SoundPresetFile, SizeLimitsAtTheirBoundaryAndOneByteOver) {
  const std::string patch_limit = preset_text(1, "");
  std::string at_patch = patch_limit;
  // The key, its colon and the space are 9 characters long, so the replacement covers exactly the
  // two characters {}. The patch limit counts the object's own span, so the file around it may be
  // larger than that limit.
  at_patch.replace(at_patch.find("\"patch\": {}") + 9, 2, object_of_size(kEmbeddedPatchBytesLimit));
  EXPECT_EQ(outcome(decode_sound_preset_wire(at_patch)), "ok");
  std::string over_patch = patch_limit;
  over_patch.replace(over_patch.find("\"patch\": {}") + 9, 2,
                     object_of_size(kEmbeddedPatchBytesLimit + 1));
  EXPECT_EQ(outcome(decode_sound_preset_wire(over_patch)),
            "preset: embedded patch exceeds its portable limit");

  // Version 2 is used since version 1 refuses effects, which would hide the size check.
  EXPECT_EQ(outcome(decode_sound_preset_wire(
                preset_text(2, ", \"effects\": " + object_of_size(kEmbeddedEffectsBytesLimit)))),
            "ok");
  EXPECT_EQ(outcome(decode_sound_preset_wire(preset_text(
                2, ", \"effects\": " + object_of_size(kEmbeddedEffectsBytesLimit + 1)))),
            "preset: embedded effects exceed their portable limit");

  // The whole file, padded with trailing white space.
  std::string whole = preset_text(1, "");
  // White space after the JSON value is legal, so padding changes the size and nothing else; one
  // more blank is refused for size alone.
  whole.resize(kPresetBytesLimit, ' ');
  EXPECT_EQ(outcome(decode_sound_preset_wire(whole)), "ok");
  whole.push_back(' ');
  EXPECT_EQ(outcome(decode_sound_preset_wire(whole)),
            "preset: preset exceeds its 128 MiB portable limit");
}

TEST(SoundPresetFile, WrittenTextLimitAtItsBoundaryAndOneByteOver) {
  SoundPreset preset = golden_preset(1);
  // The creation recipe has to go because a preset can't hold both kinds.
  preset.creation = {};
  preset.recipe.state = SavedVariationRecipe::Raw{object_of_size(16)};
  const std::size_t base = encoded(preset).size();
  // A raw recipe is written verbatim, so each x adds one byte to the file. With a recipe of 16
  // bytes the file has base bytes; adding the limit minus base reaches the limit exactly, and
  // starting from 17 goes one over.
  preset.recipe.state = SavedVariationRecipe::Raw{object_of_size(16 + kPresetBytesLimit - base)};
  EXPECT_EQ(encoded(preset).size(), kPresetBytesLimit);
  preset.recipe.state = SavedVariationRecipe::Raw{object_of_size(17 + kPresetBytesLimit - base)};
  EXPECT_EQ(outcome(encode_sound_preset(preset, preset.sound)),
            "preset: preset exceeds its 128 MiB portable limit");
}

TEST(SoundPresetFile, EveryTruncationIsRefused) {
  const std::string text = encoded(golden_preset(1));
  // The complete text is left out, as it is valid. Its last byte must be the closing brace: with a
  // newline after it, the cut before that newline would still be a complete preset and the test
  // would fail.
  for (std::size_t length = 0; length < text.size(); ++length) {
    auto wire = decode_sound_preset_wire(std::string_view(text).substr(0, length));
    ASSERT_FALSE(wire.has_value()) << length;
    EXPECT_TRUE(std::holds_alternative<SoundDesignError::Json>(wire.error().kind)) << length;
  }
}

TEST(SoundPresetFile, LoadingReportsEachStageInItsVariant) {
  auto passthrough = load_sound_preset(encoded(golden_preset(1)));
  ASSERT_TRUE(passthrough.has_value());
  EXPECT_FALSE(passthrough->sound.has_effects());

  // With the session's pool the program is reserved against it.
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    // The inner block ends the life of the pooled preset, so its reservation is given back before
    // the pool is checked for zero.
    auto pooled = load_sound_preset(encoded(golden_preset(2)), pool);
    ASSERT_TRUE(pooled.has_value());
    EXPECT_GT(pool->retained().bytes, 0u);
  }
  EXPECT_EQ(pool->retained().bytes, 0u);

  // Effects that read but fail validation (output names a missing node).
  const std::string bad_effects =
      preset_text(2,
                  ", \"effects\": {\"schema_version\":1,\"nodes\":[{\"id\":0,\"kind\":"
                  "\"input\",\"parameters\":{},\"inputs\":[]}],\"output\":7}");
  // The empty patch would fail to load by itself, so a real one is put in to let the load get as
  // far as the effects.
  std::string with_patch = bad_effects;
  with_patch.replace(with_patch.find("\"patch\": {}") + 9, 2,
                     *synth::encode_patch_json(synth::test::minimal_patch()));
  auto effects = load_sound_preset(with_patch);
  ASSERT_FALSE(effects.has_value());
  EXPECT_TRUE(std::holds_alternative<SoundDesignError::Effects>(effects.error().kind))
      << display(effects.error());

  // This text passes the wire stage; compiling the empty patch is what fails, hence the Patch
  // variant.
  auto patch = load_sound_preset(preset_text(1, ""));
  ASSERT_FALSE(patch.has_value());
  EXPECT_TRUE(std::holds_alternative<SoundDesignError::Patch>(patch.error().kind));
}

TEST(SoundPresetFile, BuildersValidateMetadataAndChooseTheVersion) {
  auto plain = new_sound_preset(preset_fixture_metadata(), preset_fixture_sound(false));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->version, 1u);
  auto with_effects = new_sound_preset(preset_fixture_metadata(), preset_fixture_sound(true));
  ASSERT_TRUE(with_effects.has_value());
  EXPECT_EQ(with_effects->version, 2u);
  EXPECT_EQ(outcome(new_sound_preset(Metadata{"", "", {}, false}, preset_fixture_sound(false))),
            "preset: title must be nonempty and at most 512 UTF-8 bytes");

  EXPECT_EQ(outcome(replace_preset_metadata(*plain, Metadata{"A\tB", "", {}, false})),
            "preset: title and tags cannot contain control characters");
  // A refused replacement leaves the old metadata in place, so the caller can go on using the
  // preset.
  EXPECT_EQ(plain->metadata, preset_fixture_metadata());
  ASSERT_TRUE(replace_preset_metadata(*plain, Metadata{"Renamed", "", {}, false}).has_value());
  EXPECT_EQ(plain->metadata.title, "Renamed");
}

TEST(SoundDesignErrorDisplay, EachVariantShowsItsOwnText) {
  // The first two variants put a prefix before their text, while a Json error shows its message
  // bare.
  EXPECT_EQ(display(invalid_sound_design("unsupported preset version")),
            "preset: unsupported preset version");
  EXPECT_EQ(display(SoundDesignError{SoundDesignError::Design{
                AuthoringError{AuthoringError::Invalid{"node identities exhausted"}}}}),
            "sound design: node identities exhausted");
  EXPECT_EQ(display(SoundDesignError{SoundDesignError::Json{json::missing_field("patch")}}),
            "missing field `patch`");
}

TEST(ReservationsJson, RoundTripAndRefusals) {
  Reservations reservations = default_reservations();
  std::string text;
  json::Writer writer(text, json::WriterOptions{.compact = true});
  ASSERT_TRUE(write_reservations_json(writer, reservations_record(reservations)).has_value());
  EXPECT_EQ(text, R"({"maximum_node":null,"maximum_effect":null,"maximum_sample":null,)"
                  R"("maximum_wavetable":null,"maximum_spectrum":null,"legacy_macros":[],)"
                  R"("maximum_macro":null})");

  // Each counter holds the next free number and the record the last used one: 21 is written as 20
  // and 9 as 8. kIdentityLimit comes out as 4294967295, so the limit itself is one past the 32-bit
  // range. Mask bits 0, 1 and 7 become a sorted list.
  reservations.maximum_node = 21;
  reservations.maximum_spectrum = kIdentityLimit;
  reservations.maximum_macro = 9;
  reservations.legacy_macros = 0b10000011;
  const ReservationsRecord record = reservations_record(reservations);
  EXPECT_EQ(record.maximum_node, 20u);
  EXPECT_EQ(record.maximum_spectrum, 4294967295u);
  EXPECT_EQ(record.maximum_macro, 8u);
  EXPECT_EQ(record.legacy_macros, (std::vector<std::uint32_t>{0, 1, 7}));
  EXPECT_EQ(reservations_from_record(record), reservations);

  // This parses the text without judging the numbers; reservations_from_record does that
  // afterwards.
  const auto read = [](std::string_view source) {
    json::Reader reader(source);
    return read_reservations_json(reader);
  };
  // Absent maximum members read as none, but legacy_macros is required, as the text with
  // maximum_node alone shows.
  auto missing = read(R"({"legacy_macros":[2]})");
  ASSERT_TRUE(missing.has_value());
  Reservations only_two = default_reservations();
  only_two.legacy_macros = 0b100;
  EXPECT_EQ(reservations_from_record(*missing), only_two);
  auto unknown = read(R"({"legacy_macros":[],"maximum_asset":3})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message().substr(0, 30), "unknown field `maximum_asset`,");
  EXPECT_FALSE(read(R"({"maximum_node":1})").has_value());

  const struct {
    const char* text;
    bool accepted;
  } restore_cases[] = {
      {R"({"maximum_node":0,"legacy_macros":[]})", false},
      {R"({"maximum_effect":1,"legacy_macros":[]})", true},
      {R"({"maximum_macro":7,"legacy_macros":[]})", false},
      {R"({"maximum_macro":8,"legacy_macros":[]})", true},
      {R"({"legacy_macros":[1,1]})", false},
      {R"({"legacy_macros":[3,2]})", false},
      {R"({"legacy_macros":[8]})", false},
      {R"({"legacy_macros":[0,1,2,3,4,5,6,7]})", true},
  };
  // The texts all parse; the restore step judges them. Node 0 is refused. Macros 0 to 7 belong to
  // the legacy list, so the macro maximum starts at 8, and the list itself has to be strictly
  // increasing and stay below 8.
  for (const auto& c : restore_cases) {
    auto parsed = read(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(reservations_from_record(*parsed).has_value(), c.accepted) << c.text;
  }
}

}  // namespace
}  // namespace veltrane::sound
