// A variation recipe: the baseline sound's texts, the request and the chosen
// candidate, saved beside a candidate so the variation can be made again.
// Its JSON form, the saved-recipe operations of the preset, and the roads
// that restore a recipe as a replay-bound sound and vary through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/json/error.hpp"
#include "core/sound/preset/metadata.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_request.hpp"

namespace veltrane::json {
class Reader;
class Writer;
}  // namespace veltrane::json

namespace veltrane::sound {

struct VariationRecipe {
  // The baseline's patch JSON (two-space form), kept as text.
  std::string baseline;
  VariationRequest request;
  std::uint8_t candidate = 0;
  // The baseline's compact effect document JSON, when it has effects.
  std::optional<std::string> effects;
  friend bool operator==(const VariationRecipe&, const VariationRecipe&) = default;
};

json::Status write_variation_recipe_json(json::Writer& writer, const VariationRecipe& recipe);
json::Result<VariationRecipe> read_variation_recipe_json(json::Reader& reader);
json::Result<std::string> encode_variation_recipe_json(const VariationRecipe& recipe, bool compact);
json::Result<VariationRecipe> decode_variation_recipe_json(std::string_view text);

// A saved recipe in its decoded state (its text the pretty JSON).
tl::expected<SavedVariationRecipe, SoundDesignError> decoded_saved_recipe(VariationRecipe recipe);

inline constexpr std::string_view kVariationRecipeLabel = "Variation";
inline constexpr std::string_view kCreationRecipeLabel = "Creation";

// The tolerance message: the label, why this version cannot read the
// recipe, and that the saved sound still applies.
SoundDesignError recipe_tolerance_error(std::string_view label, const json::Error& error);

tl::expected<VariationRecipe, SoundDesignError> decode_saved_variation_recipe(
    const SavedVariationRecipe& recipe, std::string_view label);
tl::expected<std::uint8_t, SoundDesignError> saved_recipe_candidate(
    const SavedVariationRecipe& recipe);

struct RestoredVariationRecipe {
  VariationRequest request;
  SealedSoundDocument baseline;
  std::uint8_t candidate = 0;
};

tl::expected<RestoredVariationRecipe, SoundDesignError> restore_variation_recipe(
    const SavedVariationRecipe& recipe, const ResourcePool& pool = nullptr);

struct RestoredRecipeBaseline {
  SealedSoundDocument baseline;
  VariationRequest request;
};
tl::expected<RestoredRecipeBaseline, SoundDesignError> restore_recipe_baseline(
    const SavedVariationRecipe& recipe, const ResourcePool& pool = nullptr);

struct RestoredRecipePatch {
  synth::SharedProgram program;
  VariationRequest request;
};
tl::expected<RestoredRecipePatch, SoundDesignError> restore_recipe_patch(
    const SavedVariationRecipe& recipe, const ResourcePool& pool = nullptr);

// Twice the byte length of the recipe's compact JSON (a raw recipe's text).
tl::expected<std::uint64_t, SoundDesignError> saved_recipe_byte_cost(
    const SavedVariationRecipe& recipe);

tl::expected<SavedVariationRecipe, SoundDesignError> carry_saved_recipe(
    const SavedVariationRecipe& recipe, const VariationRequest& request, std::uint8_t candidate);

// The recipe of a picked candidate and, for a variation made through a
// replay binding, the binding text to save beside it.
struct BuiltVariationRecipe {
  SavedVariationRecipe recipe;
  std::optional<std::string> replay;
};
tl::expected<BuiltVariationRecipe, SoundDesignError> build_variation_recipe(
    const VariationSelection& selection);

tl::expected<SoundPreset, SoundDesignError> assemble_recipe_preset(
    Metadata metadata, const VariationSelection& selection);

}  // namespace veltrane::sound
