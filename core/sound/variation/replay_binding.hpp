// The replay binding of a restored recipe: which identities the recipe's
// baseline was authored with and which it holds in the session, with the
// allocation history at that moment. Its JSON record, the rewriting of a
// sound through a correspondence, fresh renumbering, the check that a bound
// sound is still current, and the rewriting of request targets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/sound/preset/reservations_json.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/correspondence.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_recipe.hpp"

namespace veltrane::sound {

inline constexpr std::uint32_t kReplayBindingVersion = 1;

// The most pairs each domain's list may hold, in the record's order.
inline constexpr std::size_t kMaxNodePairs = 128;
inline constexpr std::size_t kMaxEffectPairs = 64;
inline constexpr std::size_t kMaxMacroPairs = 8;
inline constexpr std::size_t kMaxAssetPairs = 16;

using IdentityPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct CorrespondenceRecord {
  IdentityPairs nodes;
  IdentityPairs effects;
  IdentityPairs macros;
  IdentityPairs samples;
  IdentityPairs wavetables;
  IdentityPairs spectra;
  friend bool operator==(const CorrespondenceRecord&, const CorrespondenceRecord&) = default;
};

struct ReplayBinding {
  std::uint32_t version = kReplayBindingVersion;
  // The bound baseline's patch JSON, kept as text.
  std::string baseline;
  std::optional<std::string> effects;
  CorrespondenceRecord remap;
  ReservationsRecord identities;
  friend bool operator==(const ReplayBinding&, const ReplayBinding&) = default;
};

CorrespondenceRecord correspondence_record(const Correspondence& correspondence);

// Compact structure; the embedded texts keep their own layout.
json::Status write_replay_binding_json(json::Writer& writer, const ReplayBinding& binding);
json::Result<ReplayBinding> read_replay_binding_json(json::Reader& reader);
json::Result<std::string> encode_replay_binding_text(const ReplayBinding& binding);
json::Result<ReplayBinding> decode_replay_binding_text(std::string_view text);

inline constexpr std::string_view kNoReplayBindingText = "sound has no replay binding";

// The preset's replay binding read and written again: its structure
// compact, the sound texts it embeds as they stand, so that the layout of
// the binding's own members does not change the text. Fails when the preset
// carries none or the binding does not read.
tl::expected<std::string, std::string> replay_binding_json_text(const SoundPreset& preset);

// Shared by the bound transaction, its batches and selections; never changed.
struct ReplayBindingState {
  VariationRequest request;
  VariationRequest bound_request;
  SavedVariationRecipe recipe;
  SealedSoundDocument authored_baseline;
  SealedSoundDocument bound_baseline;
  Correspondence correspondence;
  Reservations reservations;
  std::uint64_t cold_cost = 0;
  std::uint8_t candidate = 0;
};

tl::expected<ReplayBinding, SoundDesignError> build_replay_binding_wire(
    const Correspondence& correspondence, const Reservations& reservations,
    const SealedSoundDocument& bound_baseline);
tl::expected<std::string, SoundDesignError> encode_replay_binding_json(
    const BoundTransaction& bound);

struct DecodedReplayBinding {
  Correspondence correspondence;
  SealedSoundDocument bound_baseline;
  Reservations reservations;
};
tl::expected<DecodedReplayBinding, SoundDesignError> decode_replay_binding(
    const ReplayBinding& binding, const ResourcePool& pool = nullptr);

// Every identity of `source` rewritten through the correspondence; the
// rewritten patch is recompiled over `previous`'s program.
Authored<SealedSoundDocument> remap_sound_identities(const Correspondence& correspondence,
                                                     const SealedSoundDocument& source,
                                                     const SealedSoundDocument& previous,
                                                     const ResourcePool& pool = nullptr);

struct FreshRenumbering {
  AuthoringResult result;
  SealedSoundDocument document;
  Correspondence correspondence;
};
Authored<FreshRenumbering> renumber_sound_fresh_identities(SoundEditTransaction transaction,
                                                           const SealedSoundDocument& document);

VariationResult<void> check_replay_binding_current(const BoundTransaction& bound,
                                                   const SoundEditTransaction& transaction);

enum class RemapDirection : std::uint8_t { Forward, Backward };
VariationResult<VariationRequest> remap_request_targets(const VariationRequest& request,
                                                        const IdentityMap& nodes,
                                                        RemapDirection direction);

}  // namespace veltrane::sound
