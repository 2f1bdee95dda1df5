// The preset file's writer and reader. Embedded values are written and read
// as text spans; only the top-level object and the metadata are parsed.
#include <array>
#include <limits>
#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/binding.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::json {

// Names the metadata members for both directions: json::write uses this table in the encoder and
// json::read in the parser. The strings are the keys stored in files, so changing one changes the
// format and not just the code.
template <>
struct Record<sound::Metadata> {
  static constexpr std::string_view kName = "Metadata";
  static constexpr auto kFields = fields(
      field("title", &sound::Metadata::title), field("description", &sound::Metadata::description),
      field("tags", &sound::Metadata::tags), field("favorite", &sound::Metadata::favorite));
};

}  // namespace veltrane::json

namespace veltrane::sound {
namespace {

constexpr std::string_view kUnsupportedVersion = "unsupported preset version";
// Shared by the writer and the reader. The figure is spelled out in the text, 128 * 1024 * 1024 =
// 134217728, so it has to change together with kPresetBytesLimit.
constexpr std::string_view kPresetTooLarge = "preset exceeds its 128 MiB portable limit";

SoundDesignError json_failure(json::Error error) {
  return SoundDesignError{SoundDesignError::Json{std::move(error)}};
}

// Picks the lowest version that version_allows() accepts for the content, apart from keeping an
// existing 2. A replay beside a variation recipe needs 3, whether or not there are effects;
// effects alone need 2. A preset read as version 3 whose replay was since removed, with a recipe
// and no effects, is written as 1.
std::uint32_t choose_version(const SoundPreset& preset, const SealedSoundDocument& document) {
  const bool variation = preset.recipe.present();
  if (variation && preset.replay) return 3;
  if (document.has_effects()) return 2;
  // The old 2 is kept only while a recipe is present, because the reader refuses a version-2 file
  // with neither effects nor recipe. A version-2 preset whose effects were its only extra falls
  // back to 1 once its document is passthrough.
  if (preset.version == 2 && (variation || preset.creation.present())) return 2;
  return 1;
}

// Gives the text to write for a raw or a decoded recipe, and null for an absent one. The pointer
// refers into the preset's own storage, so it holds only while the recipe is left unchanged.
template <class Recipe>
const std::string* raw_text(const SavedRecipe<Recipe>& recipe) {
  if (const auto* raw = std::get_if<typename SavedRecipe<Recipe>::Raw>(&recipe.state)) {
    return &raw->text;
  }
  const auto* decoded = std::get_if<typename SavedRecipe<Recipe>::Decoded>(&recipe.state);
  return decoded != nullptr ? &decoded->text : nullptr;
}

}  // namespace

// All embedded texts are prepared before the writer starts, and the size is checked once the
// object is complete. An error on the way returns no partial text, since the output is a local
// string. The document must not be a moved-from one, because its handles are dereferenced here.
tl::expected<std::string, SoundDesignError> encode_sound_preset(
    const SoundPreset& preset, const SealedSoundDocument& document) {
  if (auto valid = validate_metadata(preset.metadata); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  const std::uint32_t version = choose_version(preset, document);

  // The sealed document keeps no patch text, so the patch is rebuilt from the compiled program and
  // encoded again on each save.
  auto patch_text = synth::encode_patch_json(program_patch(*document.patch()));
  if (!patch_text) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Patch{std::move(patch_text.error())}});
  }
  // The text is later spliced in as it stands, so its syntax is checked first. A failure at this
  // point is reported as a Json error, not as a Patch error.
  if (auto checked = json::check_syntax(*patch_text); !checked) {
    return tl::unexpected(json_failure(std::move(checked.error())));
  }
  std::optional<std::string> effect_text;
  if (document.has_effects()) {
    auto written = fx::write_effect_document_json(*document.effects());
    if (!written) {
      return tl::unexpected(
          SoundDesignError{SoundDesignError::Effects{std::move(written.error())}});
    }
    effect_text = std::move(*written);
  }
  const std::string* replay = nullptr;
  // The same condition as in choose_version(), so a replay member is written exactly when the
  // version is 3, which the reader insists on. A replay without a variation recipe is left out
  // without an error.
  if (preset.recipe.present() && preset.replay) {
    if (auto checked = json::check_syntax(*preset.replay); !checked) {
      return tl::unexpected(json_failure(std::move(checked.error())));
    }
    replay = &*preset.replay;
  }

  std::string out;
  out.reserve(128);
  json::Writer writer(out);
  writer.begin_object();
  writer.key("version");
  writer.unsigned_integer(version);
  writer.key("metadata");
  if (!metadata_is_well_formed_utf8(preset.metadata)) {
    return tl::unexpected(
        json_failure(json::write_error("metadata text is not well-formed UTF-8")));
  }
  if (auto written = json::write(writer, preset.metadata); !written) {
    return tl::unexpected(json_failure(std::move(written.error())));
  }
  writer.key("patch");
  writer.verbatim(*patch_text);
  // This key is written even when there is no variation recipe, with null as its value, whereas
  // creation, effects and replay are omitted when absent. The reader treats null and a missing
  // member alike.
  writer.key("recipe");
  if (const std::string* recipe = raw_text(preset.recipe)) {
    writer.verbatim(*recipe);
  } else {
    writer.null();
  }
  if (const std::string* creation = raw_text(preset.creation)) {
    writer.key("creation");
    writer.verbatim(*creation);
  }
  if (effect_text) {
    writer.key("effects");
    writer.verbatim(*effect_text);
  }
  if (replay != nullptr) {
    writer.key("replay");
    writer.verbatim(*replay);
  }
  writer.end_object();

  // A file of exactly the limit passes. The reader applies the same bound, so a file written here
  // is not refused later for its total size.
  if (out.size() > kPresetBytesLimit) {
    return tl::unexpected(invalid_sound_design(std::string(kPresetTooLarge)));
  }
  return out;
}

namespace {

// The order must match kPresetKeys, since an index found there is cast to this enum. The last four
// must also stay adjacent and in order, because the parser picks their slot by subtracting
// kRecipe.
enum PresetKey : std::size_t { kVersion, kMetadata, kPatch, kRecipe, kCreation, kEffects, kReplay };
constexpr std::array<std::string_view, 7> kPresetKeys{"version",  "metadata", "patch", "recipe",
                                                      "creation", "effects",  "replay"};

// An embedded value: an object captured as its exact span, or (where the
// member may be absent) null.
json::Result<std::optional<std::string_view>> read_embedded(json::Reader& reader, bool nullable,
                                                            std::string_view expected) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(std::move(next.error()));
  if (*next == json::Next::Null && nullable) {
    if (auto read = reader.read_null(expected); !read) return tl::unexpected(read.error());
    return std::nullopt;
  }
  if (*next != json::Next::Object) return tl::unexpected(reader.invalid_type_here(expected));
  auto span = reader.capture_raw();
  if (!span) return tl::unexpected(std::move(span.error()));
  return std::optional<std::string_view>(*span);
}

// Walks the keys in whatever order the file has them. Metadata is parsed into values, while the
// embedded members are stored as views of the text without being interpreted.
json::Result<SoundPresetWire> parse_top_level(std::string_view bytes) {
  json::Reader reader(bytes);
  SoundPresetWire wire;
  if (auto begun = reader.begin_object("struct SoundPreset"); !begun) {
    return tl::unexpected(std::move(begun.error()));
  }
  std::array<bool, kPresetKeys.size()> seen{};
  // The loop runs in a lambda so that its outcome, good or bad, reaches end_object() in one place.
  // The returns inside leave only the lambda, not the function.
  auto status = [&]() -> json::Status {
    for (;;) {
      auto key = reader.next_key();
      if (!key) return tl::unexpected(std::move(key.error()));
      // An empty key marks the end of the object. This break leaves the loop; those in the switch
      // below leave only the switch.
      if (!*key) break;
      std::size_t index = 0;
      while (index < kPresetKeys.size() && kPresetKeys[index] != **key) ++index;
      // An unknown top-level key makes the whole file fail, unlike unknown content inside a
      // recipe, which passes through here as text.
      if (index == kPresetKeys.size()) {
        return tl::unexpected(json::unknown_field(**key, kPresetKeys.data(), kPresetKeys.size()));
      }
      // Checked before the value is read, so a second occurrence cannot overwrite the first. A
      // member given as null counts as seen too.
      if (seen[index]) return tl::unexpected(json::duplicate_field(kPresetKeys[index]));
      seen[index] = true;
      switch (static_cast<PresetKey>(index)) {
        case kVersion: {
          // The bound makes the narrowing cast lossless. Values such as 0 or 9 are still accepted
          // here and refused afterwards by version_allows().
          auto version = reader.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
          if (!version) return tl::unexpected(std::move(version.error()));
          wire.version = static_cast<std::uint32_t>(*version);
          break;
        }
        case kMetadata: {
          auto metadata = json::read<Metadata>(reader);
          if (!metadata) return tl::unexpected(std::move(metadata.error()));
          wire.metadata = std::move(*metadata);
          break;
        }
        case kPatch: {
          auto patch = read_embedded(reader, false, "a patch object");
          if (!patch) return tl::unexpected(std::move(patch.error()));
          // The outer dereference opens the result and the inner one the optional, which holds a
          // value because null was not allowed for the patch.
          wire.patch = **patch;
          break;
        }
        case kRecipe:
        case kCreation:
        case kEffects:
        case kReplay: {
          auto member = read_embedded(reader, true, "an object or null");
          if (!member) return tl::unexpected(std::move(member.error()));
          // The slots follow the enum order: effects has index 5, and 5 - 3 selects the third
          // slot. A null leaves the member empty.
          std::optional<std::string_view>* slots[] = {&wire.recipe, &wire.creation, &wire.effects,
                                                      &wire.replay};
          *slots[index - kRecipe] = *member;
          break;
        }
      }
    }
    for (const std::size_t required : {kVersion, kMetadata, kPatch}) {
      if (!seen[required]) return tl::unexpected(json::missing_field(kPresetKeys[required]));
    }
    return {};
  }();
  if (auto ended = reader.end_object(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return wire;
}

// Decides whether the members present fit the stated version. Replay and version 3 require each
// other, and replay also needs a variation recipe and no creation recipe. Effects need version 2
// or 3.
bool version_allows(const SoundPresetWire& wire) {
  const bool effects = wire.effects.has_value();
  const bool replay = wire.replay.has_value();
  if (wire.version < 1 || wire.version > 3) return false;
  if (effects && wire.version == 1) return false;
  if (replay != (wire.version == 3)) return false;
  if (replay && (!wire.recipe || wire.creation)) return false;
  if (wire.version == 2 && !effects && !wire.recipe && !wire.creation) return false;
  return true;
}

}  // namespace

// The order of the checks decides which error a file with several problems gets. The total size
// comes first, so an oversized input is refused before any parsing.
tl::expected<SoundPresetWire, SoundDesignError> decode_sound_preset_wire(std::string_view bytes) {
  if (bytes.size() > kPresetBytesLimit) {
    return tl::unexpected(invalid_sound_design(std::string(kPresetTooLarge)));
  }
  auto wire = parse_top_level(bytes);
  if (!wire) return tl::unexpected(json_failure(std::move(wire.error())));
  if (!version_allows(*wire)) {
    return tl::unexpected(invalid_sound_design(std::string(kUnsupportedVersion)));
  }
  if (wire->effects && wire->effects->size() > kEmbeddedEffectsBytesLimit) {
    return tl::unexpected(invalid_sound_design("embedded effects exceed their portable limit"));
  }
  if (auto valid = validate_metadata(wire->metadata); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  if (wire->patch.size() > kEmbeddedPatchBytesLimit) {
    return tl::unexpected(invalid_sound_design("embedded patch exceeds its portable limit"));
  }
  // Still needed after version_allows(), which rules out this pair only for files with a replay; a
  // version-1 file with both recipes gets this far.
  if (wire->recipe && wire->creation) {
    return tl::unexpected(
        invalid_sound_design("preset cannot contain both variation and creation recipes"));
  }
  return std::move(*wire);
}

// Because embedded values are not decoded, a file can be listed here even if its patch later fails
// to load. Both recipes cannot be present at this point, so the order of the two tests does not
// matter.
tl::expected<SoundPresetSummary, SoundDesignError> read_sound_preset_summary(
    std::string_view bytes) {
  auto wire = decode_sound_preset_wire(bytes);
  if (!wire) return tl::unexpected(std::move(wire.error()));
  PresetRecipeKind kind = PresetRecipeKind::None;
  if (wire->recipe) {
    kind = PresetRecipeKind::Variation;
  } else if (wire->creation) {
    kind = PresetRecipeKind::Creation;
  }
  return SoundPresetSummary{std::move(wire->metadata), kind};
}

tl::expected<SoundPreset, SoundDesignError> new_sound_preset(Metadata metadata,
                                                             SealedSoundDocument document) {
  if (auto valid = validate_metadata(metadata); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // Read before the document is moved into the preset below.
  const std::uint32_t version = document.has_effects() ? 2 : 1;
  return SoundPreset{std::move(metadata), {}, std::nullopt, {}, std::move(document), version};
}

tl::expected<void, SoundDesignError> replace_preset_metadata(SoundPreset& preset,
                                                             Metadata metadata) {
  // Validation comes before the assignment, so rejected metadata never reaches the preset.
  // Recipes, replay and sound are untouched either way.
  if (auto valid = validate_metadata(metadata); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  preset.metadata = std::move(metadata);
  return {};
}

}  // namespace veltrane::sound
