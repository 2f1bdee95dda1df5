/*
 * Converts a variation's baseline, request and picked candidate index to JSON text and back, and
 * rebuilds the baseline sound from that text. On the saving path a selection becomes a recipe, its
 * texts are checked for JSON syntax, and the encoded result is wrapped as a decoded saved recipe
 * that can sit in a preset. On the restoring path a saved recipe is decoded, compiled, sealed and
 * opened as an edit session, so that its request can be tested against the baseline it names. The
 * baseline and effects stay raw JSON text in between, which means a recipe can decode well and
 * still fail to restore. Failures come back as SoundDesignError values, except that decoding an
 * absent recipe is an internal error.
 */
#include "core/sound/variation/variation_recipe.hpp"

#include <array>
#include <memory>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/sound/variation/keyed_object.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::sound {
namespace {

// The order is part of the reading logic: a key's position here is the index the reader's switch
// receives, and also its slot in the seen and optional flags. Moving or inserting a key means
// changing all of these together.
constexpr std::array<std::string_view, 4> kRecipeKeys{"baseline", "request", "candidate",
                                                      "effects"};
constexpr std::string_view kRecipeIndexText = "invalid saved recipe baseline or candidate index";
constexpr std::string_view kValidateRecipeLabel = "Validate saved recipe";

SoundDesignError json_failure(json::Error error) {
  return SoundDesignError{SoundDesignError::Json{std::move(error)}};
}

SoundDesignError design_failure(AuthoringError error) {
  return SoundDesignError{SoundDesignError::Design{std::move(error)}};
}

// Keeps the saved baseline and effects texts and replaces just the request and the candidate
// index.
tl::expected<VariationRecipe, SoundDesignError> recipe_for(const VariationRecipe& saved,
                                                           const VariationRequest& request,
                                                           std::uint8_t candidate) {
  return VariationRecipe{saved.baseline, request, candidate, saved.effects};
}

}  // namespace

json::Status write_variation_recipe_json(json::Writer& writer, const VariationRecipe& recipe) {
  writer.begin_object();
  writer.key("baseline");
  // The text goes in as a JSON value, not as a quoted string, so it must already be well-formed
  // JSON or the whole document is broken. build_variation_recipe checks the syntax before it
  // stores a text here.
  writer.verbatim(recipe.baseline);
  writer.key("request");
  if (auto written = write_variation_request_json(writer, recipe.request); !written) {
    return written;
  }
  writer.key("candidate");
  writer.unsigned_integer(recipe.candidate);
  // Without effects the key is left out altogether instead of being written as null; the reader
  // accepts its absence.
  if (recipe.effects) {
    writer.key("effects");
    writer.verbatim(*recipe.effects);
  }
  writer.end_object();
  return {};
}

json::Result<VariationRecipe> read_variation_recipe_json(json::Reader& reader) {
  VariationRecipe recipe;
  std::array<bool, 4> seen{};
  auto read = keyed_object::read(
      reader, "struct VariationRecipe", kRecipeKeys, seen, [&](std::size_t index) -> json::Status {
        switch (index) {
          case 0: {
            // Captures the patch as text without interpreting it as a patch. A baseline that is
            // valid JSON but not a valid patch is therefore refused at restore, not here.
            auto text = reader.capture_raw();
            if (!text) return tl::unexpected(text.error());
            recipe.baseline = std::string(*text);
            return {};
          }
          case 1: {
            auto request = read_variation_request_json(reader);
            if (!request) return tl::unexpected(request.error());
            recipe.request = std::move(*request);
            return {};
          }
          case 2: {
            // The limit of 255 makes the narrowing cast below lossless. The index is not compared
            // with the request's candidate count at this point, so index 9 of 8 candidates still
            // decodes and is refused by restore_variation_recipe.
            auto candidate = reader.read_unsigned(UINT8_MAX, "u8");
            if (!candidate) return tl::unexpected(candidate.error());
            recipe.candidate = static_cast<std::uint8_t>(*candidate);
            return {};
          }
          default:
            return keyed_object::read_optional_raw(reader, recipe.effects);
        }
      });
  if (!read) return tl::unexpected(read.error());
  // The flags follow kRecipeKeys: the first three keys must have been seen, while effects may be
  // missing.
  if (auto complete = keyed_object::require(reader, kRecipeKeys, seen, {false, false, false, true});
      !complete) {
    return tl::unexpected(complete.error());
  }
  return recipe;
}

json::Result<std::string> encode_variation_recipe_json(const VariationRecipe& recipe,
                                                       bool compact) {
  std::string out;
  json::WriterOptions options;
  options.compact = compact;
  json::Writer writer(out, options);
  if (auto written = write_variation_recipe_json(writer, recipe); !written) {
    return tl::unexpected(written.error());
  }
  return out;
}

json::Result<VariationRecipe> decode_variation_recipe_json(std::string_view text) {
  json::Reader reader(text);
  auto recipe = read_variation_recipe_json(reader);
  if (!recipe) return recipe;
  // A complete object is not enough; the reader must also finish without error before the recipe
  // is handed out.
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return recipe;
}

tl::expected<SavedVariationRecipe, SoundDesignError> decoded_saved_recipe(VariationRecipe recipe) {
  // Encoded before the recipe is moved into the shared pointer below; the other way round the text
  // would describe a moved-from recipe.
  auto text = encode_variation_recipe_json(recipe, false);
  if (!text) return tl::unexpected(json_failure(std::move(text.error())));
  return SavedVariationRecipe{SavedVariationRecipe::Decoded{
      std::make_shared<const VariationRecipe>(std::move(recipe)), std::move(*text)}};
}

SoundDesignError recipe_tolerance_error(std::string_view label, const json::Error& error) {
  return invalid_sound_design(std::string(label) + ", recipe cannot be restored by this version: " +
                              error.text() + "; the saved sound can still be applied");
}

// A decoded recipe is returned as a copy, so the caller may move out of it without touching the
// shared one. A raw recipe is parsed again on each call, and the parsed form is not stored back.
// The label only serves the error message.
tl::expected<VariationRecipe, SoundDesignError> decode_saved_variation_recipe(
    const SavedVariationRecipe& recipe, std::string_view label) {
  if (const auto* decoded = std::get_if<SavedVariationRecipe::Decoded>(&recipe.state)) {
    return *decoded->recipe;
  }
  const auto* raw = std::get_if<SavedVariationRecipe::Raw>(&recipe.state);
  // Precondition: the recipe is present. Callers have to rule out the absent state first, because
  // it is not reported as an ordinary error.
  if (raw == nullptr) base::internal_error("internal error: an absent recipe was decoded");
  auto read = decode_variation_recipe_json(raw->text);
  if (!read) return tl::unexpected(recipe_tolerance_error(label, read.error()));
  return std::move(*read);
}

tl::expected<std::uint8_t, SoundDesignError> saved_recipe_candidate(
    const SavedVariationRecipe& recipe) {
  auto decoded = decode_saved_variation_recipe(recipe, kVariationRecipeLabel);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  return decoded->candidate;
}

// Returns the baseline, the request and the index, not the sound of the chosen candidate. The
// checks run from cheap to costly, and the first failure ends the restore.
tl::expected<RestoredVariationRecipe, SoundDesignError> restore_variation_recipe(
    const SavedVariationRecipe& recipe, const ResourcePool& pool) {
  auto decoded = decode_saved_variation_recipe(recipe, kVariationRecipeLabel);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  // The size limit is tested before the text is parsed and compiled. The index counts from zero:
  // with 8 candidates, 7 passes and 8 is refused, and a request for 0 candidates refuses any
  // index. Both cases share one message.
  if (decoded->baseline.size() > kEmbeddedPatchBytesLimit ||
      decoded->candidate >= decoded->request.candidates) {
    return tl::unexpected(invalid_sound_design(std::string(kRecipeIndexText)));
  }
  auto program = synth::load_patch_json_and_compile(decoded->baseline, nullptr, pool);
  if (!program) return tl::unexpected(SoundDesignError{SoundDesignError::Patch{program.error()}});
  // A recipe without effects text gets the passthrough document, the counterpart of
  // build_variation_recipe leaving the text out when the baseline has no effects.
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (decoded->effects) {
    auto read = fx::read_effect_document_json(*decoded->effects);
    if (!read) return tl::unexpected(SoundDesignError{SoundDesignError::Effects{read.error()}});
    effects = std::move(*read);
  }
  auto baseline = seal_sound_document(std::move(*program), std::move(effects));
  if (!baseline) return tl::unexpected(design_failure(std::move(baseline.error())));
  // The session and its transaction are local and serve just to give the check below something to
  // validate the request against.
  auto session = open_sound_edit_session_in_pool(*baseline, 0, 0, default_reservations(), pool);
  if (!session) return tl::unexpected(design_failure(std::move(session.error())));
  const SoundEditTransaction transaction =
      begin_sound_edit_transaction(*session, kValidateRecipeLabel);
  // This tries the whole batch, not just the saved index, so a recipe for candidate 2 is refused
  // if candidate 5 cannot be built.
  if (auto checked = check_variation_candidates(transaction, decoded->request); !checked) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Variation{checked.error()}});
  }
  // The request and the baseline are moved out last, after the session and the check have used
  // them.
  return RestoredVariationRecipe{std::move(decoded->request), std::move(*baseline),
                                 decoded->candidate};
}

// Runs the full restore, candidate check included, and then drops the index.
tl::expected<RestoredRecipeBaseline, SoundDesignError> restore_recipe_baseline(
    const SavedVariationRecipe& recipe, const ResourcePool& pool) {
  auto restored = restore_variation_recipe(recipe, pool);
  if (!restored) return tl::unexpected(std::move(restored.error()));
  return RestoredRecipeBaseline{std::move(restored->baseline), std::move(restored->request)};
}

tl::expected<RestoredRecipePatch, SoundDesignError> restore_recipe_patch(
    const SavedVariationRecipe& recipe, const ResourcePool& pool) {
  auto restored = restore_recipe_baseline(recipe, pool);
  if (!restored) return tl::unexpected(std::move(restored.error()));
  // The result has room for a patch program alone, so returning one here would silently lose the
  // baseline's effects.
  if (restored->baseline.has_effects()) {
    return tl::unexpected(
        invalid_sound_design("recipe contains output effects; restore the complete sound"));
  }
  return RestoredRecipePatch{restored->baseline.patch().clone(), std::move(restored->request)};
}

// An absent recipe costs 0. Raw text is measured as it stands, so a recipe that cannot be decoded
// still has a cost. A decoded recipe is encoded again in compact form instead of using its stored
// pretty text: 100 compact bytes give a cost of 200.
tl::expected<std::uint64_t, SoundDesignError> saved_recipe_byte_cost(
    const SavedVariationRecipe& recipe) {
  if (const auto* raw = std::get_if<SavedVariationRecipe::Raw>(&recipe.state)) {
    return 2 * static_cast<std::uint64_t>(raw->text.size());
  }
  const auto* decoded = std::get_if<SavedVariationRecipe::Decoded>(&recipe.state);
  if (decoded == nullptr) return 0;
  auto text = encode_variation_recipe_json(*decoded->recipe, true);
  if (!text) return tl::unexpected(json_failure(std::move(text.error())));
  return 2 * static_cast<std::uint64_t>(text->size());
}

// Moves a saved recipe on to a new request and index while its baseline stays the same. The
// request must name nodes in the identities of that saved baseline.
tl::expected<SavedVariationRecipe, SoundDesignError> carry_saved_recipe(
    const SavedVariationRecipe& recipe, const VariationRequest& request, std::uint8_t candidate) {
  auto saved = decode_saved_variation_recipe(recipe, kVariationRecipeLabel);
  if (!saved) return tl::unexpected(std::move(saved.error()));
  if (candidate == saved->candidate) {
    // Both requests are encoded the same way, so the layout of the saved text has no effect on the
    // comparison.
    auto saved_text = encode_variation_request_json(saved->request, true);
    auto new_text = encode_variation_request_json(request, true);
    if (!saved_text) return tl::unexpected(json_failure(std::move(saved_text.error())));
    if (!new_text) return tl::unexpected(json_failure(std::move(new_text.error())));
    // Nothing changed, so the saved recipe is cloned in its present state; a raw recipe keeps its
    // text instead of being rewritten as pretty JSON.
    if (*saved_text == *new_text) return clone_saved_recipe(recipe);
  }
  auto carried = recipe_for(*saved, request, candidate);
  if (!carried) return tl::unexpected(std::move(carried.error()));
  return decoded_saved_recipe(std::move(*carried));
}

tl::expected<BuiltVariationRecipe, SoundDesignError> build_variation_recipe(
    const VariationSelection& selection) {
  // A bound selection extends the recipe it was restored from, and needs the replay text as well.
  // An unbound one starts a new recipe from its own baseline below.
  if (selection.bound) {
    const BoundTransaction& bound = selection.bound->bound;
    // The recipe's baseline is in authored identities, so its request must
    // be too: the bound request would name the session's nodes instead.
    auto recipe = carry_saved_recipe(bound.state->recipe, selection.bound->authored_request,
                                     selection.candidate);
    if (!recipe) return tl::unexpected(std::move(recipe.error()));
    auto replay = encode_replay_binding_json(bound);
    if (!replay) return tl::unexpected(std::move(replay.error()));
    return BuiltVariationRecipe{std::move(*recipe), std::move(*replay)};
  }
  VariationRecipe recipe;
  auto patch_text = synth::encode_patch_json(program_patch(*selection.baseline.patch()));
  if (!patch_text) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Patch{std::move(patch_text.error())}});
  }
  // The writer inserts this text unchanged, so its syntax is proved here before it becomes part of
  // a recipe.
  if (auto checked = json::check_syntax(*patch_text); !checked) {
    return tl::unexpected(json_failure(std::move(checked.error())));
  }
  recipe.baseline = std::move(*patch_text);
  recipe.request = *selection.request;
  recipe.candidate = selection.candidate;
  if (selection.baseline.has_effects()) {
    auto effect_text = fx::write_effect_document_json(*selection.baseline.effects());
    if (!effect_text) {
      return tl::unexpected(
          SoundDesignError{SoundDesignError::Effects{std::move(effect_text.error())}});
    }
    if (auto checked = json::check_syntax(*effect_text); !checked) {
      return tl::unexpected(json_failure(std::move(checked.error())));
    }
    recipe.effects = std::move(*effect_text);
  }
  auto saved = decoded_saved_recipe(std::move(recipe));
  if (!saved) return tl::unexpected(std::move(saved.error()));
  return BuiltVariationRecipe{std::move(*saved), std::nullopt};
}

// The preset's sound is the picked candidate's document, while the recipe beside it describes the
// baseline the candidate was drawn from. The recipe is built first, so a failure there returns
// before a preset exists.
tl::expected<SoundPreset, SoundDesignError> assemble_recipe_preset(
    Metadata metadata, const VariationSelection& selection) {
  auto built = build_variation_recipe(selection);
  if (!built) return tl::unexpected(std::move(built.error()));
  auto preset = new_sound_preset(std::move(metadata), selection.document);
  if (!preset) return tl::unexpected(std::move(preset.error()));
  preset->recipe = std::move(built->recipe);
  preset->replay = std::move(built->replay);
  return std::move(*preset);
}

}  // namespace veltrane::sound
