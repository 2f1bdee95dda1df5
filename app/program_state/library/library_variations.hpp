// What the library's operations ask of the variations window: whether a
// candidate is chosen and that candidate as a sound to store (kind 7), and
// the variation form a recipe restore starts from (kind 11). The variations
// state implements it; without one there is no candidate and no form.
#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/variation/variation_recipe.hpp"

namespace veltrane::app {

struct AppState;

class LibraryVariationSource {
 public:
  virtual ~LibraryVariationSource() = default;
  // Candidates were generated and one is chosen.
  virtual bool candidate_selected(const AppState& state) const = 0;
  // The chosen candidate materialised as a sound, or why it could not be;
  // none when no candidates exist.
  virtual std::optional<tl::expected<sound::SealedSoundDocument, std::string>> chosen_candidate(
      AppState& state) = 0;
  // The recipe (and replay binding) the chosen candidate is stored with, or
  // why it could not be built; none when the candidate carries no recipe.
  virtual std::optional<tl::expected<sound::BuiltVariationRecipe, std::string>>
  chosen_candidate_recipe(AppState& state) {
    static_cast<void>(state);
    return std::nullopt;
  }
  // Rebuilds the variation form from the session's current state at the
  // authoring sample rate, before a recipe restore is requested.
  virtual void rebuild_form(AppState& state) = 0;
  // The restore job started: the rebuilt form's snapshot becomes the
  // pending recipe-restore form the poll compares against.
  virtual void keep_pending_form(AppState& state) = 0;
};

}  // namespace veltrane::app
