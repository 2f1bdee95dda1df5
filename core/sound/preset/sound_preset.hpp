// The sound preset (".kzpreset"): the portable file form of a sound. The
// patch, effects, recipes and replay binding travel inside it as verbatim
// JSON text, decoded only when needed, so that a recipe written by a newer
// version survives a load and a save unchanged. Any thread but the audio
// thread; no state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/sound/preset/metadata.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::sound {

inline constexpr std::size_t kPresetBytesLimit = 134217728;
inline constexpr std::size_t kEmbeddedPatchBytesLimit = 67108864;
inline constexpr std::size_t kEmbeddedEffectsBytesLimit = 1048576;

// The recipes a preset may carry; their decoded records live with the
// variation and creation roads.
struct VariationRecipe;
struct CreationRecipe;

// A recipe as a preset holds it: absent, its JSON text exactly as it stood
// in the file (kept raw until a caller restores it), or decoded.
template <class Recipe>
struct SavedRecipe {
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  struct Raw {
    std::string text;
    friend bool operator==(const Raw&, const Raw&) = default;
  };
  // Read by this version; `text` is its pretty JSON, which a preset writes.
  struct Decoded {
    std::shared_ptr<const Recipe> recipe;
    std::string text;
    friend bool operator==(const Decoded& a, const Decoded& b) { return a.text == b.text; }
  };
  std::variant<Absent, Raw, Decoded> state;

  bool present() const noexcept { return !std::holds_alternative<Absent>(state); }
  friend bool operator==(const SavedRecipe&, const SavedRecipe&) = default;
};

using SavedVariationRecipe = SavedRecipe<VariationRecipe>;
using SavedCreationRecipe = SavedRecipe<CreationRecipe>;

// The copy keeps the recipe's state (raw stays raw); a replay binding, kept
// beside the recipe in the preset, does not come with it.
template <class Recipe>
SavedRecipe<Recipe> clone_saved_recipe(const SavedRecipe<Recipe>& recipe) {
  return recipe;
}

struct SoundPreset {
  Metadata metadata;
  SavedVariationRecipe recipe;
  // A replay binding's text; kept only beside a variation recipe.
  std::optional<std::string> replay;
  SavedCreationRecipe creation;
  SealedSoundDocument sound;
  // The version read, or chosen by a builder; the writer only uses it to
  // keep a version-2 file with a recipe at version 2.
  std::uint32_t version = 1;
};

// The top-level object of a file as read: embedded values are the exact
// spans of the text, pointing into the bytes that were decoded.
struct SoundPresetWire {
  std::uint32_t version = 0;
  Metadata metadata;
  std::string_view patch;
  std::optional<std::string_view> recipe;
  std::optional<std::string_view> creation;
  std::optional<std::string_view> effects;
  std::optional<std::string_view> replay;
};

enum class PresetRecipeKind : std::uint8_t { None, Variation, Creation };

struct SoundPresetSummary {
  Metadata metadata;
  PresetRecipeKind recipe = PresetRecipeKind::None;
};

// Writes `document` (not the preset's own `sound`) with the preset's
// metadata and recipes as pretty-printed JSON.
tl::expected<std::string, SoundDesignError> encode_sound_preset(
    const SoundPreset& preset, const SealedSoundDocument& document);

// Every check of the file, in order, without decoding an embedded value.
// The spans of the result point into `bytes`.
tl::expected<SoundPresetWire, SoundDesignError> decode_sound_preset_wire(std::string_view bytes);

// A library listing's read: the file's checks, its metadata and recipe kind.
tl::expected<SoundPresetSummary, SoundDesignError> read_sound_preset_summary(
    std::string_view bytes);

// A preset for a newly saved sound: no recipes; version 2 with effects, else 1.
tl::expected<SoundPreset, SoundDesignError> new_sound_preset(Metadata metadata,
                                                             SealedSoundDocument document);

// On failure the preset keeps its metadata.
tl::expected<void, SoundDesignError> replace_preset_metadata(SoundPreset& preset,
                                                             Metadata metadata);

// Decodes, compiles (with the session's pool for prepared assets, when
// given) and seals the file's sound; recipes stay raw.
tl::expected<SoundPreset, SoundDesignError> load_sound_preset(
    std::string_view bytes, const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

}  // namespace veltrane::sound
