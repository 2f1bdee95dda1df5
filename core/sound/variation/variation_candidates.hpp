// Candidates of a variation request: every value comes from a seeded draw,
// so equal seeds, requests and sounds give bit-identical candidates in any
// process. A batch is charged against the cold ownership budget before
// anything is built. Pure computation; not for the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/correspondence.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

struct ReplayBindingState;

struct VariationChange {
  synth::ParameterKey key;
  ParameterDomainValue before;
  ParameterDomainValue after;
  friend bool operator==(const VariationChange&, const VariationChange&) = default;
};

struct VariationCandidate {
  AuthoringResult result;
  // Present for candidates made through a replay binding: authored to bound.
  std::optional<Correspondence> correspondence;
  std::vector<VariationChange> changes;
  SealedSoundDocument document;
};

// A bound sound's transaction together with its shared binding state.
struct BoundTransaction {
  SoundEditTransaction transaction;
  std::shared_ptr<const ReplayBindingState> state;
};

// What a batch made through a replay binding carries beside its candidates.
struct BoundBatch {
  BoundTransaction bound;
  SealedSoundDocument authored_baseline;
  // The request rewritten into authored identities.
  VariationRequest authored_request;
};

struct VariationCandidateBatch {
  std::shared_ptr<const VariationRequest> request;
  std::vector<VariationCandidate> candidates;
  SealedSoundDocument baseline;
  std::optional<BoundBatch> bound;
};

struct VariationSelection {
  SealedSoundDocument baseline;
  SealedSoundDocument document;
  Reservations reservations;
  std::optional<Correspondence> correspondence;
  std::optional<BoundBatch> bound;
  std::shared_ptr<const VariationRequest> request;
  std::uint8_t candidate = 0;
};

double variation_draw_unit(std::uint64_t seed, std::uint8_t candidate,
                           const ValidatedVariationTarget& target);
ParameterDomainValue draw_variation_value(const ValidatedVariationTarget& target,
                                          std::uint64_t seed, std::uint8_t candidate, float amount,
                                          std::uint32_t sample_rate);

struct DrawnCandidate {
  synth::Patch patch;
  std::vector<VariationChange> changes;
};
DrawnCandidate draw_variation_candidate(const SoundEditTransaction& transaction,
                                        const VariationRequest& request, std::uint8_t candidate,
                                        const std::vector<ValidatedVariationTarget>& targets);

// Count and budget check of a batch: `per_target_count` targets per candidate,
// `document_cost` per candidate, plus `cold_cost` already kept alive.
tl::expected<void, CandidateError> check_candidate_budget(std::uint32_t count,
                                                          std::uint64_t target_count,
                                                          std::uint64_t document_cost,
                                                          std::uint64_t cold_cost = 0);

VariationResult<VariationCandidateBatch> generate_variation_candidate_batch(
    const SoundEditTransaction& transaction, std::shared_ptr<const VariationRequest> request);
// Builds every candidate once and keeps none.
VariationResult<void> check_variation_candidates(const SoundEditTransaction& transaction,
                                                 const VariationRequest& request);

tl::expected<VariationSelection, CandidateError> select_variation_candidate(
    const VariationCandidateBatch& batch, std::size_t index);

}  // namespace veltrane::sound
