// Making a saved recipe live again: restoring it as a replay-bound sound
// (fresh identities, or those of the saved binding), varying that sound in
// the baseline's own identities so the recipe's request draws its first
// values again, and binding later edit transactions to the same state.
#pragma once

#include <optional>
#include <string_view>

#include "core/sound/variation/replay_binding.hpp"

namespace veltrane::sound {

inline constexpr std::string_view kOriginalSamplingLabel = "Original variation sampling";

struct BoundRecipeRestore {
  // Puts the restored baseline into the caller's session; the caller commits it.
  AuthoringResult result;
  // What the caller holds once `result` is committed.
  BoundTransaction bound;
};

tl::expected<BoundRecipeRestore, SoundDesignError> restore_bound_variation_recipe(
    const SavedVariationRecipe& recipe, const std::optional<std::string>& binding_text,
    const SoundEditTransaction& transaction, bool fresh);

// `request` addresses the sound in its bound identities.
VariationResult<VariationCandidateBatch> vary_sound_through_replay(
    const BoundTransaction& bound, const SoundEditTransaction& transaction,
    std::shared_ptr<const VariationRequest> request);

VariationResult<BoundTransaction> bind_replay_to_transaction(const BoundTransaction& bound,
                                                             SoundEditTransaction transaction);

}  // namespace veltrane::sound
